// What the shell shows around the issue: the start-up, the sound libraries' own text, the
// prompt after the quit, and the runs that cannot show anything and end at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "content/content.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 10000;  // a hang limit only
const char* const kDown = "\x1b[B";
const char* const kLastLine = "slow processor at work...";
const char* const kLibraryText = "ALSA lib ";

// No sound device is used, whatever this machine has: OpenAL finds no sound server, SDL no
// such device (and the sound library beneath it says so on standard error, which is the
// library text these tests look for), and the program plays on the silent driver.
const std::vector<std::string> kNoSound = {"ALSOFT_DRIVERS=pulse",
                                           "PULSE_SERVER=unix:/nonexistent/kob003-test/native",
                                           "SDL_AUDIODRIVER=alsa",
                                           "AUDIODEV=kob003_test_no_such_device",
                                           "DISPLAY",
                                           "WAYLAND_DISPLAY"};

// A fresh folder for the log ($XDG_STATE_HOME), removed with everything in it.
struct StateDir {
    StateDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kob003-state-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~StateDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string Log() const
    {
        std::ifstream in(path / "kob003" / "kob003.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path path;
};

RunOptions Options(std::vector<std::string> args, const StateDir& state)
{
    RunOptions o;
    o.argv = {KOB_BINARY};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = KOB_BUILD_DIR;
    o.env = kNoSound;
    o.env.push_back("XDG_STATE_HOME=" + state.path.string());
    return o;
}

void ExpectTermiosAsFound(const PtyRun& run)
{
    EXPECT_TRUE(SameTermios(run.termios_before, run.TermiosNow()))
        << "termios differs in" << TermiosDiff(run.termios_before, run.TermiosNow());
}

// ================================================================ the prompt

// The shell's prompt comes on the line after the last start-up line, not at its end.
TEST(StartUp, PromptStartsOnALineOfItsOwn)
{
    StateDir state;
    RunOptions o = Options({}, state);
    o.argv = {"/bin/sh", "-c", "\"$KOB\" /s; printf 'prompt$ '; exec sleep 30"};
    o.env.push_back(std::string("KOB=") + KOB_BINARY);
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return MenuAt(s, 0); }, kLimitMs));
    ASSERT_TRUE(run.Write("\x1b"));
    ASSERT_TRUE(run.WaitFor(
        [](const VtScreen& s) { return !s.AltScreen() && RowWith(s, "prompt$") >= 0; }, kLimitMs));
    EXPECT_EQ(run.screen.Text(4, 0, 25), kLastLine);
    EXPECT_EQ(run.screen.Text(5, 0, 8), "prompt$ ") << "row 4: " << run.screen.RowText(4);
    EXPECT_EQ(run.screen.Cursor(), (VtPos{5, 8}));
}

// ================================================================ the sound start-up

class DuringSoundStartUp : public testing::Test {
protected:
    // The program stopped while the sound starts, the screen not yet taken; the stop only
    // holds the moment still: the terminal's echo works with the program stopped as running.
    // A run that got past the start-up before the stop landed is tried again.
    testing::AssertionResult StopWhileTheSoundStarts()
    {
        for (int attempt = 0; attempt < 5; attempt++) {
            run = std::make_unique<PtyRun>(Options({}, state));
            if (!run->Started())
                return testing::AssertionFailure() << "could not start";
            if (!run->WaitForOutput("initializing sound card...", kLimitMs))
                return testing::AssertionFailure() << "no sound start-up: " << run->output;
            run->Signal(SIGSTOP);
            if (!run->WaitStopped(kLimitMs))
                return testing::AssertionFailure() << "not stopped";
            if (run->output.find("\x1b[?1049h") == std::string::npos)
                return testing::AssertionSuccess();
            run->Signal(SIGKILL);
            run->WaitExit(kLimitMs);
        }
        return testing::AssertionFailure() << "the screen was taken before every stop";
    }

    StateDir state;
    std::unique_ptr<PtyRun> run;
};

// A key typed then waits unechoed in the terminal's line, with the line discipline still
// cooked, and is the menu's first key once the screen is taken.
TEST_F(DuringSoundStartUp, KeyTypedIsNotEchoedAndStillArrives)
{
    ASSERT_TRUE(StopWhileTheSoundStarts());
    termios now = run->TermiosNow();
    EXPECT_EQ(now.c_lflag & ECHO, 0u) << "echo on while the sound starts";
    EXPECT_NE(now.c_lflag & ICANON, 0u) << "raw mode before the screen is taken";
    size_t typed_at = run->output.size();
    ASSERT_TRUE(run->Write(kDown));
    ASSERT_TRUE(run->Signal(SIGCONT));
    EXPECT_TRUE(run->WaitFor([](const VtScreen& s) { return MenuAt(s, 1); }, kLimitMs))
        << "the key typed did not move the highlight";
    // The key has been read, so an echo of it, made as it came in, is in the output by now
    // (the terminal shows the ESC it echoes as ^[).
    EXPECT_EQ(run->output.find("^[[B", typed_at), std::string::npos) << "echoed";
    ASSERT_TRUE(run->Write("\x1b"));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    ExpectTermiosAsFound(*run);
}

