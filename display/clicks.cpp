#include "display/clicks.h"

#include "display/model/keycodes.h"

namespace kob {

// A rectangle of cells and the key a click in it gives; with per_row, the key of the first row
// and one more for each row below (the menu's entries, one a row).
struct ClickArea {
    ClickScreen screen;
    uint8_t left, top, right, bottom;
    uint16_t key;
    bool per_row;
};

// Where the INTRO and MUSIC pictures and the menu put them: the main menu's labels are 30
// columns from column 50 on rows 5-18; the music menu's choices as the picture draws them.
static const ClickArea CLICKS[] = {
    {ClickScreen::main_menu, 50, 5, 79, 18, KEY_PICK, true},
    {ClickScreen::music_menu, 5, 10, 31, 10, KEY_1, false},       // [1]  fuxored   by ...
    {ClickScreen::music_menu, 5, 13, 31, 13, KEY_2, false},       // [2]  kob-tech  by ...
    {ClickScreen::music_menu, 5, 16, 18, 16, KEY_3, false},       // [3]  sound off
    {ClickScreen::music_menu, 4, 19, 30, 19, KEY_ESCAPE, false},  // [esc] back to the ...
};

uint16_t click_key(ClickScreen screen, uint16_t code)
{
    if (!is_click(code))
        return code;
    int col = click_col(code), row = click_row(code);
    for (const ClickArea& a : CLICKS) {
        if (a.screen != screen || col < a.left || col > a.right || row < a.top || row > a.bottom)
            continue;
        return a.per_row ? uint16_t(a.key + row - a.top) : a.key;
    }
    return 0;
}

}  // namespace kob
