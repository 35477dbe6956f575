// The command line end to end: what the real kob003 prints and how it ends for its switches,
// without a terminal where the screen is never taken, in a pseudo-terminal where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only

const char kBanner[] =
    "kob issue number three\ntype 'kob003 /h' for extended help\ncoded by nybble\n"
    "music by tracksuit\n";

RunOptions Options(std::vector<std::string> args)
{
    RunOptions o;
    o.argv = {KOB_BINARY};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = KOB_BUILD_DIR;
    return o;
}

struct NoScreenCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string after_banner;  // what follows the banner on standard output, from its start
    // The sound starts only where there is a screen to take, so its failures are seen in a
    // terminal; help and the driver list need none.
    bool in_terminal = false;
};

void PrintTo(const NoScreenCase& c, std::ostream* os) { *os << c.name; }

class NoScreen : public testing::TestWithParam<NoScreenCase> {};

INSTANTIATE_TEST_SUITE_P(
    Switches, NoScreen,
    testing::Values(
        NoScreenCase{"Help", {"/h"}, 255, "\nkob003 extended help\n--------------------\n"},
        NoScreenCase{"DriverList",
                     {"/ld"},
                     0,
                     "\nlist of device drivers:\n-----------------------\n 1 SDL"},
        NoScreenCase{"DriverListApart", {"/l", "d"}, 0, "\nlist of device drivers:\n"},
        NoScreenCase{"NoSuchDriver",
                     {"/d", "99"},
                     1,
                     "initializing sound card...\ndriver error: Device number out of range.\n",
                     true},
        // The library's mixer would spin forever below about 0.4 x the song's tempo.
        NoScreenCase{"FrequencyZero",
                     {"/f", "0"},
                     1,
                     "initializing sound card...\ndriver error: mixing frequency below 102 hz.\n",
                     true},
        NoScreenCase{"FrequencyWrapsToOne",
                     {"/f", "65537"},
                     1,
                     "initializing sound card...\ndriver error: mixing frequency below 102 hz.\n",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the program wrote and how it ended, its line ends as it wrote them.
NoTtyResult RunCase(const NoScreenCase& c)
{
    if (!c.in_terminal)
        return RunNoTty(Options(c.args), kLimitMs);
    PtyRun run(Options(c.args));
    NoTtyResult r;
    r.status = run.WaitExit(kLimitMs);
    for (size_t i = 0; i < run.output.size(); i++)
        if (run.output.compare(i, 2, "\r\n") != 0)
            r.out += run.output[i];
    return r;
}

// Help and the driver list need no terminal, and neither they nor a sound start-up that
// fails ever take the screen.
TEST_P(NoScreen, PrintsAndEndsWithoutTakingTheScreen)
{
    const NoScreenCase& c = GetParam();
    NoTtyResult r = RunCase(c);
    ASSERT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, c.code);
    ASSERT_EQ(r.out.substr(0, sizeof kBanner - 1), kBanner);
    EXPECT_EQ(r.out.substr(sizeof kBanner - 1, c.after_banner.size()), c.after_banner) << r.out;
    EXPECT_EQ(r.out.find("slow processor"), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(NoScreen, HelpTextIsWholeAndEndsWithAnEmptyLine)
{
    NoTtyResult r = RunNoTty(Options({"/h"}), kLimitMs);
    std::string help = r.out.substr(sizeof kBanner - 1);
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 16);
    EXPECT_NE(help.find("\n /s      disable music\n\n"), std::string::npos) << help;
}

// The long options a reader tries first end at once with status 0, before the banner: what
// they print is all there is on standard output.
TEST(LongOptions, HelpAndVersionPrintAndEndWithZero)
{
    NoTtyResult help = RunNoTty(Options({"/h"}), kLimitMs);
    std::string help_text = help.out.substr(sizeof kBanner - 1);
    struct Case {
        std::vector<std::string> args;
        std::string starts;
    };
    const Case cases[] = {
        {{"--help"}, help_text},
        {{"-h"}, help_text},
        {{"/s", "--help", "/x"}, help_text},
        {{"--version"}, "kob003 " KOB_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        NoTtyResult r = RunNoTty(Options(c.args), kLimitMs);
        ASSERT_TRUE(r.status.exited);
        EXPECT_EQ(r.status.code, 0);
        EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts) << r.out;
        EXPECT_EQ(r.out.find("kob issue number three"), std::string::npos) << "a banner";
        EXPECT_EQ(r.err, "");
    }
    NoTtyResult r = RunNoTty(Options({"--help"}), kLimitMs);
    for (const char* option : {"--window", "--terminal", "--help", "--version"})
        EXPECT_NE(r.out.find("\n " + std::string(option)), std::string::npos) << option;
    EXPECT_EQ(RunNoTty(Options({"--version"}), kLimitMs).out, "kob003 " KOB_VERSION "\n");
}

// --window and --terminal decide over KOB003_BACKEND. Without a display, the window says so
// and ends with 1; without a terminal, the terminal does.
TEST(LongOptions, WindowAndTerminalChooseTheBackend)
{
    struct Case {
        std::vector<std::string> args;
        const char* backend;
        std::string message;
    };
    const Case cases[] = {
        {{"--window", "/s"}, "KOB003_BACKEND=terminal", "kob003: no window can be opened"},
        {{"/s", "--terminal"}, "KOB003_BACKEND=window", "kob003: there is no terminal"},
        {{"--window", "--terminal", "/s"}, "KOB003_BACKEND=window", "kob003: there is no terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        RunOptions o = Options(c.args);
        o.env = {c.backend, "DISPLAY", "WAYLAND_DISPLAY"};
        NoTtyResult r = RunNoTty(o, kLimitMs);
        ASSERT_TRUE(r.status.exited);
        EXPECT_EQ(r.status.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// --terminal in a terminal, with the environment asking for a window that cannot open: the
// issue runs in the terminal, the switches around it applied (no sound start-up).
TEST(LongOptions, TerminalRunsTheIssueInTheTerminal)
{
    RunOptions o = Options({"/s", "--terminal", "/d", "5"});
    o.env = {"KOB003_BACKEND=window", "DISPLAY", "WAYLAND_DISPLAY"};
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitFor([](const VtScreen& s) { return s.AltScreen(); }, kLimitMs));
    run.Pump(300);
    run.Write("\x1b");
    ExitStatus st = run.WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << "code " << st.code << " signal " << st.signal;
    EXPECT_EQ(run.output.find("sound card"), std::string::npos);
}

struct ReportCase {
    const char* name;
    std::vector<std::string> args;
    std::string report;  // the line after "initializing sound card..."
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class SoundReport : public testing::TestWithParam<ReportCase> {};

// The silent driver (3) opens everywhere, so the line shows the settings as the switches left
// them, and the program goes on to the menu.
INSTANTIATE_TEST_SUITE_P(
    Modes, SoundReport,
    testing::Values(
        ReportCase{"Defaults", {}, "using No Sound for 16 bit normal stereo sound at 44100 hz"},
        ReportCase{"EightBit", {"/8"}, "using No Sound for 8 bit normal stereo sound at 44100 hz"},
        ReportCase{"Mono", {"/m"}, "using No Sound for 16 bit normal mono sound at 44100 hz"},
        ReportCase{"Interpolated",
                   {"/i"},
                   "using No Sound for 16 bit interpolated stereo sound at 44100 hz"},
        ReportCase{
            "Frequency", {"/f22050"}, "using No Sound for 16 bit normal stereo sound at 22050 hz"},
        ReportCase{"LowestFrequency",
                   {"/f", "102"},
                   "using No Sound for 16 bit normal stereo sound at 102 hz"},
        ReportCase{"FrequencyCut",
                   {"/f", "70000"},
                   "using No Sound for 16 bit normal stereo sound at 4464 hz"},
        ReportCase{"Together",
                   {"/8mi", "/f", "11025"},
                   "using No Sound for 8 bit interpolated mono sound at 11025 hz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SoundReport, ReportsTheOpenedOutputThenPlaysInTheMenu)
{
    const ReportCase& c = GetParam();
    std::vector<std::string> args = {"/d", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PtyRun run(Options(args));
    ASSERT_TRUE(run.Started());
    std::string want =
        "initializing sound card...\r\n" + c.report + "\r\nslow processor at work...";
    EXPECT_TRUE(run.WaitForOutput(want, kLimitMs)) << run.output.substr(0, 400);
    EXPECT_TRUE(run.WaitFor([](const VtScreen& s) { return s.AltScreen(); }, kLimitMs));
    run.Pump(300);
    run.Write("\x1b");
    ExitStatus st = run.WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << "code " << st.code << " signal " << st.signal;
}

// Music off: no sound start-up at all, even with a driver number that does not exist.
TEST(SoundReport, MusicOffStartsWithoutSound)
{
    PtyRun run(Options({"/s", "/d", "5"}));
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitFor([](const VtScreen& s) { return s.AltScreen(); }, kLimitMs));
    run.Pump(300);
    run.Write("\x1b");
    EXPECT_EQ(run.WaitExit(kLimitMs).code, 0);
    EXPECT_EQ(run.output.find("sound card"), std::string::npos);
    EXPECT_NE(run.output.find("music by tracksuit\r\nslow processor at work..."),
              std::string::npos);
}

}  // namespace
}  // namespace kob
