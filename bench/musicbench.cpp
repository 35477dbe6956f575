// Prints the music's performance figures as a table: the longest gaps between two music updates
// while the loops and fades run on the real terminal backend, the update gaps the OpenAL driver
// plays through without a break, and the processor time and memory of kob003 playing in its
// menu, side by side with the mikmod player playing the same song on the same output.
//
// Everything that makes sound plays into a null sink of a private PulseAudio server that the
// bench starts and stops; without one, those rows say so.
#include <dlfcn.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mikmod.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "articles/viewer.h"
#include "content/content.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/show.h"
#include "music/menu.h"
#include "music/playback.h"
#include "shell/menu.h"
#include "tests/support/pty.h"
#include "tests/support/ptysession.h"

using namespace kob;

static int64_t mono_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static void sleep_ms(double ms) { usleep(useconds_t(ms * 1000)); }

// ================================================================ private sound server

static pid_t server_pid = -1;
static std::string server_dir;

static bool socket_answers(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A user-mode PulseAudio server with one null sink, reached by everything this process starts.
static bool start_sound_server()
{
    char pattern[] = "/tmp/kob003-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    server_dir = pattern;
    std::string home = server_dir + "/home", run = server_dir + "/run";
    mkdir(home.c_str(), 0700);
    mkdir(run.c_str(), 0700);
    std::string socket_path = run + "/native";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string sink = "module-null-sink sink_name=kob rate=44100 channels=2";
    std::string protocol =
        "module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1";
    std::string log = server_dir + "/server.log";
    server_pid = fork();
    if (server_pid == 0) {
        if (!freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stdout) ||
            !freopen(log.c_str(), "a", stderr))
            _exit(126);
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=false",
               "--exit-idle-time=-1", "-L", sink.c_str(), "-L", protocol.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && server_pid > 0; i++) {
        if (socket_answers(socket_path))
            return true;
        sleep_ms(100);
    }
    return false;
}

static void stop_sound_server()
{
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        waitpid(server_pid, nullptr, 0);
    }
    std::string rm = "rm -rf '" + server_dir + "'";
    if (!server_dir.empty() && std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "musicbench: could not remove %s\n", server_dir.c_str());
}

// ================================================================ gaps between music updates

enum Phase { IDLE, FADES, SCROLLING, SONG_SWITCH, PHASES };

struct Gaps {
    int64_t longest = 0;
    long updates = 0;
};

static Gaps gaps[PHASES];
static int phase = -1;  // -1: not counting
static int64_t last_update_start;
static int64_t longest_update;

// The music update the loops and fades call, timed from one start to the next.
static void timed_update()
{
    int64_t start = mono_ns();
    if (phase >= 0 && last_update_start) {
        gaps[phase].longest = std::max(gaps[phase].longest, start - last_update_start);
        gaps[phase].updates++;
    }
    last_update_start = start;
    output_update();
    longest_update = std::max(longest_update, mono_ns() - start);
}

// Keys typed into the terminal from another thread, each after a pause.
static std::thread typist(std::vector<std::pair<double, std::string>> script)
{
    return std::thread([script] {
        for (const auto& [pause_ms, keys] : script) {
            sleep_ms(pause_ms);
            type_keys(keys);
        }
    });
}

static int longest_article()
{
    int best = 0;
    for (int i = 1; i < ARTICLE_COUNT; i++)
        if (ARTICLES[i].rows > ARTICLES[best].rows)
            best = i;
    return best;
}

// A polling loop as the menus run, without a menu: one update and one key look per pass.
static void poll_for(double ms)
{
    int64_t until = mono_ns() + int64_t(ms * 1e6);
    while (mono_ns() < until) {
        music_update();
        KeyCode();
    }
}

struct Played {
    std::string driver;
    bool ok = false;
};

