// The issue in its own window on an X server of the tests' own: the main menu against the
// export's picture of the same screen, the keys, a fade, and the ways out.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "content/content.h"
#include "tests/window/xdisplay.h"

namespace kob {
namespace {

constexpr const char* TITLE = "kob issue number three";
constexpr int DOTS_W = 720, DOTS_H = 400, CELL_W = 9, CELL_H = 16;
constexpr int MENU_COL = 50, MENU_FIRST_ROW = 5;  // where the menu's labels are on INTRO

XServer server;
std::string no_server;  // why the tests are skipped
Picture intro;          // the export's picture of the main menu's screen

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "kob-window-" + std::to_string(getpid()) + "-" + name;
}

// The export draws the screens in the power-on palette; after the fade-in the DAC holds the
// fade table's top level, 63/64 of it: a 6-bit component c shows as (63c + 32) / 64.
uint32_t AtTopLevel(uint32_t rgb)
{
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        uint32_t c6 = (rgb >> shift & 255) >> 2;
        uint32_t level = (63 * c6 + 32) / 64;
        out |= (level << 2 | level >> 4) << shift;
    }
    return out;
}

// The main menu as the window must show it: INTRO with entry `entry`'s label turned from light
// grey on black to white on cyan, at the top fade level.
Picture MenuAsShown(int entry)
{
    Picture p = intro;
    int row = MENU_FIRST_ROW + entry;
    int last_col = MENU_COL + int(std::strlen(LABELS[entry])) - 1;
    for (int y = (row - 1) * CELL_H; y < row * CELL_H; y++)
        for (int x = (MENU_COL - 1) * CELL_W; x < last_col * CELL_W; x++) {
            uint32_t& v = p.pixels[size_t(y) * DOTS_W + size_t(x)];
            v = v == 0xAAAAAA ? 0xFFFFFF : v == 0x000000 ? 0x00AAAA : v;
        }
    for (uint32_t& v : p.pixels)
        v = AtTopLevel(v);
    return p;
}

struct Rect {
    int x, y, w, h;
};

// Compares every dot of every cell: each of the 720x400 dots is looked at in the middle of
// the window pixels it is scaled to. Everything outside the picture's place must be black.
// Gives "" when all agree, else the cells that differ, with the first one's colours.
std::string Differences(const Picture& shot, Rect r, const Picture& want)
{
    int cells = 0;
    std::string first;
    for (int cy = 0; cy < DOTS_H / CELL_H; cy++)
        for (int cx = 0; cx < DOTS_W / CELL_W; cx++) {
            bool differs = false;
            for (int y = cy * CELL_H; y < (cy + 1) * CELL_H && !differs; y++)
                for (int x = cx * CELL_W; x < (cx + 1) * CELL_W && !differs; x++) {
                    int wx = r.x + (2 * x + 1) * r.w / (2 * DOTS_W);
                    int wy = r.y + (2 * y + 1) * r.h / (2 * DOTS_H);
                    differs = shot.at(wx, wy) != want.at(x, y);
                    if (differs && first.empty()) {
                        char text[128];
                        std::snprintf(text, sizeof text, "cell %d,%d dot %d,%d: %06X, not %06X",
                                      cx + 1, cy + 1, x, y, shot.at(wx, wy), want.at(x, y));
                        first = text;
                    }
                }
            cells += differs;
        }
    int margin = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            margin += !inside && shot.at(x, y) != 0;
        }
    if (cells == 0 && margin == 0)
        return "";
    return std::to_string(cells) + " cells differ (" + first + "), " + std::to_string(margin) +
           " margin pixels are not black";
}

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!xserver_start(server, 1024, 768, no_server))
            return;
        std::string dir = TempPath("export");
        std::string log = TempPath("export.log");
        pid_t pid = spawn_child({KOB_EXPORT, dir}, {}, "", log, false);
        if (wait_child(pid, 30000) != 0 || !ReadPng(dir + "/intro.png", intro))
            no_server = "kob003-export did not give intro.png: " + read_file(log);
    }

    static void TearDownTestSuite() { xserver_stop(server); }

    void SetUp() override
    {
        if (!no_server.empty())
            GTEST_SKIP() << no_server;
        output = TempPath("output");
        calls = TempPath("calls");
        std::remove(calls.c_str());
    }

    void TearDown() override
    {
        if (pid > 0)
            wait_child(pid, 0);
    }

    // The issue with its music on a real driver that makes no sound (SDL's dummy output),
    // the calls that end it noted; true once its window is up. In a sanitizer build the shim
    // is loaded before the sanitizer's runtime, and the window system's libraries (loaded by
    // SDL at run time) keep memory to the end that a leak check would report.
    // The caller's env entries come last, so they win; args go on kob003's command line.
    bool Start(std::vector<std::string> env, bool forced = true, bool new_session = false,
               std::vector<std::string> args = {})
    {
        std::vector<std::string> all = {"DISPLAY=" + server.name,
                                        "WAYLAND_DISPLAY",
                                        "SDL_AUDIODRIVER=dummy",
                                        "LD_PRELOAD=" KOB_CALL_SHIM,
                                        "KOB_CALL_LOG=" + calls,
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                        forced ? "KOB003_BACKEND=window" : "KOB003_BACKEND"};
        all.insert(all.end(), env.begin(), env.end());
        args.insert(args.begin(), KOB_BINARY);
        pid = spawn_child(args, all, KOB_BUILD_DIR, output, new_session);
        win = x_find_window(server.display, TITLE, 10000);
        return win != 0;
    }

    // Looks until the window shows `want` in `r`, or 10 seconds pass; gives what still differs.
    std::string WaitFor(const Picture& want, Rect r, int timeout_ms = 10000)
    {
        std::string diff;
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            Picture shot;
            if (!x_capture(server.display, win, shot))
                diff = "the window's pixels cannot be read";
            else if (shot.width < r.x + r.w || shot.height < r.y + r.h)
                diff = "the window is " + std::to_string(shot.width) + "x" +
                       std::to_string(shot.height);
            else if ((diff = Differences(shot, r, want)).empty())
                return "";
            usleep(20000);
        }
        return diff;
    }

    int Exit(int timeout_ms = 10000)
    {
        int status = wait_child(pid, timeout_ms);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    Window win = 0;
    std::string output, calls;
};

