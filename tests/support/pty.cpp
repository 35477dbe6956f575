#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace kob {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void SetEnv(std::vector<std::string>& env, const std::string& entry) {
  std::string name = entry.substr(0, entry.find('='));
  std::erase_if(env, [&](const std::string& e) {
    return e.compare(0, name.size(), name) == 0 && e.size() > name.size() && e[name.size()] == '=';
  });
  if (entry.find('=') != std::string::npos) env.push_back(entry);
}

std::vector<std::string> BuildEnv(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  SetEnv(env, "TERM=xterm-256color");
  SetEnv(env, "COLORTERM=truecolor");
  for (const std::string& entry : options.env) SetEnv(env, entry);
  return env;
}

// execve wants NULL-terminated arrays of char*; built before fork so the child only execs.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The test process may block or ignore signals (gtest, CTest); the program must start clean.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
}

[[noreturn]] void ExecChild(const std::string& cwd, char** argv, char** envp) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    perror("chdir");
    _exit(127);
  }
  execve(argv[0], argv, envp);
  perror("execve");
  _exit(127);
}

ExitStatus FromWaitStatus(int st) {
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
ExitStatus KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  ExitStatus s = FromWaitStatus(st);
  s.timed_out = true;
  return s;
}

// Reads what fd has now (non-blocking fd) into out; false at end of file or on error.
bool ReadSome(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

PtyRun::PtyRun(const RunOptions& options) : screen(options.rows, options.cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  if (options.argv.empty() || openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
  tcgetattr(slave, &termios_before);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(master);

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = BuildEnv(options);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);
  pid = fork();
  if (pid == 0) {
    ResetSignals();
    // New session with the slave as controlling terminal and as fds 0, 1, 2.
    if (login_tty(dup(slave)) != 0) _exit(127);
    ExecChild(options.cwd, argv.data(), envp.data());
  }
}

PtyRun::~PtyRun() {
  if (pid > 0 && !reaped) KillAndReap(pid);
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void PtyRun::Pump(int timeout_ms) {
  if (master < 0) return;
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  std::string chunk;
  ReadSome(master, chunk);
  output += chunk;
  screen.Feed(chunk);
  std::string replies = screen.TakeReplies();
  if (!replies.empty()) Write(replies);
}

bool PtyRun::WaitFor(const std::function<bool(const VtScreen&)>& done, int timeout_ms) {
  auto deadline = DeadlineIn(timeout_ms);
  Pump(0);
  while (!done(screen)) {
    if (MsLeft(deadline) == 0) return false;
    Pump(std::min(MsLeft(deadline), 50));
  }
  return true;
}

bool PtyRun::WaitForOutput(std::string_view text, int timeout_ms) {
  return WaitFor([&](const VtScreen&) { return output.find(text) != std::string::npos; },
                 timeout_ms);
}

bool PtyRun::Write(std::string_view bytes) {
  if (master < 0) return false;
  auto deadline = DeadlineIn(5000);
  while (!bytes.empty()) {
    ssize_t n = write(master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if ((n < 0 && errno != EAGAIN) || MsLeft(deadline) == 0) return false;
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

bool PtyRun::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master, TIOCSWINSZ, &ws) != 0) return false;
  screen.Resize(rows, cols);
  return true;
}

bool PtyRun::Signal(int sig) { return pid > 0 && !reaped && kill(pid, sig) == 0; }

ExitStatus PtyRun::WaitExit(int timeout_ms) {
  if (pid <= 0 || reaped) return status;
  auto deadline = DeadlineIn(timeout_ms);
  for (;;) {
    Pump(10);
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = FromWaitStatus(st);
      break;
    }
    if (MsLeft(deadline) == 0) {
      status = KillAndReap(pid);
      break;
    }
  }
  reaped = true;
  Pump(0);  // what the child wrote just before it ended
  return status;
}

termios PtyRun::TermiosNow() const {
  termios t{};
  tcgetattr(slave, &t);
  return t;
}

std::string TermiosDiff(const termios& a, const termios& b) {
  std::string out;
  if (a.c_iflag != b.c_iflag) out += " c_iflag";
  if (a.c_oflag != b.c_oflag) out += " c_oflag";
  if (a.c_cflag != b.c_cflag) out += " c_cflag";
  if (a.c_lflag != b.c_lflag) out += " c_lflag";
  for (size_t i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) out += " c_cc[" + std::to_string(i) + "]";
  return out;
}

bool SameTermios(const termios& a, const termios& b) { return TermiosDiff(a, b).empty(); }

NoTtyResult RunNoTty(const RunOptions& options, int timeout_ms) {
  NoTtyResult result;
  int out[2], err[2];
  if (options.argv.empty() || pipe2(out, O_CLOEXEC) != 0) return result;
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
