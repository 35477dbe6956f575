// Runs a program in a new pseudo-terminal and reads its output through a VtScreen, so a test
// can type keys, resize, signal and watch the screen, then check the terminal was given back.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/vtscreen.h"

namespace kob {

// Who answers the program's queries to its terminal.
enum class Replies {
    kVterm,     // libvterm, as the test terminal it is
    kScripted,  // the test, with RunOptions::scripted only
    kNone,      // nobody: a terminal that ignores every query
};

// Where the program runs in the pseudo-terminal's session.
enum class Job {
    kSessionLeader,  // it leads the session itself, with no shell around it
    // A job in a process group of its own under a small job-control shell that leads the
    // session (see PtyRun::ShellTakesTerminal and Foreground), in the foreground or, as
    // "kob003 &" starts it, in the background.
    kForeground,
    kBackground,
};

// A query and the bytes a terminal answers to it.
using ScriptedReply = std::pair<std::string, std::string>;

// What xterm answers to the program's start-up queries: the 24-bit colour read back with an
// empty colour space field, no synchronized output, autowrap and the cursor on, alternate
// scroll off.
std::vector<ScriptedReply> XtermReplies();

struct RunOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;                // empty: the test's own
    int rows = 25, cols = 80;       // pseudo-terminal size (RunNoTty ignores them)
    // Added to the test's environment after TERM=xterm-256color and COLORTERM=truecolor, so an
    // entry overrides them. "NAME=value" sets, a bare "NAME" removes.
    std::vector<std::string> env;
    Replies replies = Replies::kVterm;
    // With Replies::kScripted: each query is answered, every time it is sent, with its reply. A
    // cursor position request ("\x1b[6n") is always answered, from the test terminal's cursor.
    std::vector<ScriptedReply> scripted;
    Job job = Job::kSessionLeader;
};

struct ExitStatus {
    bool timed_out = false;  // the time limit passed and the child was killed (SIGKILL)
    bool exited = false;     // ended through exit(): code is valid
    int code = -1;
    int signal = 0;  // killed by this signal when !exited
};

// One child in one pseudo-terminal. The parent keeps the slave end open, so reading the
// master never fails with EIO once the child is gone and the termios stays readable.
struct PtyRun {
    explicit PtyRun(const RunOptions& options);  // spawns; Started() says whether it worked
    ~PtyRun();                                   // kills (by pid) and reaps a child still running
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool Started() const { return pid > 0; }

    // Reads whatever output arrives within timeout_ms (0: only what is there now) into screen and
    // output, and answers the program's queries with vterm's replies.
    void Pump(int timeout_ms);
    // Pumps until done(screen) holds (true) or timeout_ms passes (false). Checked before waiting.
    bool WaitFor(const std::function<bool(const VtScreen&)>& done, int timeout_ms = 10000);
    // Waits until the raw output contains text.
    bool WaitForOutput(std::string_view text, int timeout_ms = 10000);

    bool Write(std::string_view bytes);  // keys to the program
    bool Resize(int rows, int cols);     // TIOCSWINSZ: the child gets SIGWINCH
    bool Signal(int sig);                // kill(pid, sig)
    // Pumps output until the child ends; past timeout_ms it is killed by pid. Later calls return
    // the same status.
    ExitStatus WaitExit(int timeout_ms = 10000);
    // The same for a terminal that has stopped reading: nothing is read until the child (a
    // Job::kSessionLeader) has ended, then all it left is.
    ExitStatus WaitExitUnread(int timeout_ms = 10000);

    termios TermiosNow() const;  // tcgetattr on the kept slave fd
    // Pumps output until the program is stopped (job control), or timeout_ms passes (false).
    bool WaitStopped(int timeout_ms = 10000);
    // What the shell around a Job does (false for Job::kSessionLeader): take the terminal's
    // foreground for itself, as a shell does when its job stops; "fg": give the foreground to
    // the job's group and continue it.
    bool ShellTakesTerminal();
    bool Foreground();
    // A terminal that has stopped reading, with the kernel's buffer of output for it full to
    // the last byte: filled with spaces through the kept slave fd until it takes no more.
    // Returns how many bytes went in. Nothing is read meanwhile.
    size_t FillOutputBuffer();
    // Bytes typed on the terminal that nobody has read, read off the kept slave fd.
    std::string UnreadInput();

    VtScreen screen;
    std::string output;        // every byte the program wrote, in order
    termios termios_before{};  // the pty's settings before the program started
    pid_t pid = -1;            // the program
    pid_t shell = -1;          // the shell around a Job, -1 without one
    int master = -1;
    int slave = -1;
    bool reaped = false;
    ExitStatus status;

private:
    void StartJob(const RunOptions& options, char** argv, char** envp);
    void Answer();  // the scripted replies to the queries in the new output
    bool TellShell(char command);

    Replies replies;
    std::vector<ScriptedReply> scripted;
    std::vector<size_t> next_query_pos;  // per scripted query, then "\x1b[6n": where to look next
    int shell_commands = -1;             // to the shell: one byte a command
    int shell_report = -1;               // from the shell: the job's pid, then its wait status
};

// In a child about to exec the program: the test process may block or ignore signals (gtest,
// CTest), and the program must start clean; a child killed by a fatal signal leaves no core.
void ResetSignals();

// 'h' or 'l': which of CSI ? mode h / CSI ? mode l the program sent last in out; 0 for neither.
char LastModeSet(const std::string& out, const std::string& mode);

// True when the two settings agree on c_iflag, c_oflag, c_cflag, c_lflag and c_cc.
bool SameTermios(const termios& a, const termios& b);
// Names the fields where a and b differ, for failure messages ("" when SameTermios).
std::string TermiosDiff(const termios& a, const termios& b);

struct NoTtyResult {
    ExitStatus status;
    std::string out, err;
};

// Runs a program with no terminal at all: a new session (no controlling terminal), stdin from
// /dev/null, stdout and stderr to pipes. Killed by pid past timeout_ms.
NoTtyResult RunNoTty(const RunOptions& options, int timeout_ms = 10000);

}  // namespace kob