TEST_F(WindowTest, MainMenuIsTheExportsPictureDotForDot)
{
    ASSERT_TRUE(Start({"KOB003_ASPECT=square"})) << read_file(output);
    int w, h;
    ASSERT_TRUE(x_window_size(server.display, win, &w, &h));
    ASSERT_EQ(w * 10000 + h, 720 * 10000 + 400) << "square dots on a 1024x768 desktop: 1:1";
    EXPECT_EQ(WaitFor(MenuAsShown(0), {0, 0, 720, 400}), "");
}

TEST_F(WindowTest, ShowsThePicture4To3ScaledWithBlackAround)
{
    ASSERT_TRUE(Start({})) << read_file(output);
    int w, h;
    ASSERT_TRUE(x_window_size(server.display, win, &w, &h));
    ASSERT_EQ(w * 10000 + h, 720 * 10000 + 540) << "4:3 on a 1024x768 desktop";
    Picture menu = MenuAsShown(0);
    EXPECT_EQ(WaitFor(menu, {0, 0, 720, 540}), "");
    x_resize(server.display, win, 1000, 540);
    EXPECT_EQ(WaitFor(menu, {140, 0, 720, 540}), "") << "pillarboxed when wider";
    x_resize(server.display, win, 720, 700);
    EXPECT_EQ(WaitFor(menu, {0, 80, 720, 540}), "") << "letterboxed when taller";
}

struct Press {
    const char* name;
    std::vector<unsigned long> chord;
    int entry_after;
};

TEST_F(WindowTest, KeysMoveTheHighlightByOneEntry)
{
    ASSERT_TRUE(Start({"KOB003_ASPECT=square"})) << read_file(output);
    Rect whole = {0, 0, 720, 400};
    ASSERT_EQ(WaitFor(MenuAsShown(0), whole), "");
    const Press presses[] = {
        {"Down", {XK_Down}, 1},
        {"P (typed text) is Down", {XK_Shift_L, XK_p}, 2},
        {"Up", {XK_Up}, 1},
        {"H (typed text) is Up", {XK_Shift_L, XK_h}, 0},
        {"keypad 2 without Num Lock is Down", {XK_KP_Down}, 1},
    };
    for (const Press& p : presses) {
        x_press(server.display, win, p.chord);
        EXPECT_EQ(WaitFor(MenuAsShown(p.entry_after), whole, 3000), "") << p.name;
    }
    x_scroll(server.display, win, -2);
    EXPECT_EQ(WaitFor(MenuAsShown(3), whole, 3000), "") << "the wheel, two notches down";
}

