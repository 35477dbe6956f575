#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "articles/viewer.h"
#include "content/content.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/leave.h"
#include "display/printed.h"
#include "display/show.h"
#include "music/playback.h"
#include "shell/menu.h"

namespace kob {

static const char CODER[] = "nybble";
static const char MUSICIAN[] = "tracksuit";

static void banner()
{
    say("kob issue number three\n");
    say("type 'kob003 /h' for extended help\n");
    say((std::string("coded by ") + CODER + "\n").c_str());
    say((std::string("music by ") + MUSICIAN + "\n").c_str());
}

struct SavedConsole {
    uint8_t* cells;  // 80x25 cells as they were
    int col, row;
};

static SavedConsole saved;

static void take_screen()
{
    if (!console_take()) {
        std::fputs("\nkob003: there is no terminal to draw on; run it in an interactive "
                   "terminal of at least 80x25\n",
                   stderr);
        console_leave(1);
    }
    saved.cells = static_cast<uint8_t*>(std::malloc(SCREEN_BYTES));
    if (!saved.cells) {
        say_later("\nkob003: out of memory for the saved screen\n");
        console_leave(1);
    }
    saved.col = cursorcol();
    saved.row = cursorrow();
    getcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
}

static void start_up()
{
    say("slow processor at work...");
    catch_stderr();
    take_screen();
    init();
    fadeout();
    showansi(0, INTRO, 25);
    showstring(MENU_COL, MENU_FIRST_ROW, 15, 3, LABELS[0]);
    setcursor(CursorShape::hidden);
    fadein();
}

// Keys typed from here on are the shell's: they stay unread.
static void quit()
{
    console_hold_input();
    fadeout();
    setcursor(CursorShape::normal);
    putcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
    gotoxy(saved.col, saved.row);
    fadein();
    shutdown();
    std::free(saved.cells);
}

// Entries 0-11 open their article; the music menu (entry 12) only runs with music on.
static void run_entry(int entry)
{
    if (entry < ARTICLE_COUNT)
        showarticle(entry);
}

static void give_back_display(int) { console_release(); }
static void end_process(int status) { std::exit(status); }

// The way out, whatever ends the run: the display given back, then what waited to be shown on
// the normal screen, then the exit with its status.
static void register_way_out()
{
    leave_add(give_back_display);
    leave_add(show_deferred);
    leave_add(end_process);
}

int run(int, char**)
{
    console_install();
    register_way_out();
    set_music_update(output_update);
    set_menu_action(run_entry);
    banner();
    start_up();
    menuloop();
    quit();
    console_leave(0);
}

}  // namespace kob
