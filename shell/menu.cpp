#include "shell/menu.h"

#include "content/content.h"
#include "display/console.h"
#include "display/keycodes.h"
#include "display/palette.h"
#include "display/show.h"

namespace kob {

uint16_t musicstatus = 1;
MenuState menu = {0, MENU_FIRST_ROW};

static void no_action(int) {}
static MenuAction entry_action = no_action;

void set_menu_action(MenuAction action) { entry_action = action ? action : no_action; }

// Labels come from the table, so a highlighted entry always reads as the table says.
void drawlabel(bool highlighted)
{
    if (highlighted)
        showstring(MENU_COL, menu.row, 15, 3, LABELS[menu.entry]);
    else
        showstring(MENU_COL, menu.row, 7, 0, LABELS[menu.entry]);
}

void showmenu()
{
    showansi(0, INTRO, 25);
    drawlabel(true);
}

static void move_highlight(int step)
{
    drawlabel(false);
    int next = menu.entry + step;
    if (next >= 0 && next <= MENU_LAST_ENTRY) {
        menu.entry = next;
        menu.row = MENU_FIRST_ROW + next;
    }
    drawlabel(true);
}

static void choose_entry()
{
    entry_action(menu.entry);
    fadeout();
    setfg(0);
    setbg(0);
    clearscreen();
    showmenu();
    fadein();
}

void menuloop()
{
    for (;;) {
        music_update();
        uint16_t key = KeyCode();
        if (key == SCAN_UP)
            move_highlight(-1);
        else if (key == SCAN_DOWN)
            move_highlight(+1);
        else if (key == KEY_ESCAPE || (key == KEY_ENTER && menu.entry == MENU_LAST_ENTRY))
            return;
        else if (key == KEY_ENTER)
            choose_entry();
    }
}

}  // namespace kob
