#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "articles/viewer.h"
#include "content/content.h"
#include "display/console.h"
#include "display/leave.h"
#include "display/palette.h"
#include "display/printed.h"
#include "display/show.h"
#include "music/menu.h"
#include "music/playback.h"
#include "shell/cmdline.h"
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
        std::fprintf(stderr, "kob003: %s\n", console_no_display());
        console_leave(1);
    }
    saved.cells = static_cast<uint8_t*>(std::malloc(SCREEN_BYTES));
    if (!saved.cells) {
        say_later("kob003: out of memory for the saved screen\n");
        console_leave(1);
    }
    saved.col = cursorcol();
    saved.row = cursorrow();
    getcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
}

// A run that could show nothing ends before the sound starts, so the message is not lost among
// the sound libraries' own.
static void check_display()
{
    if (!console_can_take()) {
        std::fprintf(stderr, "kob003: %s\n", console_no_display());
        console_leave(1);
    }
}

// The sound drivers' own messages are caught from here on, so none reaches the screen.
static void start_sound()
{
    catch_stderr();
    if (musicstatus == 1 && !music_startup())
        console_leave(1);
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
    if (musicstatus == 1)
        songstart(SONG_1);
}

// Keys typed from here on are the shell's: they stay unread.
static void quit()
{
    console_hold_input();
    if (musicstatus == 1)
        musicshutdown();
    fadeout();
    setcursor(CursorShape::normal);
    putcells(1, 1, SCREEN_COLS, SCREEN_ROWS, saved.cells);
    gotoxy(saved.col, saved.row);
    fadein();
    shutdown();
    std::free(saved.cells);
}

// Entries 0-11 open their article; the music menu (entry 12) only runs with music on.
static void open_entry(int entry)
{
    if (entry < ARTICLE_COUNT)
        showarticle(entry);
    else if (musicstatus == 1)
        musicmenu();
}

static void shut_music_down(int)
{
    if (musicstatus == 1)
        musicshutdown();
}
static void give_back_display(int) { console_release(); }
static void end_process(int status) { std::exit(status); }

// The way out, whatever ends the run: the music stopped and closed, the display given back,
// then what waited to be shown on the normal screen, then the exit with its status.
static void register_way_out()
{
    leave_add(shut_music_down);
    leave_add(give_back_display);
    leave_add(show_deferred);
    leave_add(end_process);
}

// Help and the driver list end the run before anything else happens: no terminal needed.
static void read_command_line(int argc, char** argv)
{
    OptionOutcome outcome = scanoptions(argc, argv);
    if (outcome == OptionOutcome::help)
        console_leave(255);
    if (outcome == OptionOutcome::driver_list)
        console_leave(0);
}

// --help and --version end the run at once, before the banner, with status 0: what they print
// is all that reaches standard output.
int run(int argc, char** argv)
{
    LongOptions long_options = take_long_options(&argc, argv);
    console_install(long_options.backend);
    register_way_out();
    if (long_options.help || long_options.version) {
        if (long_options.help)
            print_long_help();
        else
            print_version();
        console_leave(0);
    }
    if (!MyGlob(&argc, &argv, 0))
        console_leave(255);
    music_configure();
    set_music_update(output_update);
    set_music_due(output_due);
    set_menu_action(open_entry);
    banner();
    mp_loop = 1;
    read_command_line(argc, argv);
    check_display();
    start_sound();
    start_up();
    menuloop();
    quit();
    console_leave(0);
}

}  // namespace kob
