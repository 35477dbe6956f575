#include "shell/menu.h"

#include "content/content.h"
#include "display/clicks.h"
#include "display/console.h"
#include "display/model/keycodes.h"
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

// The current label is drawn plain, then the one at entry highlighted; an entry off the menu
// leaves the highlight where it is.
static void highlight_entry(int entry)
{
    drawlabel(false);
    if (entry >= 0 && entry <= MENU_LAST_ENTRY) {
        menu.entry = entry;
        menu.row = MENU_FIRST_ROW + entry;
    }
    drawlabel(true);
}

static void move_highlight(int step) { highlight_entry(menu.entry + step); }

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

// Where the INTRO picture and the menu put the labels: 30 columns from column 50 on rows 5-18,
// one entry a row.
static const ClickArea MENU_CLICKS[] = {{50, 5, 79, 18, KEY_PICK, true}};

// A click on the highlighted entry opens it as Enter does; on another entry it moves the
// highlight there. So a double click on any entry opens it.
static uint16_t picked(uint16_t key)
{
    if (key < KEY_PICK || key > KEY_PICK + MENU_LAST_ENTRY)
        return key;
    int entry = key - KEY_PICK;
    if (entry == menu.entry)
        return KEY_ENTER;
    highlight_entry(entry);
    return 0;
}

void menuloop()
{
    for (;;) {
        music_update();
        uint16_t key = picked(click_key(MENU_CLICKS, KeyCode()));
        if (key == SCAN_UP)
            move_highlight(-1);
        else if (key == SCAN_DOWN)
            move_highlight(+1);
        else if (key == SCAN_HOME)
            highlight_entry(0);
        else if (key == SCAN_END)
            highlight_entry(MENU_LAST_ENTRY);
        else if (key == KEY_ESCAPE || (key == KEY_ENTER && menu.entry == MENU_LAST_ENTRY))
            return;
        else if (key == KEY_ENTER)
            choose_entry();
    }
}

}  // namespace kob
