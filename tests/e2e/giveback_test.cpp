// Giving the terminal back in the hard cases: a terminal that stops reading at the quit,
// answers to the start-up queries that come after the quit began, a crash's own message, a
// signal that must not end the run, and an Escape typed straight after Alt+Shift+P.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "content/content.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

namespace kob {
namespace {

constexpr int kLimitMs = 10000;  // a hang limit only

RunOptions Options()
{
    RunOptions o;
    o.argv = {KOB_BINARY, "/s"};  // music off: no sound device needed
    o.cwd = KOB_BUILD_DIR;
    return o;
}

// The first entry highlighted in full cyan: the menu has faded in all the way.
bool MenuShown(const VtScreen& s)
{
    return s.AltScreen() && s.Text(kMenuRow, kMenuCol, LABEL_WIDTH) == LABELS[0] &&
           s.Cell(kMenuRow, kMenuCol).bg == Rgb{0, 166, 166};
}

// What was written after the alternate screen was left for the last time.
std::string AfterLeaving(const std::string& out)
{
    size_t leave = out.rfind("\x1b[?1049l");
    return leave == std::string::npos ? "" : out.substr(leave);
}

class GiveBackTest : public testing::Test {
protected:
    testing::AssertionResult StartMenu(const RunOptions& options)
    {
        run = std::make_unique<PtyRun>(options);
        if (!run->Started())
            return testing::AssertionFailure() << "could not start " << options.argv[0];
        if (!run->WaitFor(MenuShown, kLimitMs))
            return testing::AssertionFailure() << "menu not seen";
        return testing::AssertionSuccess();
    }

    // The quit's fade has begun: from here on the keys are held for the shell.
    testing::AssertionResult QuitBegun()
    {
        if (!run->Write("\x1b"))
            return testing::AssertionFailure() << "could not type Escape";
        if (!run->WaitFor([](const VtScreen& s) { return !MenuShown(s); }, kLimitMs))
            return testing::AssertionFailure() << "the quit's fade never began";
        return testing::AssertionSuccess();
    }

    void ExpectGivenBack()
    {
        EXPECT_TRUE(SameTermios(run->termios_before, run->TermiosNow()))
            << "termios differs in" << TermiosDiff(run->termios_before, run->TermiosNow());
        EXPECT_EQ(LastModeSet(run->output, "1049"), 'l') << "alternate screen not left";
        EXPECT_EQ(LastModeSet(run->output, "25"), 'h') << "cursor left hidden";
        EXPECT_EQ(LastModeSet(run->output, "7"), 'h') << "autowrap left off";
        EXPECT_EQ(LastModeSet(run->output, "2026"), 'l') << "synchronized update left open";
    }

