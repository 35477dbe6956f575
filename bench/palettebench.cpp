// Palette frames beside truecolor and the 256 colours, on the same screens: the bytes a fade
// frame and a screen change cost (the encoder on the virtual console), and, through the real
// terminal backend on a pseudo-terminal whose reader is throttled like a slow link, how long a
// screen change takes to arrive, how many frames of it are shown, and whether it ends on its
// true last frame.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/content.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/show.h"
#include "display/term/encoder.h"
#include "tests/support/ptysession.h"
#include "tests/support/vconsole.h"
#include "tests/support/vtscreen.h"

using namespace kob;

struct ModeName {
    const char* name;  // as KOB003_COLOURS takes it
    bool palette, truecolor;
};

static const ModeName MODES[] = {
    {"palette", true, false}, {"truecolor", false, true}, {"256", false, false}};

// ================================================================ bytes on the wire

struct Bytes {
    size_t frames = 0, total = 0, largest = 0;
};

static Encoder encoder;
static Bytes* counting;

static void count_frame()
{
    std::string out;
    encode_frame(encoder, console_screen(), true, out);
    counting->frames++;
    counting->total += out.size();
    counting->largest = std::max(counting->largest, out.size());
}

// A fade of INTRO in, then a screen change: INTRO faded out, MUSIC drawn, faded in.
static void measure_bytes(const ModeName& mode, Bytes* fade, Bytes* change)
{
    vconsole_use();
    init();
    showansi(0, INTRO, 25);
    setcursor(CursorShape::hidden);
    encoder_init(encoder, mode.truecolor, true);
    encoder_use_palette(encoder, mode.palette);
    std::string first;
    encode_frame(encoder, console_screen(), true, first);
    fadeout();
    vconsole_on_retrace(count_frame);
    counting = fade;
    fadein();
    count_frame();  // the last level shows at the next frame
    counting = change;
    fadeout();
    showansi(0, MUSIC, 25);
    fadein();
    count_frame();
    vconsole_on_retrace(nullptr);
}

// ================================================================ a slow link

struct Link {
    double ms;       // from the change's first frame until its last byte arrived
    int frames;      // frames of the change the terminal received
    size_t bytes;    // bytes it received
    bool ends_true;  // the last frame it received was the fade's last
};

static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Frames go on until the terminal has taken everything and 300 ms passed with nothing new.
static void retrace_until_quiet()
{
    int64_t start = now_ns();
    while (now_ns() - last_output_ns() < 300000000 || now_ns() - start < 300000000)
        WaitRetrace();
}

static int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// In palette mode a frame sets entry 15 (white), which changes at every level but a few; the
// other modes wrap each frame in synchronized output.
static int frames_in(const std::string& out, bool palette)
{
    return palette ? count(out, "\x1b]4;15;") : count(out, "\x1b[?2026l");
}

// The terminal ends on the fade's true last frame when what it shows is what a fresh paint of
// the final screen shows. The emulator keeps no OSC 4 palette, so in palette mode the cells are
// compared as drawn and the entries as last set.
static bool same_shown(const VtScreen& a, const VtScreen& b)
{
    for (int row = 0; row < 25; row++)
        for (int col = 0; col < 80; col++) {
            VtCell x = a.Cell(row, col), y = b.Cell(row, col);
            if (x.ch != y.ch || x.bg != y.bg || (x.ch != U' ' && x.fg != y.fg))
                return false;
        }
    return true;
}

static std::string last_entries(const std::string& out)
{
    std::string entries;
    for (int c = 0; c < 16; c++) {
        std::string set = "\x1b]4;" + std::to_string(c) + ";";
        size_t at = out.rfind(set);
        entries += at == std::string::npos ? "?" : out.substr(at, out.find('\a', at) - at);
    }
    return entries;
}

static bool ends_on_last_frame(const std::string& all, const ModeName& mode)
{
    Encoder fresh;
    encoder_init(fresh, mode.truecolor, true);
    encoder_use_palette(fresh, mode.palette);
    std::string paint;
    encode_frame(fresh, console_screen(), true, paint);
    VtScreen shown(25, 80), wanted(25, 80);
    shown.Feed(all);
    wanted.Feed(paint);
    return same_shown(shown, wanted) && (!mode.palette || last_entries(all) == last_entries(paint));
}

static Link measure_link(const ModeName& mode, int rate)
{
    int result[2];
    Link link{-1, 0, 0, false};
    if (pipe(result) != 0)
        return link;
    pid_t child = fork();
    if (child == 0) {
        setenv("KOB003_COLOURS", mode.name, 1);
        setenv("COLORTERM", "truecolor", 1);
        if (!become_pty_session())
            _exit(1);
        start_terminal_reader();
        start_recording();
        console_install("terminal");
        if (!console_take())
            _exit(1);
        init();
        showansi(0, INTRO, 25);
        setcursor(CursorShape::hidden);
        fixpal();
        retrace_until_quiet();
        set_reader_rate(rate);
        std::string before = stop_recording();
        start_recording();
        int64_t start = now_ns();
        fadeout();
        showansi(0, MUSIC, 25);
        fadein();
        retrace_until_quiet();
        std::string out = stop_recording();
        Link l{double(last_output_ns() - start) / 1e6, frames_in(out, mode.palette), out.size(),
               ends_on_last_frame(before + out, mode)};
        set_reader_rate(0);
        console_release();
        stop_terminal_reader();
        ssize_t ignored = write(result[1], &l, sizeof l);
        (void)ignored;
        _exit(0);
    }
    close(result[1]);
    if (read(result[0], &link, sizeof link) != sizeof link)
        link.ms = -1;
    close(result[0]);
    int status;
    waitpid(child, &status, 0);
    return link;
}

// ================================================================ table

int main()
{
    std::printf(
        "| mode | bytes per fade frame (mean / largest) | bytes per screen change | "
        "frames |\n|---|---|---|---|\n");
    for (const ModeName& mode : MODES) {
        Bytes fade, change;
        measure_bytes(mode, &fade, &change);
        std::printf("| %s | %.0f / %zu | %zu | %zu |\n", mode.name,
                    double(fade.total) / double(fade.frames), fade.largest, change.total,
                    change.frames);
    }
    std::printf(
        "\n| mode | link | screen change takes | frames shown | bytes | ends on the "
        "last frame |\n|---|---|---|---|---|---|\n");
    for (const ModeName& mode : MODES)
        for (int rate : {0, 20000, 8000}) {
            Link l = measure_link(mode, rate);
            char speed[32];
            std::snprintf(speed, sizeof speed, rate ? "%d KB/s" : "unthrottled", rate / 1000);
            std::printf("| %s | %s | %.0f ms | %d | %zu | %s |\n", mode.name, speed, l.ms, l.frames,
                        l.bytes, l.ends_true ? "yes" : "no");
            std::fflush(stdout);
        }
    return 0;
}