// A click picks the entry under it through the window's scaling: a 4:3 window first, then one
// pillarboxed, where the black beside the picture takes no clicks; a second click on the
// highlighted last entry ends the run.
TEST_F(WindowTest, ClicksPickTheEntryUnderThem)
{
    ASSERT_TRUE(Start({})) << read_file(output);
    Rect whole = {0, 0, 720, 540};
    ASSERT_EQ(WaitFor(MenuAsShown(0), whole), "");
    // A cell is 9 x 21.6 pixels here; entry 3 is on row 8, the labels in columns 50-79.
    x_click(server.display, win, 59 * 9 + 4, 7 * 216 / 10 + 10);
    EXPECT_EQ(WaitFor(MenuAsShown(3), whole, 3000), "") << "a click on entry 3";
    x_resize(server.display, win, 1000, 540);
    whole.x = 140;
    ASSERT_EQ(WaitFor(MenuAsShown(3), whole), "");
    x_click(server.display, win, 140 + 49 * 9 + 2, 4 * 216 / 10 + 10);
    EXPECT_EQ(WaitFor(MenuAsShown(0), whole, 3000), "") << "a click on entry 0, pillarboxed";
    x_click(server.display, win, 1000 - 60, 17 * 216 / 10 + 10);
    usleep(200000);
    EXPECT_EQ(WaitFor(MenuAsShown(0), whole, 0), "") << "a click beside the picture";
    x_click(server.display, win, 140 + 78 * 9 + 4, 17 * 216 / 10 + 10);
    EXPECT_EQ(WaitFor(MenuAsShown(13), whole, 3000), "") << "a click on entry 13";
    x_click(server.display, win, 140 + 60 * 9, 17 * 216 / 10 + 10);
    EXPECT_EQ(Exit(5000), 0) << "a second click on entry 13 did not end the run";
}

// --window decides over KOB003_BACKEND, as a launcher's command line would.
TEST_F(WindowTest, WindowOptionOpensTheWindow)
{
    ASSERT_TRUE(Start({"KOB003_BACKEND=terminal"}, false, false, {"--window"}))
        << read_file(output);
    ASSERT_EQ(WaitFor(MenuAsShown(0), {0, 0, 720, 540}), "");
    x_press(server.display, win, {XK_Escape});
    EXPECT_EQ(Exit(5000), 0);
}

// Alt+Enter switches full screen (which needs a window manager, so here nothing shows) and is
// no Enter: after one, the article chosen would take the Escape that ends the run from the menu.
TEST_F(WindowTest, AltEnterIsNoEnter)
{
    ASSERT_TRUE(Start({"KOB003_ASPECT=square"})) << read_file(output);
    ASSERT_EQ(WaitFor(MenuAsShown(0), {0, 0, 720, 400}), "");
    x_press(server.display, win, {XK_Alt_L, XK_Return});
    usleep(300000);
    x_press(server.display, win, {XK_Escape});
    EXPECT_EQ(Exit(5000), 0) << "Escape did not end the run";
}

// Fading in, the highlight bar's cyan (6-bit 0, 42, 42) passes through the levels of the fade
// table, rnd(level * 42 / 64), upwards, one frame at a time. (Before, the menu was drawn while
// the fade-out of the start-up lines held level 1, and the fade-in begins at level 0.)
TEST_F(WindowTest, AFadePassesTheDacLevels)
{
    ASSERT_TRUE(Start({"KOB003_ASPECT=square"})) << read_file(output);
    std::vector<uint32_t> allowed;
    for (int level = 0; level < 64; level++) {
        uint32_t g = uint32_t((level * 42 + 32) / 64);
        allowed.push_back((g << 2 | g >> 4) * 0x101);
    }
    const uint32_t top = allowed.back();
    // The top scanline of the last cell of the highlighted label: its background.
    const int x = 79 * CELL_W - 4, y = (MENU_FIRST_ROW - 1) * CELL_H;
    std::vector<uint32_t> seen;
    for (int i = 0; i < 10000 && (seen.empty() || seen.back() != top); i++) {
        Picture dot;
        if (x_capture(server.display, win, dot, x, y, 1, 1) &&
            (seen.empty() || dot.at(0, 0) != seen.back()))
            seen.push_back(dot.at(0, 0));
        usleep(1000);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), top) << "the fade-in did not end at the top level";
    for (uint32_t v : seen)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), v), allowed.end())
            << std::hex << v << " is no level of the fade";
    size_t fade_in = std::find(seen.rbegin(), seen.rend(), 0u).base() - seen.begin();
    ASSERT_GT(fade_in, 0u) << "the fade-in did not start from black";
    int between = 0;
    for (size_t i = fade_in; i < seen.size(); i++) {
        EXPECT_GT(seen[i], seen[i - 1]) << "the fade-in went down";
        between += seen[i] != top;
    }
    EXPECT_GE(between, 3) << "fewer than three frames of the fade-in were seen";
}

