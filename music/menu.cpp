#include "music/menu.h"

#include <cstdint>

#include "content/content.h"
#include "display/clicks.h"
#include "display/console.h"
#include "display/model/keycodes.h"
#include "display/palette.h"
#include "display/show.h"
#include "music/playback.h"

namespace kob {

// The music menu's choices where the MUSIC picture draws them: "[1]", "[2]", "[3]", "[esc]"
// and the words beside each.
static const ClickArea MUSIC_CLICKS[] = {
    {5, 10, 31, 10, KEY_1, false},       // [1]  fuxored   by ...
    {5, 13, 31, 13, KEY_2, false},       // [2]  kob-tech  by ...
    {5, 16, 18, 16, KEY_3, false},       // [3]  sound off
    {4, 19, 30, 19, KEY_ESCAPE, false},  // [esc] back to the ...
};

void musicmenu()
{
    bool in_menu = true;
    uint16_t choice = 0;
    fadeout();
    showansi(0, MUSIC, 25);
    setfg(15);
    setbg(0);
    fadein();
    while (in_menu) {
        music_update();
        uint16_t key = click_key(MUSIC_CLICKS, KeyCode());
        if (key == KEY_1)
            choice = 1;
        else if (key == KEY_2)
            choice = 2;
        else if (key == KEY_ESCAPE)
            in_menu = false;
        else if (key == KEY_3)
            stopoutput();
        if (choice != 0) {
            songswitch(choice == 1 ? SONG_1 : SONG_2);
            choice = 0;
        }
    }
}

}  // namespace kob