// Ended by a signal before the screen is taken (Ctrl-C typed, SIGTERM sent): the echo is back
// as it was found.
TEST_F(DuringSoundStartUp, SignalThenGivesTheEchoBack)
{
    struct Way {
        const char* name;
        std::string key;
        int signal;
    };
    for (const Way& way : {Way{"CtrlC", "\x03", SIGINT}, Way{"Sigterm", "", SIGTERM}}) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(StopWhileTheSoundStarts());
        if (way.key.empty()) {
            ASSERT_TRUE(run->Signal(way.signal));
        } else {
            ASSERT_TRUE(run->Write(way.key));
        }
        ASSERT_TRUE(run->Signal(SIGCONT));
        ExitStatus st = run->WaitExit(kLimitMs);
        EXPECT_TRUE((st.exited && st.code == 128 + way.signal) ||
                    (!st.exited && st.signal == way.signal))
            << Describe(st);
        ExpectTermiosAsFound(*run);
    }
}

// ================================================================ the library text

struct LibraryTextCase {
    const char* name;
    std::vector<std::string> args;
    bool quit;  // from the menu with Escape, else the run ends by itself
    int code;
    bool shown;  // the library text on the terminal after the run
};

void PrintTo(const LibraryTextCase& c, std::ostream* os) { *os << c.name; }

class LibraryText : public testing::TestWithParam<LibraryTextCase> {};

INSTANTIATE_TEST_SUITE_P(
    Runs, LibraryText,
    testing::Values(LibraryTextCase{"GoodRun", {}, true, 0, false},
                    // SDL's output (driver 1) cannot be opened: the start fails, status 1.
                    LibraryTextCase{"FailedStart", {"/d", "1"}, false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sound libraries' text is shown only after a run that ends badly; it is always kept in
// the log, which each run replaces.
TEST_P(LibraryText, ShownAfterAFailedRunOnlyAndKeptInTheLog)
{
    const LibraryTextCase& c = GetParam();
    StateDir state;
    fs::create_directories(state.path / "kob003");
    std::ofstream(state.path / "kob003" / "kob003.log") << "the last run's text\n";
    PtyRun run(Options(c.args, state));
    ASSERT_TRUE(run.Started());
    if (c.quit) {
        ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return MenuAt(s, 0); }, kLimitMs));
        ASSERT_TRUE(run.Write("\x1b"));
    }
    ExitStatus st = run.WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == c.code) << Describe(st) << "\n" << run.output;
    EXPECT_EQ(run.output.find(kLibraryText) != std::string::npos, c.shown) << run.output;
    EXPECT_EQ((RowWith(run.screen, kLibraryText) >= 0), c.shown);
    std::string log = state.Log();
    EXPECT_NE(log.find(kLibraryText), std::string::npos) << "log: [" << log << "]";
    EXPECT_EQ(log.find("the last run's text"), std::string::npos) << "the log was not replaced";
}

// Without $XDG_STATE_HOME the log is under ~/.local/state, made where missing.
TEST(LibraryTextLog, FallsBackToTheHomeFolder)
{
    StateDir home;
    RunOptions o = Options({}, home);
    o.env.push_back("XDG_STATE_HOME");
    o.env.push_back("HOME=" + home.path.string());
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor([](const VtScreen& s) { return MenuAt(s, 0); }, kLimitMs));
    ASSERT_TRUE(run.Write("\x1b"));
    EXPECT_EQ(run.WaitExit(kLimitMs).code, 0);
    std::ifstream in(home.path / ".local" / "state" / "kob003" / "kob003.log");
    std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(log.find(kLibraryText), std::string::npos) << "log: [" << log << "]";
}

// ================================================================ nothing to show on

// TERM=dumb (an editor's shell buffer) and no display for a window: a message, status 1,
// before any sound and without a single escape sequence.
TEST(NothingToShowOn, DumbTerminalEndsWithItsMessage)
{
    StateDir state;
    RunOptions o = Options({}, state);
    o.env.push_back("TERM=dumb");
    PtyRun run(o);
    ASSERT_TRUE(run.Started());
    ExitStatus st = run.WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 1) << Describe(st);
    EXPECT_NE(run.output.find("kob003: TERM=dumb is a terminal that cannot place the cursor"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("sound card"), std::string::npos) << "the sound was started";
    ExpectTermiosAsFound(run);
}

// No terminal and no display: the message comes before the sound would start, so none of the
// sound libraries' text comes with it.
TEST(NothingToShowOn, NoTerminalNoDisplaySaysSoBeforeAnySound)
{
    StateDir state;
    NoTtyResult r = RunNoTty(Options({}, state), kLimitMs);
    ASSERT_TRUE(r.status.exited) << Describe(r.status);
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.err.rfind("kob003: there is no terminal to draw on", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(kLibraryText), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("sound card"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kob
