// Palette frames in a real terminal: xterm under the tests' own Xvfb, where the issue chooses
// palette frames by itself. Mid-fade, every colour on the screen is one of the DAC's at a
// single fade level; after the quit, xterm's palette reads back exactly as it did before.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "tests/window/xdisplay.h"

namespace kob {
namespace {

// The 16 attribute colours of the VGA text mode, 6-bit, as the DAC starts.
const int kVga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// The colours a fade shows at a level: each component scaled and rounded as the fade table
// does, then widened to 8 bits.
std::set<uint32_t> FadeColours(int level)
{
    std::set<uint32_t> colours;
    for (const auto& c : kVga) {
        uint32_t rgb = 0;
        for (int k = 0; k < 3; k++) {
            unsigned v = unsigned(level * c[k] / 64.0 + 0.5);
            rgb = rgb << 8 | (v << 2 | v >> 4);
        }
        colours.insert(rgb);
    }
    return colours;
}

// The fade level whose colours are exactly the picture's, or 0 when there is none (the screen
// before the take, a frame drawn half, the fade's ends where few colours differ).
int LevelShown(const Picture& p)
{
    std::set<uint32_t> seen(p.pixels.begin(), p.pixels.end());
    if (seen.size() < 6)
        return 0;
    for (int level = 4; level < 60; level++) {
        std::set<uint32_t> fade = FadeColours(level);
        bool all_in = true;
        for (uint32_t c : seen)
            all_in = all_in && fade.count(c);
        if (all_in)
            return level;
    }
    return 0;
}

// The program's full path found on PATH, "" when it is not there.
std::string OnPath(const char* name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(':', at);
        std::string dir = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

std::string Temp(const std::string& name)
{
    return testing::TempDir() + "kob-xterm-" + std::to_string(getpid()) + "-" + name;
}

// Asks the terminal for its 16 colours and keeps the answers, in the shell's own raw mode:
// the read ends half a second after the last byte.
std::string AskPaletteInto(const std::string& file)
{
    std::string ask = "stty raw -echo min 0 time 5 </dev/tty; printf '";
    for (int e = 0; e < 16; e++)
        ask += "\\033]4;" + std::to_string(e) + ";?\\007";
    return ask + "' >/dev/tty; cat </dev/tty >" + file + "; stty sane </dev/tty\n";
}

TEST(XtermPalette, FadeShowsTheDacLevelsAndThePaletteIsPutBack)
{
    std::string xterm_path = OnPath("xterm");
    if (xterm_path.empty())
        GTEST_SKIP() << "xterm is not installed";
    XServer server;
    std::string why;
    if (!xserver_start(server, 1024, 768, why))
        GTEST_SKIP() << why;

    std::string before = Temp("before"), after = Temp("after"), done = Temp("done");
    std::string script = Temp("run.sh");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string text = AskPaletteInto(before) + "cd '" KOB_BUILD_DIR "' && ./kob003 /s\n" +
                       AskPaletteInto(after) + "echo done >" + done + "\n";
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // xterm in UTF-8, whatever locale the tests run in (a bare CI root has none): in a
    // single-byte locale it reads the program's UTF-8 glyphs as Latin-1 and C1 controls.
    pid_t xterm =
        spawn_child({xterm_path, "-geometry", "80x25", "-T", "kob-palette", "-e", "sh", script},
                    {"DISPLAY=" + server.name, "KOB003_COLOURS", "COLORTERM", "LC_ALL=C.UTF-8"}, "",
                    Temp("xterm.log"), true);
    Window win = x_find_window(server.display, "kob-palette", 10000);
    if (win == 0) {
        kill(xterm, SIGKILL);
        wait_child(xterm, 1000);
        xserver_stop(server);
        FAIL() << "no xterm window: " << read_file(Temp("xterm.log"));
    }

    // Frames are caught as they come; the fade in of the menu takes under a second.
    int w = 0, h = 0, level = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (level == 0 && std::chrono::steady_clock::now() < give_up) {
        Picture p;
        // Inside xterm's border, which keeps its own background colour.
        if (x_window_size(server.display, win, &w, &h) && w > 40 && h > 40 &&
            x_capture(server.display, win, p, 10, 10, w - 20, h - 20))
            level = LevelShown(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(level, 0) << "no screenshot showed the DAC's colours at one fade level";

    // The menu is up once the fade is over: Escape quits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x_press(server.display, win, {XStringToKeysym("Escape")});
    for (int waited = 0; read_file(done).empty() && waited < 15000; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wait_child(xterm, 10000), 0);
    xserver_stop(server);

    std::string was = read_file(before), now = read_file(after);
    EXPECT_NE(was.find("\x1b]4;15;rgb:"), std::string::npos) << "xterm told no palette";
    EXPECT_EQ(now, was) << "the palette after the quit differs from before";
}

}  // namespace
}  // namespace kob