// The real loops on the real terminal backend, a song playing on device 0.
static Played measure_update_gaps(double idle_seconds)
{
    Played played;
    start_terminal_reader();
    console_install();
    music_configure();
    mp_loop = 1;
    set_music_update(timed_update);
    if (!console_take() || !music_startup()) {
        stop_terminal_reader();
        return played;
    }
    played.driver = md_driver->Name;
    init();
    fadeout();
    menu = {0, MENU_FIRST_ROW};
    showmenu();
    fadein();
    songstart(SONG_1);

    phase = IDLE;
    std::thread keys = typist({{idle_seconds * 1000, "\x1b"}});
    menuloop();
    keys.join();

    phase = FADES;
    for (int i = 0; i < 2; i++) {
        fadeout();
        showmenu();
        fadein();
    }

    phase = SCROLLING;
    std::vector<std::pair<double, std::string>> script;
    for (int i = 0; i < 40; i++)
        script.push_back({60, i % 10 < 7 ? "\x1b[6~" : "\x1b[B"});
    for (int i = 0; i < 40; i++)
        script.push_back({60, i % 10 < 7 ? "\x1b[5~" : "\x1b[A"});
    script.push_back({2000, "\x1b"});  // the fade-in comes first
    keys = typist(script);
    showarticle(longest_article());
    keys.join();

    phase = SONG_SWITCH;
    poll_for(500);
    songswitch(SONG_2);
    poll_for(500);
    phase = -1;

    musicshutdown();
    console_release();
    stop_terminal_reader();
    played.ok = true;
    return played;
}

// ================================================================ OpenAL's update gaps

// The few OpenAL calls needed to see the driver's source run dry, looked up in the copy of
// the library that the sound library itself loaded.
using GetSourcei = void (*)(unsigned source, int param, int* value);
using IsSource = char (*)(unsigned source);
constexpr int AL_SOURCE_STATE = 0x1010;
constexpr int AL_STOPPED = 0x1014;

// kob003's number for a driver by its short name ("openal"), from the list the program
// registers; 0 when it has none such.
static int driver_number(const char* name)
{
    for (int n = 1; MikMod_DriverByOrdinal(n); n++)
        if (strcasecmp(MikMod_DriverByOrdinal(n)->Alias, name) == 0)
            return n;
    return 0;
}

// Breaks in the sound while the song is given an update every gap_ms for about 2.5 s: each
// update that finds the source stopped found it run dry since the one before.
static int breaks_at(int gap_ms, GetSourcei get, unsigned source)
{
    int breaks = 0;
    int passes = std::max(4, 2500 / gap_ms);
    for (int i = 0; i < passes; i++) {
        sleep_ms(gap_ms);
        int state = 0;
        get(source, AL_SOURCE_STATE, &state);
        breaks += state == AL_STOPPED;
        MikMod_Update();
    }
    return breaks;
}

// The longest of the gaps tried that the driver, with this buffer option, plays through.
static int longest_unbroken_gap(const char* options)
{
    md_device = UWORD(driver_number("openal"));
    if (md_device == 0 || MikMod_Init(options) != 0)
        return -1;
    auto get = reinterpret_cast<GetSourcei>(dlsym(RTLD_DEFAULT, "alGetSourcei"));
    auto is_source = reinterpret_cast<IsSource>(dlsym(RTLD_DEFAULT, "alIsSource"));
    unsigned source = 1;
    while (is_source && source < 64 && !is_source(source))
        source++;
    MODULE* song = Player_Load(SONG_1, 64, 0);
    int best = -1;
    if (get && song) {
        Player_Start(song);
        for (int i = 0; i < 20; i++) {  // the queue filled and playing
            MikMod_Update();
            sleep_ms(10);
        }
        for (int gap : {20, 50, 100, 150, 175, 200, 225, 250, 300, 400, 500, 600, 700, 800}) {
            if (breaks_at(gap, get, source) > 0)
                break;
            best = gap;
        }
        Player_Stop();
        Player_Free(song);
    }
    MikMod_Exit();
    return best;
}

// ================================================================ processor time and memory

static double cpu_seconds_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; i++)
        if (i >= 14)
            ticks += std::atof(field.c_str());  // utime and stime, all threads
    return ticks / double(sysconf(_SC_CLK_TCK));
}

static double status_mb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

