#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "articles/viewer.h"
#include "content/content.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/show.h"
#include "display/term/tty.h"
#include "music/playback.h"
#include "shell/menu.h"

namespace kob {

static const char CODER[] = "nybble";
static const char MUSICIAN[] = "tracksuit";

// Everything printed before the screen is taken, so the taken screen starts out showing it
// (and fades it away) the way the terminal did.
static std::string printed;

static void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    printed += text;
}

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
    if (!term_take()) {
        std::fputs("\nkob003: there is no terminal to draw on; run it in an interactive "
                   "terminal of at least 80x25\n",
                   stderr);
        std::exit(1);
    }
    teletype(printed.c_str());
    saved.cells = static_cast<uint8_t*>(std::malloc(SCREEN_BYTES));
    if (!saved.cells) {
        term_release();
        std::fputs("\nkob003: out of memory for the saved screen\n", stderr);
        std::exit(1);
    }
    saved.col = cursorcol();
    saved.row = cursorrow();
    getcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
}

static void start_up()
{
    say("slow processor at work...");
    take_screen();
    init();
    fadeout();
    showansi(0, INTRO, 25);
    showstring(MENU_COL, MENU_FIRST_ROW, 15, 3, LABELS[0]);
    setcursor(CursorShape::hidden);
    fadein();
}

static void quit()
{
    fadeout();
    setcursor(CursorShape::normal);
    putcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
    gotoxy(saved.col, saved.row);
    fadein();
    shutdown();
    std::free(saved.cells);
    term_release();
}

// Entries 0-11 open their article; the music menu (entry 12) only runs with music on.
static void run_entry(int entry)
{
    if (entry < ARTICLE_COUNT)
        showarticle(entry);
}

int run(int, char**)
{
    term_use();
    set_music_update(output_update);
    set_menu_action(run_entry);
    banner();
    start_up();
    menuloop();
    quit();
    return 0;
}

}  // namespace kob
