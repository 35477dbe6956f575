// Prints the project's performance figures as a table: what a fade and a menu move cost on
// the wire, how long taking the terminal and a fade-in take on the real clock, and what an
// idle menu costs in CPU.
//
// The timed parts run the real terminal backend on a pseudo-terminal (tests/support/ptysession.h).
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "content/content.h"
#include "display/console.h"
#include "display/model/cp437.h"
#include "display/palette.h"
#include "display/show.h"
#include "display/term/encoder.h"
#include "shell/menu.h"
#include "tests/support/ptysession.h"
#include "tests/support/vconsole.h"

using namespace kob;

// ================================================================ bytes on the wire

static int digits(unsigned v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

static size_t sgr_colour_len(uint32_t rgb)
{
    // "38;2;r;g;b" and a separator
    return size_t(6 + digits(rgb >> 16 & 255) + digits(rgb >> 8 & 255) + digits(rgb & 255));
}

static bool same(const ShownCell& a, const ShownCell& b)
{
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
}

// A lower bound for a frame: each changed cell's glyph, for each run of changed cells one
// cursor move, and a colour change wherever a changed cell shows a colour the terminal's pen
// does not have at that point (art shaded cell by cell changes colour inside a run too); all
// inside synchronized output.
static size_t minimum_bytes(const ShownCell* before, const ShownCell* after, uint32_t pen_fg,
                            uint32_t pen_bg)
{
    size_t total = 16;
    for (int row = 0; row < SCREEN_ROWS; row++) {
        bool in_run = false;
        for (int col = 0; col < SCREEN_COLS; col++) {
            const ShownCell& now = after[row * SCREEN_COLS + col];
            if (same(before[row * SCREEN_COLS + col], now)) {
                in_run = false;
                continue;
            }
            char utf8[4];
            total += size_t(cp437_to_utf8(now.glyph, utf8));
            if (!in_run)
                total += size_t(4 + digits(unsigned(row + 1)) + digits(unsigned(col + 1)));
            bool fg = now.fg != ANY_COLOUR && now.fg != pen_fg;
            bool bg = now.bg != ANY_COLOUR && now.bg != pen_bg;
            total += (fg || bg ? 2 : 0) + (fg ? sgr_colour_len(now.fg) : 0) +
                     (bg ? sgr_colour_len(now.bg) : 0);
            pen_fg = now.fg != ANY_COLOUR ? now.fg : pen_fg;
            pen_bg = now.bg != ANY_COLOUR ? now.bg : pen_bg;
            in_run = true;
        }
    }
    return total;
}

struct FrameCost {
    size_t frames = 0, bytes = 0, minimum = 0, worst = 0, worst_minimum = 0;
};

static void encode_and_count(Encoder& e, FrameCost& cost)
{
    static ShownCell before[SCREEN_ROWS * SCREEN_COLS];
    std::memcpy(before, e.front, sizeof before);
    uint32_t pen_fg = e.pen_fg, pen_bg = e.pen_bg;
    std::string out;
    encode_frame(e, console_screen(), true, out);
    size_t least = minimum_bytes(before, e.front, pen_fg, pen_bg);
    cost.frames++;
    cost.bytes += out.size();
    cost.minimum += least;
    if (out.size() > cost.worst) {
        cost.worst = out.size();
        cost.worst_minimum = least;
    }
}

static Encoder bench_encoder;
static FrameCost fade_cost;
static void count_fade_frame() { encode_and_count(bench_encoder, fade_cost); }

// A fade-in of INTRO after a fade-out, encoded frame by frame as the terminal would get it.
static FrameCost measure_fade()
{
    vconsole_use();
    init();
    showansi(0, INTRO, 25);
    setcursor(CursorShape::hidden);
    encoder_init(bench_encoder, true, true);
    std::string first;
    encode_frame(bench_encoder, console_screen(), true, first);
    fadeout();
    fade_cost = FrameCost{};
    vconsole_on_retrace(count_fade_frame);
    fadein();
    count_fade_frame();  // the last level shows at the next frame
    vconsole_on_retrace(nullptr);
    return fade_cost;
}

static FrameCost measure_highlight_move()
{
    vconsole_use();
    init();
    menu = {0, MENU_FIRST_ROW};
    showmenu();
    setcursor(CursorShape::hidden);
    Encoder e;
    encoder_init(e, true, true);
    std::string first;
    encode_frame(e, console_screen(), true, first);
    FrameCost cost;
    for (int entry = 1; entry <= MENU_LAST_ENTRY; entry++) {
        drawlabel(false);
        menu = {entry, MENU_FIRST_ROW + entry};
        drawlabel(true);
        encode_and_count(e, cost);
    }
    return cost;
}

// ================================================================ real clock

static int64_t now_ns(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of the program's own thread, leaving out the bench's terminal reader.
static double cpu_seconds() { return double(now_ns(CLOCK_THREAD_CPUTIME_ID)) / 1e9; }

// The time taking the terminal costs, each take in a session of its own on a new
// pseudo-terminal so it starts from nothing: the median of a few takes.
static double take_ms(bool answers)
{
    constexpr int TAKES = 5;
    double ms[TAKES];
    for (double& m : ms) {
        int result[2];
        if (pipe(result) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            if (!become_pty_session())
                _exit(1);
            start_terminal_reader(answers);
            int64_t start = now_ns(CLOCK_MONOTONIC);
            console_install();
            bool taken = console_take();
            double took = double(now_ns(CLOCK_MONOTONIC) - start) / 1e6;
            console_release();
            stop_terminal_reader();
            ssize_t ignored = write(result[1], &took, sizeof took);
            (void)ignored;
            _exit(taken ? 0 : 1);
        }
        close(result[1]);
        if (read(result[0], &m, sizeof m) != sizeof m)
            m = -1;
        close(result[0]);
        int status;
        waitpid(child, &status, 0);
    }
    std::sort(ms, ms + TAKES);
    return ms[TAKES / 2];
}

struct Timed {
    double fadein_ms;
    double idle_cpu_per_minute;
};

static Timed measure_real_clock(double idle_seconds)
{
    Timed t{};
    start_terminal_reader();
    console_install();
    if (!console_take()) {
        std::fputs("kobbench: could not take the pseudo-terminal\n", stderr);
        stop_terminal_reader();
        return t;
    }
    init();
    showansi(0, INTRO, 25);
    setcursor(CursorShape::hidden);
    fadeout();
    int64_t start = now_ns(CLOCK_MONOTONIC);
    fadein();
    t.fadein_ms = double(now_ns(CLOCK_MONOTONIC) - start) / 1e6;

    // Idle in the menu: the real loop, left alone until Escape comes.
    menu = {0, MENU_FIRST_ROW};
    showmenu();
    double cpu_start = cpu_seconds();
    int64_t idle_start = now_ns(CLOCK_MONOTONIC);
    std::thread timer([idle_seconds] {
        usleep(useconds_t(idle_seconds * 1e6));
        type_keys("\x1b");
    });
    menuloop();
    double wall = double(now_ns(CLOCK_MONOTONIC) - idle_start) / 1e9;
    t.idle_cpu_per_minute = (cpu_seconds() - cpu_start) / wall * 60.0;
    timer.join();
    console_release();
    stop_terminal_reader();
    return t;
}

// ================================================================ table

int main(int argc, char** argv)
{
    double idle_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    FrameCost fade = measure_fade();
    FrameCost move = measure_highlight_move();
    double take_answered = take_ms(true);
    double take_silent = take_ms(false);
    if (!become_pty_session()) {
        std::fputs("kobbench: no pseudo-terminal\n", stderr);
        return 1;
    }
    Timed timed = measure_real_clock(idle_seconds);

    double fade_mean = double(fade.bytes) / double(fade.frames);
    double fade_min = double(fade.minimum) / double(fade.frames);
    std::printf("| measure | value | target |\n|---|---|---|\n");
    std::printf("| bytes per fade frame on INTRO (mean of %zu) | %.0f | <= 1.1x reference |\n",
                fade.frames, fade_mean);
    std::printf(
        "| reference cost for that screen (mean): a move per run, a colour where the pen lacks it "
        "| %.0f | |\n",
        fade_min);
    std::printf("| fade frame / reference | %.3f | <= 1.100 |\n", fade_mean / fade_min);
    std::printf("| largest fade frame / its reference | %zu / %zu | |\n", fade.worst,
                fade.worst_minimum);
    std::printf("| bytes per highlight move (mean of %zu) | %.0f | |\n", move.frames,
                double(move.bytes) / double(move.frames));
    std::printf("| taking a terminal that answers at once (median of 5) | %.1f ms | |\n",
                take_answered);
    std::printf(
        "| taking a terminal that never answers (median of 5) | %.1f ms | "
        "200 ms query wait |\n",
        take_silent);
    std::printf("| fade-in duration, real clock | %.1f ms | 913 ms +- 2%% |\n", timed.fadein_ms);
    std::printf(
        "| CPU per minute idle in the menu (%.0f s run) | %.3f s | < 0.6 s (1%% of a core) |\n",
        idle_seconds, timed.idle_cpu_per_minute);
    return 0;
}