    std::unique_ptr<PtyRun> run;
};

// The terminal stops reading with its buffer full, and the quit's frames cannot go out; nor,
// for more than the way out's wait, can anything else. What was not sent of the frames goes,
// but the restore arrives whole once the terminal reads again.
TEST_F(GiveBackTest, RestoreArrivesWholeAfterOutputStalledAtTheQuit)
{
    ASSERT_TRUE(StartMenu(Options()));
    ASSERT_GT(run->FillOutputBuffer(), 0u);
    ASSERT_TRUE(run->Write("\x1b"));
    ExitStatus st = run->WaitExitUnread(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    ExpectGivenBack();
    EXPECT_NE(run->output.rfind("\x1b[?2026l\x1b[0m"), std::string::npos) << "no restore";
    EXPECT_FALSE(run->screen.AltScreen());
    EXPECT_TRUE(run->screen.CursorVisible());
}

// Over a slow link the answers to the start-up queries come after the quit has begun; the line
// typed after them is the shell's, the answers are not. They still count: the terminal says
// it had autowrap and the cursor off, and the restore leaves them so.
TEST_F(GiveBackTest, LateAnswersAreReadButWhatFollowsIsLeftForTheShell)
{
    RunOptions o = Options();
    o.replies = Replies::kNone;
    ASSERT_TRUE(StartMenu(o));
    ASSERT_TRUE(QuitBegun());
    const std::string answers =
        "\x1bP1$r0;48:2:1:2:3m\x1b\\\x1b[?2026;0$y\x1b[?7;2$y\x1b[?25;2$y\x1b[?1007;2$y"
        "\x1b[5;26R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    const std::string line = "ls -l\r";
    ASSERT_TRUE(run->Write(answers + line));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    EXPECT_EQ(run->UnreadInput(), line);
    size_t leave = run->output.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    std::string written = run->output.substr(0, leave);
    EXPECT_EQ(LastModeSet(written, "7"), 'l');
    EXPECT_EQ(LastModeSet(written, "25"), 'l');
}

// Alt+Shift+P, then Escape within the Escape wait: the Escape still quits.
TEST_F(GiveBackTest, EscapeStraightAfterAltShiftPQuits)
{
    ASSERT_TRUE(StartMenu(Options()));
    ASSERT_TRUE(run->Write("\x1bP\x1b"));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    ExpectGivenBack();
}

// A write into a pipe nobody reads must not end the issue: SIGPIPE changes nothing.
TEST_F(GiveBackTest, SigpipeLeavesTheRunGoing)
{
    ASSERT_TRUE(StartMenu(Options()));
    ASSERT_TRUE(run->Signal(SIGPIPE));
    ASSERT_TRUE(run->Write("\x1b[B"));
    EXPECT_TRUE(run->WaitFor(
        [](const VtScreen& s) {
            return s.Cell(kMenuRow + 1, kMenuCol).bg == Rgb{0, 166, 166};
        },
        kLimitMs))
        << "the menu stopped answering";
    ASSERT_TRUE(run->Write("\x1b"));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(st.exited && st.code == 0) << Describe(st);
    ExpectGivenBack();
}

// What a library wrote on standard error while the screen was taken (here put into the file
// that catches it, as glibc writes "double free detected" before it aborts) is shown on the
// normal screen after a crash.
TEST_F(GiveBackTest, CrashShowsWhatStandardErrorCaught)
{
    RunOptions o = Options();
    o.env.push_back("ASAN_OPTIONS=detect_leaks=1:handle_segv=0");
    ASSERT_TRUE(StartMenu(o));
    const std::string message = "free(): a message caught on standard error\n";
    std::string caught = "/proc/" + std::to_string(run->pid) + "/fd/2";
    int fd = open(caught.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << caught;
    ASSERT_EQ(write(fd, message.data(), message.size()), ssize_t(message.size()));
    close(fd);
    ASSERT_TRUE(run->Signal(SIGABRT));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_TRUE(!st.exited && st.signal == SIGABRT) << Describe(st);
    ExpectGivenBack();
    EXPECT_NE(AfterLeaving(run->output).find("free(): a message caught"), std::string::npos)
        << "not shown after the restore";
}

// A breakpoint in one of its threads, raised by the kernel (returning from the handler would
// go on past it): the crash path gives the terminal back and ends the process by the signal.
TEST_F(GiveBackTest, BreakpointTheKernelRaisesEndsItThroughTheCrashPath)
{
    std::string when = testing::TempDir() + "kob003-breakpoint-" + std::to_string(getpid());
    unlink(when.c_str());
    RunOptions o = Options();
    o.env = {std::string("LD_PRELOAD=") + KOB_BREAKPOINT_PRELOAD,
             "KOB_TEST_BREAKPOINT_WHEN=" + when, "ASAN_OPTIONS=verify_asan_link_order=0"};
    ASSERT_TRUE(StartMenu(o));
    int fd = open(when.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << when;
    close(fd);
    ExitStatus st = run->WaitExit(kLimitMs);
    unlink(when.c_str());
    EXPECT_TRUE(!st.exited && !st.timed_out && st.signal == SIGTRAP) << Describe(st);
    ExpectGivenBack();
}

// Under AddressSanitizer, with its own SIGSEGV handler in place, its report of the crash comes
// after the terminal is given back, on the normal screen.
TEST_F(GiveBackTest, SanitizerReportOfACrashIsShown)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "not an AddressSanitizer build";
#endif
    RunOptions o = Options();
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    ASSERT_TRUE(StartMenu(o));
    ASSERT_TRUE(run->Signal(SIGSEGV));
    ExitStatus st = run->WaitExit(kLimitMs);
    EXPECT_FALSE(st.timed_out) << Describe(st);
    ExpectGivenBack();
    EXPECT_NE(AfterLeaving(run->output).find("ERROR: AddressSanitizer"), std::string::npos)
        << "no report after the restore";
}

}  // namespace
}  // namespace kob