struct Way {
    const char* name;
    std::function<void(pid_t, Display*, Window)> act;
    int status;
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

class WindowQuitTest : public WindowTest, public testing::WithParamInterface<Way> {};

// Every way out stops and frees the song and closes the sound output before the window goes.
TEST_P(WindowQuitTest, EndsThroughTheWayOut)
{
    ASSERT_TRUE(Start({"KOB003_ASPECT=square"})) << read_file(output);
    ASSERT_EQ(WaitFor(MenuAsShown(0), {0, 0, 720, 400}), "");
    GetParam().act(pid, server.display, win);
    EXPECT_EQ(Exit(), GetParam().status) << read_file(output);
    // A quit from the menu has shut the music down once already; the way out does it again.
    std::string log = read_file(calls);
    EXPECT_EQ(log.rfind("Player_Free\nMikMod_Exit\n", 0), 0u) << log;
    EXPECT_EQ(log.find("SDL_DestroyWindow\n"), log.size() - 18) << "the window went first:\n"
                                                                << log;
    EXPECT_FALSE(x_window_exists(server.display, win));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowQuitTest,
    testing::Values(
        Way{"Escape", [](pid_t, Display* d, Window w) { x_press(d, w, {XK_Escape}); }, 0},
        Way{"ClosingTheWindow", [](pid_t, Display* d, Window w) { x_close(d, w); }, 0},
        Way{"Sigterm", [](pid_t pid, Display*, Window) { kill(pid, SIGTERM); }, 128 + SIGTERM}),
    [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// As from a desktop launcher: no terminal, a display, nothing forced.
TEST_F(WindowTest, OpensByItselfWithoutATerminal)
{
    ASSERT_TRUE(Start({}, false, true)) << read_file(output);
    x_close(server.display, win);
    EXPECT_EQ(Exit(), 0);
    std::string out = read_file(output);
    EXPECT_NE(out.find("kob issue number three\n"), std::string::npos) << out;
    EXPECT_NE(out.find("using SDL for 16 bit normal stereo sound at 44100 hz\n"), std::string::npos)
        << "the sound's start-up report still goes to standard output: " << out;
}

// Forced without any display, SDL would fall back on drawing into memory: the run must end
// with a message instead of going on unseen, and before the sound starts.
TEST(WindowWithoutDisplay, EndsWithAMessage)
{
    std::string output = TempPath("no-display");
    pid_t pid = spawn_child(
        {KOB_BINARY},
        {"KOB003_BACKEND=window", "DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"},
        KOB_BUILD_DIR, output, true);
    EXPECT_EQ(wait_child(pid, 10000), 1);
    std::string out = read_file(output);
    EXPECT_NE(out.find("kob003: no window can be opened"), std::string::npos) << out;
    EXPECT_EQ(out.find("sound card"), std::string::npos) << "the sound was started: " << out;
}

// The X server gone under the window: Xlib ends the program itself, exit(1) from its error
// handler, with the reason on standard error. The reader must get that reason, not the
// silence of a standard error still caught.
TEST(WindowServerGone, EndsWithStatusOneAndXlibsMessage)
{
    XServer own;
    std::string why;
    if (!xserver_start(own, 1024, 768, why))
        GTEST_SKIP() << why;
    std::string output = TempPath("server-gone");
    pid_t pid = spawn_child({KOB_BINARY, "/s"},
                            {"DISPLAY=" + own.name, "WAYLAND_DISPLAY", "KOB003_BACKEND=window",
                             "ASAN_OPTIONS=detect_leaks=0"},
                            KOB_BUILD_DIR, output, true);
    Window win = x_find_window(own.display, TITLE, 10000);
    XCloseDisplay(own.display);
    own.display = nullptr;
    kill(own.pid, SIGKILL);
    wait_child(own.pid, 5000);
    own.pid = -1;
    ASSERT_NE(win, 0u) << read_file(output);
    EXPECT_EQ(wait_child(pid, 10000), 1);
    std::string out = read_file(output);
    // Xlib words it by how the connection broke: "X connection to :N broken" or
    // "XIO:  fatal IO error 11 (...) on X server ":N"".
    bool said = out.find("X connection to " + own.name + " broken") != std::string::npos ||
                (out.find("XIO:  fatal IO error") != std::string::npos &&
                 out.find("\"" + own.name + "\"") != std::string::npos);
    EXPECT_TRUE(said) << out;
}

}  // namespace
}  // namespace kob
