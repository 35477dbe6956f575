// The console end to end: stops and continues under a job-control shell, quit and fatal signals,
// terminals that answer their own way (or never), a small terminal, bursts of keys, type-ahead,
// and what the program itself writes to give the terminal back.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "content/content.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only; the common path is far sooner

const char* const kDown = "\x1b[B";
const char* const kUp = "\x1b[A";
const char* const kFirstLine = "kob issue number three";
const char* const kLastLine = "slow processor at work...";

RunOptions Options(Job job = Job::kSessionLeader)
{
    RunOptions o;
    o.argv = {KOB_BINARY, "/s"};  // music off: no sound device needed
    o.cwd = KOB_BUILD_DIR;
    o.job = job;
    return o;
}

// The program run from a shell command line that ends by running it ("$KOB" is the program).
RunOptions ScriptOptions(const std::string& script, int rows = 25, int cols = 80)
{
    RunOptions o = Options();
    o.argv = {"/bin/sh", "-c", script};
    o.env = {std::string("KOB=") + KOB_BINARY};
    o.rows = rows;
    o.cols = cols;
    return o;
}

std::vector<ScriptedReply> Replace(std::vector<ScriptedReply> replies, const std::string& query,
                                   const std::string& reply)
{
    for (ScriptedReply& r : replies)
        if (r.first == query)
            r.second = reply;
    return replies;
}

class ConsoleTest : public testing::Test {
protected:
    testing::AssertionResult Start(const RunOptions& options)
    {
        run = std::make_unique<PtyRun>(options);
        if (!run->Started())
            return testing::AssertionFailure() << "could not start " << options.argv[0];
        return testing::AssertionSuccess();
    }

    testing::AssertionResult StartMenu(const RunOptions& options)
    {
        testing::AssertionResult started = Start(options);
        return started ? WaitMenu(0) : started;
    }

    testing::AssertionResult WaitMenu(int entry, int row0 = 0, int col0 = 0)
    {
        if (run->WaitFor([&](const VtScreen& s) { return MenuAt(s, entry, row0, col0); }, kLimitMs))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "menu on entry " << entry << " not seen";
    }

    // Keys one at a time, each seen to move the highlight before the next.
    void MoveOneByOne()
    {
        struct Step {
            const char* key;
            int lands_on;
        };
        for (Step step : {Step{kDown, 1}, Step{kDown, 2}, Step{kUp, 1}}) {
            ASSERT_TRUE(run->Write(step.key));
            ASSERT_TRUE(WaitMenu(step.lands_on));
        }
    }

    void ExpectTermiosAsFound()
    {
        EXPECT_TRUE(SameTermios(run->termios_before, run->TermiosNow()))
            << "termios differs in" << TermiosDiff(run->termios_before, run->TermiosNow());
    }

    // Escape from the menu: exit code 0 and the terminal's settings as they were.
    void QuitFromMenu()
    {
        ASSERT_TRUE(run->Write("\x1b"));
        ExitStatus st = run->WaitExit(kLimitMs);
        EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
        ExpectTermiosAsFound();
    }

    // What bash does to the terminal while its job is stopped: its own modes back, "Stopped"
    // written over what is there, and (a program run meanwhile) the cursor shown, autowrap on,
    // the normal screen.
    void ShellUsesTheTerminal()
    {
        ASSERT_TRUE(run->ShellTakesTerminal());
        tcsetattr(run->slave, TCSANOW, &run->termios_before);
        std::string text =
            "\x1b[5;50H[1]+  Stopped                 kob003\x1b[?25h\x1b[?7h"
            "\x1b[?1049l\r\n$ ";
        ASSERT_EQ(write(run->slave, text.data(), text.size()), ssize_t(text.size()));
        run->Pump(50);
    }

    std::unique_ptr<PtyRun> run;
};

// ================================================================ stops