// Resident memory by what it belongs to: each file mapped (a shared library), and the rest.
static std::vector<std::pair<double, std::string>> resident_by_mapping(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> kb;
    std::string owner;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Rss:", 0) == 0) {
            kb[owner] += std::atof(line.c_str() + 4);
            continue;
        }
        std::istringstream header(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(header >> range >> perms >> offset >> dev >> inode) ||
            range.find('-') == std::string::npos)
            continue;
        header >> path;
        owner = path.empty() ? "anonymous" : path.substr(path.rfind('/') + 1);
    }
    std::vector<std::pair<double, std::string>> out;
    for (auto& [name, size] : kb)
        out.push_back({size / 1024.0, name});
    std::sort(out.rbegin(), out.rend());
    return out;
}

struct Usage {
    double cpu_per_minute = -1, peak_mb = 0;
    std::vector<std::pair<double, std::string>> resident;
};

static RunOptions in_build_dir(std::vector<std::string> argv)
{
    RunOptions o;
    o.argv = std::move(argv);
    o.cwd = KOB_BUILD_DIR;
    return o;
}

// Runs the programs side by side, each in its own terminal, and measures them over the same
// `seconds` once they have been playing for a while.
static std::vector<Usage> measure_side_by_side(const std::vector<RunOptions>& programs,
                                               double seconds)
{
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const RunOptions& o : programs)
        runs.push_back(std::make_unique<PtyRun>(o));
    auto pump_for = [&](double ms) {
        int64_t until = mono_ns() + int64_t(ms * 1e6);
        while (mono_ns() < until)
            for (auto& r : runs)
                r->Pump(20);
    };
    pump_for(4000);  // started, faded in, the song playing
    std::vector<double> before;
    for (auto& r : runs)
        before.push_back(cpu_seconds_of(r->pid));
    int64_t start = mono_ns();
    pump_for(seconds * 1000);
    double wall = double(mono_ns() - start) / 1e9;
    std::vector<Usage> out;
    for (size_t i = 0; i < runs.size(); i++) {
        Usage u;
        if (runs[i]->Started() && kill(runs[i]->pid, 0) == 0) {
            u.cpu_per_minute = (cpu_seconds_of(runs[i]->pid) - before[i]) / wall * 60.0;
            u.peak_mb = status_mb(runs[i]->pid, "VmHWM:");
            u.resident = resident_by_mapping(runs[i]->pid);
        }
        out.push_back(u);
    }
    for (auto& r : runs)
        r->Write("\x1b");
    for (auto& r : runs)
        r->WaitExit(3000);  // past that, killed by pid
    return out;
}

// The mikmod player's number for the OpenAL driver, from its own driver list.
static std::string mikmod_openal_number()
{
    FILE* list = popen("mikmod -norc -n 2>/dev/null", "r");
    if (!list)
        return "";
    char line[256];
    std::string number;
    while (std::fgets(line, sizeof line, list))
        if (std::strstr(line, "OpenAL") && number.empty())
            number = std::to_string(std::atoi(line));
    pclose(list);
    return number;
}

// ================================================================ table

static std::string ms(int64_t ns)
{
    char out[32];
    std::snprintf(out, sizeof out, "%.1f ms", double(ns) / 1e6);
    return out;
}

