// The main menu: fourteen entries in a column over the INTRO screen, one highlighted.
#pragma once
#include <cstdint>

namespace kob {

constexpr int MENU_COL = 50;
constexpr int MENU_FIRST_ROW = 5;
constexpr int MENU_LAST_ENTRY = 13;  // "do not choose this option": ends the run

// Music is played only while this is 1; the s option sets it to 0.
extern uint16_t musicstatus;

struct MenuState {
    int entry;  // 0-13
    int row;    // the entry's screen row, MENU_FIRST_ROW + entry
};

extern MenuState menu;

// What Enter runs on entries 0-12; the menu redraws itself afterwards.
using MenuAction = void (*)(int entry);
void set_menu_action(MenuAction action);

void drawlabel(bool highlighted);  // the current entry's label
void showmenu();                   // INTRO with the current entry highlighted
void menuloop();                   // until Escape, or Enter on the last entry

}  // namespace kob