struct StopCase {
    const char* name;
    std::string key;  // typed to stop it ...
    int signal;       // ... or sent
    bool gives_back;  // it gives the terminal back before it stops
    bool bg_first;    // continued in the background ("bg") before "fg"
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ConsoleTest, public testing::WithParamInterface<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Ways, StopTest,
                         testing::Values(StopCase{"CtrlZ", "\x1a", 0, true, false},
                                         StopCase{"Sigtstp", "", SIGTSTP, true, false},
                                         StopCase{"SigtstpThenBg", "", SIGTSTP, true, true},
                                         StopCase{"Sigstop", "", SIGSTOP, false, false},
                                         StopCase{"SigstopThenBg", "", SIGSTOP, false, true},
                                         StopCase{"Sigttou", "", SIGTTOU, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StopTest, ContinuedInTheForegroundTakesTheTerminalAgain)
{
    const StopCase& c = GetParam();
    ASSERT_TRUE(StartMenu(Options(Job::kForeground)));
    size_t at_stop = run->output.size();
    if (!c.key.empty()) {
        ASSERT_TRUE(run->Write(c.key));
    }
    if (c.signal != 0) {
        ASSERT_TRUE(run->Signal(c.signal));
    }
    ASSERT_TRUE(run->WaitStopped()) << "not stopped";
    run->Pump(20);
    if (c.gives_back) {
        EXPECT_EQ(LastModeSet(run->output.substr(at_stop), "1049"), 'l');
        EXPECT_EQ(LastModeSet(run->output.substr(at_stop), "1000"), 'l') << "mouse left on";
        ExpectTermiosAsFound();
    }
    ShellUsesTheTerminal();

    if (c.bg_first) {
        size_t at_bg = run->output.size();
        ASSERT_TRUE(run->Signal(SIGCONT));
        ASSERT_TRUE(run->WaitStopped()) << "continued in the background, it did not stop again";
        // Stopped, it writes nothing more: what it wrote is already in the terminal's buffer.
        run->Pump(0);
        EXPECT_EQ(run->output.substr(at_bg), "") << "written to the terminal from the background";
    }

    size_t at_fg = run->output.size();
    ASSERT_TRUE(run->Foreground());
    ASSERT_TRUE(WaitMenu(0));
    EXPECT_TRUE(run->screen.AltScreen());
    EXPECT_FALSE(run->screen.CursorVisible());
    EXPECT_FALSE(RowWith(run->screen, "Stopped") >= 0) << "not redrawn whole";
    EXPECT_EQ(LastModeSet(run->output.substr(at_fg), "1000"), 'h') << "no mouse again";
    EXPECT_EQ(LastModeSet(run->output.substr(at_fg), "1006"), 'h');
    EXPECT_EQ(run->TermiosNow().c_lflag & (ECHO | ICANON), 0u) << "not in raw mode again";
    MoveOneByOne();
    EXPECT_EQ(run->output.find("^[", at_fg), std::string::npos) << "keys echoed";
    QuitFromMenu();
}

// ================================================================ quit while away

struct AwayCase {
    const char* name;
    Job job;
    // A foreground job stopped with Ctrl-Z while it fades in (so a frame is due the moment it
    // goes on), the shell back in charge.
    bool stop_first;
    std::vector<int> signals;  // then sent in order, as "kill %1" does
    int code;
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

class AwayTest : public ConsoleTest, public testing::WithParamInterface<AwayCase> {};

INSTANTIATE_TEST_SUITE_P(
    Ways, AwayTest,
    testing::Values(
        AwayCase{
            "SigtermInTheBackground", Job::kBackground, false, {SIGTERM, SIGCONT}, 128 + SIGTERM},
        AwayCase{"SighupInTheBackground", Job::kBackground, false, {SIGHUP, SIGCONT}, 128 + SIGHUP},
        AwayCase{"SigtermWhileStopped", Job::kForeground, true, {SIGTERM, SIGCONT}, 128 + SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// The quit signal ends it once it is continued; from the background nothing but the start-up
// lines reaches the terminal (no query, no mode), and the settings stay as they were.
TEST_P(AwayTest, QuitSignalEndsItOnceContinued)
{
    const AwayCase& c = GetParam();
    ASSERT_TRUE(Start(Options(c.job)));
    if (c.stop_first) {
        ASSERT_TRUE(run->WaitFor([](const VtScreen& s) { return s.AltScreen(); }, kLimitMs));
        ASSERT_TRUE(run->Write("\x1a"));
    }
    ASSERT_TRUE(run->WaitStopped()) << "not stopped";
    run->Pump(20);
    if (c.stop_first)
        ShellUsesTheTerminal();
    size_t mark = c.stop_first ? run->output.size() : 0;
    for (int sig : c.signals) {
        ASSERT_TRUE(run->Signal(sig));
    }
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == c.code) << Describe(st) << ", expected " << c.code;
    std::string written = run->output.substr(mark);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "escape sequences written:\n"
                                                       << Visible(written);
    if (!c.stop_first) {
        EXPECT_EQ(written.rfind(kFirstLine, 0), 0u) << written;
        EXPECT_EQ(written.substr(written.size() - std::string(kLastLine).size()), kLastLine);
    }
    ExpectTermiosAsFound();
}

// A script's "timeout" puts itself and the program in a group of its own, in the background;
// when its time is up it sends SIGTERM, then SIGCONT.
TEST_F(ConsoleTest, ScriptUnderTimeoutEndsWithoutTouchingTheTerminal)
{
    ASSERT_TRUE(Start(ScriptOptions("timeout 1 \"$KOB\" /s; exit $?")));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 124) << Describe(st) << ", expected timeout's 124";
    EXPECT_EQ(run->output.find('\x1b'), std::string::npos) << "escape sequences written";
    EXPECT_NE(run->output.find(kLastLine), std::string::npos) << run->output;
    ExpectTermiosAsFound();
}

TEST_F(ConsoleTest, StartedInTheBackgroundRunsOnceInTheForeground)
{
    ASSERT_TRUE(Start(Options(Job::kBackground)));
    ASSERT_TRUE(run->WaitStopped()) << "did not stop to wait for the foreground";
    run->Pump(0);  // stopped: all it wrote is in the buffer already
    EXPECT_EQ(run->output.find('\x1b'), std::string::npos) << "escape sequences written";
    ASSERT_TRUE(run->Foreground());
    ASSERT_TRUE(WaitMenu(0));
    MoveOneByOne();
    QuitFromMenu();
}

// ================================================================ ended by a signal

struct SignalEndCase {
    const char* name;
    int signal;
    bool exits;    // through the way out with 128 + signal; else killed by the signal again
    bool stopped;  // it comes while stopped (SIGSTOP) with the shell in the foreground, and
                   // SIGCONT follows: the way out must not stop on the background's SIGTTOU
};

void PrintTo(const SignalEndCase& c, std::ostream* os) { *os << c.name; }

class SignalEndTest : public ConsoleTest, public testing::WithParamInterface<SignalEndCase> {};

INSTANTIATE_TEST_SUITE_P(Ways, SignalEndTest,
                         testing::Values(SignalEndCase{"Sigquit", SIGQUIT, true, false},
                                         SignalEndCase{"Sigsegv", SIGSEGV, false, false},
                                         SignalEndCase{"Sigabrt", SIGABRT, false, false},
                                         SignalEndCase{"SigtermWhileStopped", SIGTERM, true, true},
                                         SignalEndCase{"SigsegvWhileStopped", SIGSEGV, false,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every other signal whose default ends the process: the quit ones through the way out, the
// core-dumping ones (a breakpoint, a refused system call, the CPU and file size limits)
// through the crash path.
INSTANTIATE_TEST_SUITE_P(Uncaught, SignalEndTest,
                         testing::Values(SignalEndCase{"Sigusr1", SIGUSR1, true, false},
                                         SignalEndCase{"Sigusr2", SIGUSR2, true, false},
                                         SignalEndCase{"Sigalrm", SIGALRM, true, false},
                                         SignalEndCase{"Sigvtalrm", SIGVTALRM, true, false},
                                         SignalEndCase{"Sigprof", SIGPROF, true, false},
                                         SignalEndCase{"Sigio", SIGIO, true, false},
                                         SignalEndCase{"Sigpwr", SIGPWR, true, false},
                                         SignalEndCase{"Sigstkflt", SIGSTKFLT, true, false},
                                         SignalEndCase{"Sigrtmin", SIGRTMIN, true, false},
                                         SignalEndCase{"Sigrtmax", SIGRTMAX, true, false},
                                         SignalEndCase{"Sigtrap", SIGTRAP, false, false},
                                         SignalEndCase{"Sigsys", SIGSYS, false, false},
                                         SignalEndCase{"Sigxcpu", SIGXCPU, false, false},
                                         SignalEndCase{"Sigxfsz", SIGXFSZ, false, false},
                                         SignalEndCase{"Sigusr1WhileStopped", SIGUSR1, true, true},
                                         SignalEndCase{"SigxcpuWhileStopped", SIGXCPU, false,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SignalEndTest, GivesTheTerminalBack)
{
    const SignalEndCase& c = GetParam();
    RunOptions o = Options(Job::kForeground);
    // Under AddressSanitizer its own SIGSEGV handler would report and exit 1 before ours runs.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=1:handle_segv=0");
    ASSERT_TRUE(StartMenu(o));
    if (c.stopped) {
        ASSERT_TRUE(run->Signal(SIGSTOP));
        ASSERT_TRUE(run->WaitStopped());
        ASSERT_TRUE(run->ShellTakesTerminal());
        run->Pump(20);
    }
    ASSERT_TRUE(run->Signal(c.signal));
    if (c.stopped) {
        ASSERT_TRUE(run->Signal(SIGCONT));
    }
    ExitStatus st = run->WaitExit(kLimitMs);
    if (c.exits)
        EXPECT_TRUE(st.exited && st.code == 128 + c.signal) << Describe(st);
    else
        EXPECT_TRUE(!st.exited && !st.timed_out && st.signal == c.signal) << Describe(st);
    ExpectTermiosAsFound();
    EXPECT_EQ(LastModeSet(run->output, "1049"), 'l');
    EXPECT_EQ(LastModeSet(run->output, "25"), 'h') << "cursor left hidden";
    EXPECT_EQ(LastModeSet(run->output, "7"), 'h') << "autowrap left off";
    EXPECT_EQ(LastModeSet(run->output, "1000"), 'l') << "mouse reporting left on";
    EXPECT_EQ(LastModeSet(run->output, "1006"), 'l');
    EXPECT_FALSE(run->screen.AltScreen());
}

// ================================================================ terminals

struct SmallCase {
    int rows, cols;
};

class SmallTerminalTest : public ConsoleTest, public testing::WithParamInterface<SmallCase> {};

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminalTest,
                         testing::Values(SmallCase{20, 60}, SmallCase{10, 24}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

// All the words on the screen, one space between each.
std::string Words(const VtScreen& s)
{
    std::string out;
    for (int row = 0; row < s.Rows(); row++) {
        char last = ' ';
        for (char ch : s.RowText(row) + " ") {
            if (ch != ' ' || last != ' ')
                out += ch;
            last = ch;
        }
    }
    return out;
}

// The notice is in the screen's light grey on black on every cell, whatever the terminal's
// own colours, and says the size needed and the size there is; the menu comes once it fits.
TEST_P(SmallTerminalTest, SaysTheSizesUntilItFits)
{
    auto [rows, cols] = GetParam();
    RunOptions o = Options();
    o.rows = rows;
    o.cols = cols;
    ASSERT_TRUE(Start(o));
    std::string have = std::to_string(cols) + "x" + std::to_string(rows);
    ASSERT_TRUE(run->WaitFor(
        [&](const VtScreen& s) {
            std::string words = Words(s);
            return words.find("at least 80x25") != std::string::npos &&
                   words.find("this one is " + have) != std::string::npos;
        },
        kLimitMs))
        << Words(run->screen);
    for (int row = 0; row < rows; row++)
        for (int col = 0; col < cols; col++) {
            VtCell cell = run->screen.Cell(row, col);
            SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
            ASSERT_FALSE(cell.bg_default);
            ASSERT_TRUE(Near(cell.bg, 0, 0, 0, 0));
            if (cell.ch != U' ') {
                ASSERT_FALSE(cell.fg_default);
                ASSERT_TRUE(Near(cell.fg, 170, 170, 170, 4));
            }
        }
    ASSERT_TRUE(run->Resize(25, 80));
    ASSERT_TRUE(WaitMenu(0));
    QuitFromMenu();
}

TEST_F(ConsoleTest, TerminalThatNeverAnswersStillGetsTheMenu)
{
    RunOptions o = Options();
    o.replies = Replies::kNone;
    ASSERT_TRUE(StartMenu(o));
    MoveOneByOne();
    QuitFromMenu();
}

struct ColourCase {
    const char* name;
    std::string readback;  // the terminal's answer to reading back the 24-bit background
    bool truecolor;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourReplyTest : public ConsoleTest, public testing::WithParamInterface<ColourCase> {};

INSTANTIATE_TEST_SUITE_P(
    Forms, ColourReplyTest,
    testing::Values(ColourCase{"XtermEmptyColourSpace", "\x1bP1$r48:2::1:2:3m\x1b\\", true},
                    ColourCase{"Colons", "\x1bP1$r0;48:2:1:2:3m\x1b\\", true},
                    ColourCase{"Semicolons", "\x1bP1$r0;48;2;1;2;3m\x1b\\", true},
                    ColourCase{"RoundedTo256", "\x1bP1$r0;48;5;16m\x1b\\", false},
                    ColourCase{"Refused", "\x1bP0$r\x1b\\", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without COLORTERM, the answer alone decides between 24-bit colour and the 256 colours: the
// first frame's clear is "48;2;0;0;0" in one and "48;5;16" in the other. (No component of a
// 24-bit colour here is ever 5, so "48;5;" is only ever the 256-colour form.)
TEST_P(ColourReplyTest, ChoosesTheColourDepth)
{
    const ColourCase& c = GetParam();
    RunOptions o = Options();
    o.env = {"COLORTERM"};
    o.replies = Replies::kScripted;
    o.scripted = Replace(XtermReplies(), "\x1bP$qm\x1b\\", c.readback);
    ASSERT_TRUE(StartMenu(o));
    QuitFromMenu();
    const std::string& out = run->output;
    EXPECT_EQ(out.find("\x1b[0;48;2;0;0;0m") != std::string::npos, c.truecolor);
    EXPECT_EQ(out.find("48;5;") != std::string::npos, !c.truecolor);
}

// ================================================================ keys

// 500 keys pasted at once, twice what the key queue holds: none is lost.
TEST_F(ConsoleTest, BurstOfKeysEndsWhereTheKeysSay)
{
    ASSERT_TRUE(StartMenu(Options()));
    ASSERT_TRUE(run->Write(Repeat(kDown, 300) + Repeat(kUp, 190) + Repeat(kDown, 10)));
    ASSERT_TRUE(WaitMenu(10));
    QuitFromMenu();
}

// In a terminal larger than the screen, a click counts on the centred screen's own cells: one
// on a label picks its entry, one in the margin nothing; the wheel moves the highlight; a
// second click on the highlighted last entry ends the run. Mouse reporting is on meanwhile.
TEST_F(ConsoleTest, ClicksAndTheWheelOnTheCentredScreen)
{
    RunOptions o = Options();
    o.rows = 30;
    o.cols = 100;
    ASSERT_TRUE(Start(o));
    const int row0 = 2, col0 = 10;  // the screen's top left cell, 0-based
    ASSERT_TRUE(WaitMenu(0, row0, col0));
    EXPECT_EQ(LastModeSet(run->output, "1000"), 'h');
    EXPECT_EQ(LastModeSet(run->output, "1006"), 'h');
    auto click = [&](int col, int row) {  // the screen's column and row, 1-based
        std::string at = std::to_string(col0 + col) + ";" + std::to_string(row0 + row);
        return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
    };
    ASSERT_TRUE(run->Write(click(50, 9)));
    ASSERT_TRUE(WaitMenu(4, row0, col0)) << "a click on entry 4";
    // Where entry 7's label would be with the screen at the terminal's corner: the margin.
    ASSERT_TRUE(run->Write("\x1b[<0;95;10M\x1b[<0;95;10m\x1b[<65;95;10M"));
    ASSERT_TRUE(WaitMenu(5, row0, col0)) << "the wheel after a click in the margin";
    ASSERT_TRUE(run->Write(click(79, 18)));
    ASSERT_TRUE(WaitMenu(13, row0, col0));
    ASSERT_TRUE(run->Write(click(50, 18)));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    ExpectTermiosAsFound();
}

// A command typed while the quit fades stays unread, for the shell to run.
TEST_F(ConsoleTest, LineTypedDuringTheQuitIsLeftForTheShell)
{
    auto full_cyan = [](const VtScreen& s) {
        return s.Cell(kMenuRow, kMenuCol).bg == Rgb{0, 166, 166};
    };
    ASSERT_TRUE(StartMenu(Options()));
    ASSERT_TRUE(run->WaitFor(full_cyan, kLimitMs)) << "the menu never faded in all the way";
    ASSERT_TRUE(run->Write("\x1b"));
    ASSERT_TRUE(run->WaitFor([&](const VtScreen& s) { return !full_cyan(s); }, kLimitMs))
        << "the quit's fade never began";
    const std::string line = "ls -l\r";
    ASSERT_TRUE(run->Write(line));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    EXPECT_EQ(run->UnreadInput(), line);
}

// ================================================================ the start-up lines

struct RowsCase {
    int rows, cols;
    int blank_lines;  // printed by the shell before the program starts
};

class StartUpRowsTest : public ConsoleTest, public testing::WithParamInterface<RowsCase> {};

INSTANTIATE_TEST_SUITE_P(Cursors, StartUpRowsTest,
                         testing::Values(RowsCase{25, 80, 10}, RowsCase{30, 100, 10},
                                         RowsCase{25, 80, 30}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows) + "After" +
                                    std::to_string(info.param.blank_lines) + "Lines";
                         });

// The taken screen starts out with the start-up lines where the shell printed them, ending on
// the cursor's row, and nowhere else.
TEST_P(StartUpRowsTest, StayOnTheRowsTheShellPrintedThemOn)
{
    auto [rows, cols, blank_lines] = GetParam();
    ASSERT_TRUE(Start(ScriptOptions("printf '" + Repeat("\\n", blank_lines) + "'; exec \"$KOB\" /s",
                                    rows, cols)));
    int last = std::min(blank_lines + 4, rows - 1), first = last - 4;
    auto only_on = [](const VtScreen& s, const char* text, int row) {
        for (int r = 0; r < s.Rows(); r++)
            if ((s.RowText(r).find(text) != std::string::npos) != (r == row))
                return false;
        return true;
    };
    EXPECT_TRUE(run->WaitFor(
        [&](const VtScreen& s) {
            return s.AltScreen() && only_on(s, kFirstLine, first) && only_on(s, kLastLine, last);
        },
        kLimitMs))
        << "row " << first << ": " << run->screen.RowText(first) << "\nrow " << last << ": "
        << run->screen.RowText(last);
    ASSERT_TRUE(WaitMenu(0, (rows - 25) / 2, (cols - 80) / 2));
    QuitFromMenu();
}

// ================================================================ giving the terminal back

struct RestoreCase {
    const char* name;
    Replies replies;
    std::vector<ScriptedReply> scripted;
    char altscroll, autowrap, cursor;  // the mode each is left in: 'h' set, 'l' reset
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreTest : public ConsoleTest, public testing::WithParamInterface<RestoreCase> {};

// A terminal like VTE: alternate scroll on by default, synchronized output known, no colour
// read-back.
std::vector<ScriptedReply> AlternateScrollOnReplies()
{
    return {{"\x1b[?2026$p", "\x1b[?2026;2$y"},
            {"\x1b[?7$p", "\x1b[?7;1$y"},
            {"\x1b[?25$p", "\x1b[?25;1$y"},
            {"\x1b[?1007$p", "\x1b[?1007;1$y"},
            {"\x1b[c", "\x1b[?65;1;9c"}};
}

std::vector<ScriptedReply> AutowrapAndCursorOffReplies()
{
    return Replace(Replace(XtermReplies(), "\x1b[?7$p", "\x1b[?7;2$y"), "\x1b[?25$p",
                   "\x1b[?25;2$y");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RestoreTest,
    testing::Values(RestoreCase{"Libvterm", Replies::kVterm, {}, 'l', 'h', 'h'},
                    RestoreCase{"Xterm", Replies::kScripted, XtermReplies(), 'l', 'h', 'h'},
                    RestoreCase{"AlternateScrollOn", Replies::kScripted, AlternateScrollOnReplies(),
                                'h', 'h', 'h'},
                    RestoreCase{"AutowrapAndCursorOff", Replies::kScripted,
                                AutowrapAndCursorOffReplies(), 'l', 'l', 'l'},
                    RestoreCase{"NeverAnswers", Replies::kNone, {}, 'l', 'h', 'h'}),
    [](const auto& info) { return std::string(info.param.name); });

// What the program wrote up to leaving the alternate screen, shown on a terminal of its own:
// the screen it puts back before leaving (the start-up lines, the cursor after them, at full
// brightness), and every mode it changed set as the terminal said it found it. The test
// terminal's own restore on leaving the alternate screen does not count.
TEST_P(RestoreTest, PutsBackWhatItFound)
{
    const RestoreCase& c = GetParam();
    RunOptions o = Options();
    o.replies = c.replies;
    o.scripted = c.scripted;
    ASSERT_TRUE(StartMenu(o));
    QuitFromMenu();

    size_t leave = run->output.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos) << "alternate screen never left";
    std::string written = run->output.substr(0, leave);
    VtScreen own(25, 80);
    own.Feed(written);
    EXPECT_TRUE(own.AltScreen());
    EXPECT_EQ(own.Text(0, 0, 22), kFirstLine);
    EXPECT_EQ(own.Text(4, 0, 25), kLastLine);
    EXPECT_TRUE(Near(own.Cell(0, 0).fg, 170, 170, 170, 8)) << "not faded back in";
    EXPECT_EQ(own.Cursor(), (VtPos{4, 25}));
    EXPECT_EQ(own.CursorVisible(), c.cursor == 'h');

    EXPECT_EQ(LastModeSet(written, "1007"), c.altscroll);
    EXPECT_EQ(LastModeSet(written, "7"), c.autowrap);
    EXPECT_EQ(LastModeSet(written, "25"), c.cursor);
    EXPECT_EQ(LastModeSet(written, "1000"), 'l') << "mouse reporting left on";
    EXPECT_EQ(LastModeSet(written, "1006"), 'l');
    EXPECT_NE(written.rfind("\x1b[?2026l\x1b[0m"), std::string::npos)
        << "no restore before leaving";
    // The shape is never changed, so the reader's own is left alone.
    EXPECT_FALSE(std::regex_search(run->output, std::regex("\x1b\\[[0-9;]* q")))
        << "cursor shape set";
}

}  // namespace
}  // namespace kob
