#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kob {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void SetEnv(std::vector<std::string>& env, const std::string& entry)
{
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(env, [&](const std::string& e) {
        return e.compare(0, name.size(), name) == 0 && e.size() > name.size() &&
               e[name.size()] == '=';
    });
    if (entry.find('=') != std::string::npos)
        env.push_back(entry);
}

std::vector<std::string> BuildEnv(const RunOptions& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    SetEnv(env, "TERM=xterm-256color");
    SetEnv(env, "COLORTERM=truecolor");
    for (const std::string& entry : options.env)
        SetEnv(env, entry);
    return env;
}

// execve wants NULL-terminated arrays of char*; built before fork so the child only execs.
std::vector<char*> CStrings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void ExecChild(const std::string& cwd, char** argv, char** envp)
{
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        perror("chdir");
        _exit(127);
    }
    execve(argv[0], argv, envp);
    perror("execve");
    _exit(127);
}

ExitStatus FromWaitStatus(int st)
{
    ExitStatus s;
    if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        s.signal = WTERMSIG(st);
    }
    return s;
}

// Kills the child by pid and reaps it.
ExitStatus KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ExitStatus s = FromWaitStatus(st);
    s.timed_out = true;
    return s;
}

// Reads what fd has now (non-blocking fd) into out; false at end of file or on error.
bool ReadSome(int fd, std::string& out)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The small job-control shell that leads the session when the program runs as a job: it puts
// the job in a process group of its own (in the foreground or not), moves the terminal's
// foreground on command as "fg" and a stopped job do, and reports the job's pid, then its
// wait status. SIGTTOU is ignored, as shells do, so it can move the foreground from the
// background.
[[noreturn]] void RunJobShell(const RunOptions& options, int slave, int commands, int report,
                              char** argv, char** envp)
{
    ResetSignals();
    if (login_tty(dup(slave)) != 0)
        _exit(127);
    signal(SIGTTOU, SIG_IGN);
    bool foreground = options.job == Job::kForeground;
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (foreground)
            tcsetpgrp(0, getpid());
        ResetSignals();
        ExecChild(options.cwd, argv, envp);
    }
    // Both sides set the group and the foreground, so neither order of running races.
    setpgid(job, job);
    if (foreground)
        tcsetpgrp(0, job);
    if (write(report, &job, sizeof job) != sizeof job)
        _exit(127);
    for (;;) {
        pollfd p{commands, POLLIN, 0};
        poll(&p, commands >= 0 ? 1 : 0, 10);
        char command = 0;
        if (commands >= 0 && p.revents != 0 && read(commands, &command, 1) != 1) {
            close(commands);  // the test is gone: only the job's end is left to wait for
            commands = -1;
        }
        if (command == 'f') {
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
        } else if (command == 's') {
            tcsetpgrp(0, getpgrp());
        }
        int st = 0;
        if (waitpid(job, &st, WNOHANG) == job) {
            ssize_t ignored = write(report, &st, sizeof st);
            (void)ignored;
            _exit(0);
        }
    }
}

// "ESC [ row ; col R" for a 0-based position.
std::string CursorReport(VtPos pos)
{
    return "\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "R";
}

const std::string kCursorQuery = "\x1b[6n";

}  // namespace

void ResetSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            signal(sig, SIG_DFL);
    // A child the tests kill with a fatal signal leaves no core file in the build directory.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

std::vector<ScriptedReply> XtermReplies()
{
    return {
        {"\x1bP$qm\x1b\\", "\x1bP1$r48:2::1:2:3m\x1b\\"},
        {"\x1b[?2026$p", "\x1b[?2026;0$y"},
        {"\x1b[?7$p", "\x1b[?7;1$y"},
        {"\x1b[?25$p", "\x1b[?25;1$y"},
        {"\x1b[?1007$p", "\x1b[?1007;2$y"},
        {"\x1b[c", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    };
}

PtyRun::PtyRun(const RunOptions& options)
    : screen(options.rows, options.cols),
      replies(options.replies),
      scripted(options.scripted),
      next_query_pos(options.scripted.size() + 1, 0)
{
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (options.argv.empty() || openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return;
    tcgetattr(slave, &termios_before);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master);

    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = BuildEnv(options);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);
    if (options.job != Job::kSessionLeader) {
        StartJob(options, argv.data(), envp.data());
        return;
    }
    pid = fork();
    if (pid == 0) {
        ResetSignals();
        // New session with the slave as controlling terminal and as fds 0, 1, 2.
        if (login_tty(dup(slave)) != 0)
            _exit(127);
        ExecChild(options.cwd, argv.data(), envp.data());
    }
}

