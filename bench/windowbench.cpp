// Prints what the window costs beside the terminal, as a table: processor time per minute idle
// in the main menu, and the time from start to the first frame, for the real program on each
// backend, with the music off (/s) and on (SDL's dummy output: mixing, no sound).
//
// The window runs on an Xvfb of the bench's own (the window tests' one); the terminal is the
// tests' pseudo-terminal, read as a fast terminal would, answering the start-up query.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/window/xdisplay.h"

using namespace kob;

static const char TITLE[] = "kob issue number three";
constexpr int MENU_SETTLE_MS = 4000;  // start-up fades and the menu's fade-in are over by then

static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Processor time of every thread of the process so far, in nanoseconds (schedstat's first
// field), so the sound library's and the window system's threads count too.
static int64_t process_cpu_ns(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    int64_t total = 0;
    for (dirent* e; tasks && (e = readdir(tasks));) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    if (tasks)
        closedir(tasks);
    return total;
}

struct Measured {
    double first_frame_ms = -1;
    double cpu_per_minute = -1;
};

static double idle_cpu_per_minute(pid_t pid, double seconds)
{
    int64_t cpu = process_cpu_ns(pid), wall = now_ns();
    usleep(useconds_t(seconds * 1e6));
    return double(process_cpu_ns(pid) - cpu) / double(now_ns() - wall) * 60.0;
}

// ================================================================ the window

static bool any_lit(const Picture& p)
{
    for (uint32_t v : p.pixels)
        if (v != 0)
            return true;
    return false;
}

static Measured measure_window(XServer& x, const char* build_dir, bool music, double seconds)
{
    Measured m;
    std::vector<std::string> argv = {std::string(build_dir) + "/kob003"};
    if (!music)
        argv.push_back("/s");
    int64_t start = now_ns();
    pid_t pid =
        spawn_child(argv, {"DISPLAY=" + x.name, "KOB003_BACKEND=window", "SDL_AUDIODRIVER=dummy"},
                    build_dir, "/dev/null", false);
    // The first frame: the window shows the start-up lines (the window's own first picture,
    // before any frame, is black).
    Window w = x_find_window(x.display, TITLE, 10000);
    for (Picture shot; w && now_ns() - start < 10000000000;) {
        if (x_capture(x.display, w, shot) && any_lit(shot)) {
            m.first_frame_ms = double(now_ns() - start) / 1e6;
            break;
        }
    }
    usleep(MENU_SETTLE_MS * 1000);
    m.cpu_per_minute = idle_cpu_per_minute(pid, seconds);
    if (w)
        x_press(x.display, w, {XK_Escape});
    if (wait_child(pid, 10000) != 0)
        std::fprintf(stderr, "kobwindowbench: the window run did not end with status 0\n");
    return m;
}

// ================================================================ the terminal

// Keeps reading the terminal, as a fast terminal would, for ms.
static void pump_for(PtyRun& run, double ms)
{
    for (int64_t end = now_ns() + int64_t(ms * 1e6); now_ns() < end;)
        run.Pump(20);
}

// The tests' pseudo-terminal (tests/support/pty.h), answering the start-up query like a
// terminal with synchronized output; the first frame is the first synchronized update.
static Measured measure_terminal(const char* build_dir, bool music, double seconds)
{
    Measured m;
    RunOptions o;
    o.argv = {std::string(build_dir) + "/kob003"};
    if (!music)
        o.argv.push_back("/s");
    o.cwd = build_dir;
    o.env = {"SDL_AUDIODRIVER=dummy", "KOB003_BACKEND"};
    o.replies = Replies::kScripted;
    o.scripted = {{"\x1b[c", "\x1b[?2026;2$y\x1b[?62;22c"}};
    int64_t start = now_ns();
    PtyRun run(o);
    if (!run.Started())
        return m;
    if (run.WaitForOutput("\x1b[?2026h", 10000))
        m.first_frame_ms = double(now_ns() - start) / 1e6;
    pump_for(run, MENU_SETTLE_MS);
    int64_t cpu = process_cpu_ns(run.pid), wall = now_ns();
    pump_for(run, seconds * 1000);
    m.cpu_per_minute = double(process_cpu_ns(run.pid) - cpu) / double(now_ns() - wall) * 60.0;
    run.Write("\x1b");
    ExitStatus st = run.WaitExit(10000);
    if (!st.exited || st.code != 0)
        std::fprintf(stderr, "kobwindowbench: the terminal run did not end with status 0\n");
    return m;
}

// ================================================================ table

static void row(const char* what, double terminal, double window, const char* unit,
                const char* target)
{
    std::printf("| %s | %.3f %s | %.3f %s | %.2fx | %s |\n", what, terminal, unit, window, unit,
                terminal > 0 ? window / terminal : 0.0, target);
}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    XServer x;
    std::string why;
    if (!xserver_start(x, 1024, 768, why)) {
        std::fprintf(stderr, "kobwindowbench: %s\n", why.c_str());
        return 1;
    }
    Measured term_quiet = measure_terminal(KOB_BUILD_DIR, false, seconds);
    Measured win_quiet = measure_window(x, KOB_BUILD_DIR, false, seconds);
    Measured term_music = measure_terminal(KOB_BUILD_DIR, true, seconds);
    Measured win_music = measure_window(x, KOB_BUILD_DIR, true, seconds);
    xserver_stop(x);

    std::printf("| measure (%.0f s idle each) | terminal | window | window / terminal | target |\n",
                seconds);
    std::printf("|---|---|---|---|---|\n");
    row("CPU per minute idle in the menu, music off", term_quiet.cpu_per_minute,
        win_quiet.cpu_per_minute, "s", "within 2x");
    row("CPU per minute idle in the menu, music on", term_music.cpu_per_minute,
        win_music.cpu_per_minute, "s", "within 2x");
    row("start to first frame, music off", term_quiet.first_frame_ms, win_quiet.first_frame_ms,
        "ms", "");
    row("start to first frame, music on", term_music.first_frame_ms, win_music.first_frame_ms, "ms",
        "");
    return 0;
}