static std::string top_mappings(const Usage& u, size_t count)
{
    std::string out;
    for (size_t i = 0; i < u.resident.size() && i < count; i++) {
        char item[96];
        std::snprintf(item, sizeof item, "%s%s %.1f", i ? ", " : "", u.resident[i].second.c_str(),
                      u.resident[i].first);
        out += item;
    }
    return out;
}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (chdir(KOB_BUILD_DIR) != 0 || !become_pty_session()) {
        std::fputs("musicbench: no pseudo-terminal, or no songs in " KOB_BUILD_DIR "\n", stderr);
        return 1;
    }
    bool server = start_sound_server();
    // What the program and the sound libraries print goes nowhere while measuring in here.
    std::fflush(stdout);
    int table = dup(STDOUT_FILENO), errors = dup(STDERR_FILENO);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) {
        dup2(errors, STDERR_FILENO);
        std::fputs("musicbench: cannot send the program's output to /dev/null\n", stderr);
        stop_sound_server();
        return 1;
    }
    Played played = measure_update_gaps(3.0);
    int unbroken_10000 = server ? longest_unbroken_gap("buffersize=10000") : -1;
    int unbroken_default = server ? longest_unbroken_gap("") : -1;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(table, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);

    // Every run of kob003 names its driver by number, looked up by name in its own list.
    struct Program {
        std::string who;
        RunOptions run;
        const char* target;
    };
    auto kob003_on = [](const char* driver) {
        return in_build_dir({KOB_BINARY, "/d", std::to_string(driver_number(driver))});
    };
    std::vector<Program> programs = {{"kob003, silent driver", kob003_on("nosound"), "<= 10 MB"}};
    std::string openal = mikmod_openal_number();
    bool compared = server && !openal.empty();
    if (server) {
        std::string device0 =
            std::string("kob003 on device 0 (") + MikMod_DriverByOrdinal(1)->Name + ")";
        programs.push_back({device0, in_build_dir({KOB_BINARY}), "<= 10 MB"});
        programs.push_back({"kob003 on OpenAL", kob003_on("openal"), ""});
        programs.push_back({"kob003 on SDL", kob003_on("sdl"), ""});
    }
    if (compared)
        programs.push_back(
            {"mikmod player on OpenAL",
             in_build_dir({"/usr/bin/mikmod", "-q", "-norc", "-d", openal + ",buffersize=10000",
                           "-o", "16s", "-f", "44100", "-nointerpolate", "-nohqmixer",
                           "-nosurround", "-r", "0", "-p", "1", SONG_1}),
             ""});
    std::vector<RunOptions> runs;
    for (const Program& p : programs)
        runs.push_back(p.run);
    std::vector<Usage> usage = measure_side_by_side(runs, seconds);
    stop_sound_server();

    auto row = [](const std::string& what, const std::string& value, const char* target) {
        std::printf("| %s | %s | %s |\n", what.c_str(), value.c_str(), target);
    };
    std::printf("| measure | value | target |\n|---|---|---|\n");
    if (!played.ok) {
        row("music updates", "sound could not start", "");
    } else {
        const char* names[PHASES] = {"main menu idle", "fade out and in, twice",
                                     "article scrolling", "across a song switch (the load)"};
        for (int p = 0; p < PHASES; p++)
            row("longest gap between music updates, " + std::string(names[p]) + " (" +
                    std::to_string(gaps[p].updates) + " updates, " + played.driver + ")",
                ms(gaps[p].longest), p == SONG_SWITCH ? "" : "<= 20 ms");
        row("longest music update itself", ms(longest_update), "");
    }
    auto unbroken = [&](int gap) {
        return gap < 0 ? std::string(server ? "OpenAL did not open" : "no sound server")
                       : std::to_string(gap) + " ms";
    };
    row("longest update gap OpenAL plays through, buffersize=10000", unbroken(unbroken_10000), "");
    row("the same with the driver's default buffersize (32768)", unbroken(unbroken_default), "");

    char value[160];
    std::string played_for = " (" + std::to_string(int(seconds)) + " s run)";
    for (size_t i = 0; i < programs.size(); i++) {
        std::snprintf(value, sizeof value, "%.2f s", usage[i].cpu_per_minute);
        row("CPU per minute playing in the menu, " + programs[i].who + played_for, value, "");
    }
    if (compared && usage[2].cpu_per_minute >= 0 && usage.back().cpu_per_minute > 0) {
        std::snprintf(value, sizeof value, "%.2f s / %.2f s = %.2fx", usage[2].cpu_per_minute,
                      usage.back().cpu_per_minute,
                      usage[2].cpu_per_minute / usage.back().cpu_per_minute);
        row("CPU per minute, kob003 / mikmod player, same song on OpenAL into one null sink", value,
            "<= 1.2x (aim < 1.0x)");
    } else {
        row("CPU per minute next to the mikmod player", "no sound server or no mikmod", "");
    }
    for (size_t i = 0; i < programs.size(); i++) {
        std::snprintf(value, sizeof value, "%.1f MB", usage[i].peak_mb);
        row("peak resident memory, " + programs[i].who, value, programs[i].target);
        if (programs[i].who.rfind("kob003", 0) == 0)
            row("  largest parts now (MB)", top_mappings(usage[i], 6), "");
    }
    return 0;
}