void PtyRun::StartJob(const RunOptions& options, char** argv, char** envp)
{
    int commands[2], report[2];
    if (pipe2(commands, O_CLOEXEC) != 0)
        return;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        return;
    }
    shell = fork();
    if (shell == 0) {
        close(master);
        close(commands[1]);
        close(report[0]);
        RunJobShell(options, slave, commands[0], report[1], argv, envp);
    }
    close(commands[0]);
    close(report[1]);
    shell_commands = commands[1];
    shell_report = report[0];
    pid_t job = -1;
    if (shell > 0 && read(shell_report, &job, sizeof job) == sizeof job)
        pid = job;
    SetNonBlocking(shell_report);
}

PtyRun::~PtyRun()
{
    if (shell > 0) {
        if (pid > 0 && !reaped)
            kill(pid, SIGKILL);
        KillAndReap(shell);
    } else if (pid > 0 && !reaped) {
        KillAndReap(pid);
    }
    for (int fd : {master, slave, shell_commands, shell_report})
        if (fd >= 0)
            close(fd);
}

void PtyRun::Pump(int timeout_ms)
{
    if (master < 0)
        return;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return;
    std::string chunk;
    ReadSome(master, chunk);
    output += chunk;
    screen.Feed(chunk);
    std::string vterm_replies = screen.TakeReplies();
    if (replies == Replies::kVterm && !vterm_replies.empty())
        Write(vterm_replies);
    if (replies == Replies::kScripted)
        Answer();
}

// Every query is looked for once at each position of the output, in the order the program
// sent them, however the output was split between reads.
void PtyRun::Answer()
{
    std::vector<std::pair<size_t, std::string>> found;
    for (size_t q = 0; q < next_query_pos.size(); ++q) {
        const std::string& query = q < scripted.size() ? scripted[q].first : kCursorQuery;
        for (size_t at = output.find(query, next_query_pos[q]); at != std::string::npos;
             at = output.find(query, at + 1))
            found.emplace_back(
                at, q < scripted.size() ? scripted[q].second : CursorReport(screen.Cursor()));
        if (output.size() >= query.size())
            next_query_pos[q] = std::max(next_query_pos[q], output.size() - query.size() + 1);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& reply : found)
        Write(reply.second);
}

bool PtyRun::WaitFor(const std::function<bool(const VtScreen&)>& done, int timeout_ms)
{
    auto deadline = DeadlineIn(timeout_ms);
    Pump(0);
    while (!done(screen)) {
        if (MsLeft(deadline) == 0)
            return false;
        Pump(std::min(MsLeft(deadline), 50));
    }
    return true;
}

bool PtyRun::WaitForOutput(std::string_view text, int timeout_ms)
{
    return WaitFor([&](const VtScreen&) { return output.find(text) != std::string::npos; },
                   timeout_ms);
}

bool PtyRun::Write(std::string_view bytes)
{
    if (master < 0)
        return false;
    auto deadline = DeadlineIn(5000);
    while (!bytes.empty()) {
        ssize_t n = write(master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if ((n < 0 && errno != EAGAIN) || MsLeft(deadline) == 0)
            return false;
        // The input queue is full: keep reading so a child blocked on output can go on.
        std::string chunk;
        ReadSome(master, chunk);
        output += chunk;
        screen.Feed(chunk);
        pollfd p{master, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return true;
}

bool PtyRun::Resize(int rows, int cols)
{
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master, TIOCSWINSZ, &ws) != 0)
        return false;
    screen.Resize(rows, cols);
    return true;
}

bool PtyRun::Signal(int sig) { return pid > 0 && !reaped && kill(pid, sig) == 0; }

ExitStatus PtyRun::WaitExit(int timeout_ms)
{
    if (pid <= 0 || reaped)
        return status;
    auto deadline = DeadlineIn(timeout_ms);
    for (;;) {
        Pump(10);
        int st = 0;
        bool ended = shell > 0 ? read(shell_report, &st, sizeof st) == sizeof st
                               : waitpid(pid, &st, WNOHANG) == pid;
        if (ended) {
            status = FromWaitStatus(st);
            break;
        }
        if (MsLeft(deadline) == 0) {
            if (shell > 0)
                kill(pid, SIGKILL);
            status = KillAndReap(shell > 0 ? shell : pid);
            break;
        }
    }
    reaped = true;
    if (shell > 0) {
        KillAndReap(shell);  // it is ending by itself; this only waits for it
        shell = -1;
    }
    Pump(0);  // what the child wrote just before it ended
    return status;
}

ExitStatus PtyRun::WaitExitUnread(int timeout_ms)
{
    if (pid <= 0 || reaped || shell > 0)
        return status;
    auto deadline = DeadlineIn(timeout_ms);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) != pid) {
        if (MsLeft(deadline) == 0) {
            status = KillAndReap(pid);
            reaped = true;
            break;
        }
        poll(nullptr, 0, 10);
    }
    if (!reaped)
        status = FromWaitStatus(st);
    reaped = true;
    for (size_t before = ~size_t(0); before != output.size();) {
        before = output.size();
        Pump(0);
    }
    return status;
}

termios PtyRun::TermiosNow() const
{
    termios t{};
    tcgetattr(slave, &t);
    return t;
}

bool PtyRun::WaitStopped(int timeout_ms)
{
    auto deadline = DeadlineIn(timeout_ms);
    for (;;) {
        // /proc/<pid>/stat: "pid (name) state ...", the name in parentheses may hold anything.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t name_end = stat.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < stat.size() &&
            stat[name_end + 2] == 'T')
            return true;
        if (MsLeft(deadline) == 0)
            return false;
        Pump(10);
    }
}

bool PtyRun::TellShell(char command)
{
    return shell > 0 && write(shell_commands, &command, 1) == 1;
}

bool PtyRun::ShellTakesTerminal() { return TellShell('s'); }
bool PtyRun::Foreground() { return TellShell('f'); }

// A large write stops where the kernel has no buffer of that size left; single bytes then use
// up what is left and the small buffers kept for reuse. The kernel moves output on to the
// reading side in the background, so it is full only once it has taken nothing for a while.
size_t PtyRun::FillOutputBuffer()
{
    int flags = fcntl(slave, F_GETFL);
    fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    std::string spaces(4096, ' ');
    size_t total = 0;
    for (int refused = 0; refused < 5;) {
        ssize_t n = write(slave, spaces.data(), spaces.size());
        if (n <= 0)
            n = write(slave, " ", 1);
        if (n > 0) {
            total += static_cast<size_t>(n);
            refused = 0;
        } else {
            refused++;
            poll(nullptr, 0, 20);
        }
    }
    fcntl(slave, F_SETFL, flags);
    return total;
}

std::string PtyRun::UnreadInput()
{
    std::string out;
    int flags = fcntl(slave, F_GETFL);
    fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    ReadSome(slave, out);
    fcntl(slave, F_SETFL, flags);
    return out;
}

std::string TermiosDiff(const termios& a, const termios& b)
{
    std::string out;
    if (a.c_iflag != b.c_iflag)
        out += " c_iflag";
    if (a.c_oflag != b.c_oflag)
        out += " c_oflag";
    if (a.c_cflag != b.c_cflag)
        out += " c_cflag";
    if (a.c_lflag != b.c_lflag)
        out += " c_lflag";
    for (size_t i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            out += " c_cc[" + std::to_string(i) + "]";
    return out;
}

char LastModeSet(const std::string& out, const std::string& mode)
{
    size_t h = out.rfind("\x1b[?" + mode + "h"), l = out.rfind("\x1b[?" + mode + "l");
    if (h == std::string::npos && l == std::string::npos)
        return 0;
    if (h == std::string::npos)
        return 'l';
    if (l == std::string::npos)
        return 'h';
    return h > l ? 'h' : 'l';
}

bool SameTermios(const termios& a, const termios& b) { return TermiosDiff(a, b).empty(); }

NoTtyResult RunNoTty(const RunOptions& options, int timeout_ms)
{
    NoTtyResult result;
    int out[2], err[2];
    if (options.argv.empty() || pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = BuildEnv(options);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);
    pid_t pid = fork();
    if (pid == 0) {
        ResetSignals();
        setsid();  // leaves the test's controlling terminal: /dev/tty cannot be opened
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        ExecChild(options.cwd, argv.data(), envp.data());
    }
    close(out[1]);
    close(err[1]);
    SetNonBlocking(out[0]);
    SetNonBlocking(err[0]);

    auto deadline = DeadlineIn(timeout_ms);
    bool reaped = false;
    while (!reaped) {
        pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(p, 2, 10);
        ReadSome(out[0], result.out);
        ReadSome(err[0], result.err);
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            result.status = FromWaitStatus(st);
            reaped = true;
        } else if (MsLeft(deadline) == 0) {
            result.status = KillAndReap(pid);
            reaped = true;
        }
    }
    ReadSome(out[0], result.out);
    ReadSome(err[0], result.err);
    close(out[0]);
    close(err[0]);
    return result;
}

}  // namespace kob
