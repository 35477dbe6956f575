#include "display/term/echo.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kob {

constexpr tcflag_t ECHO_FLAGS = ECHO | ECHONL;

static int echo_fd = -1;
static termios found;  // as the program found the terminal
static termios quiet;  // as echo_off left it
static volatile sig_atomic_t echo_is_off;
static struct sigaction before[NSIG];  // what each signal did before our handler

static bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A job in the background leaves the terminal's settings to the one in the foreground. A
// terminal that is not the controlling one (standard input, with no terminal of our own) has
// no foreground to ask about.
static bool in_foreground(int fd)
{
    pid_t group = tcgetpgrp(fd);
    return group < 0 ? errno == ENOTTY : group == getpgrp();
}

static bool set_quiet()
{
    if (!in_foreground(echo_fd))
        return false;
    termios now;
    if (tcgetattr(echo_fd, &now) != 0)
        return false;
    quiet = now;
    quiet.c_lflag &= ~ECHO_FLAGS;
    return tcsetattr(echo_fd, TCSANOW, &quiet) == 0;  // TCSANOW: the type-ahead stays
}

void echo_back()
{
    if (!echo_is_off)
        return;
    echo_is_off = 0;
    int saved_errno = errno;
    termios now;
    if (tcgetattr(echo_fd, &now) == 0 && same_settings(now, quiet)) {
        // From the background the change would stop the program on SIGTTOU.
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &old);
        now.c_lflag = (now.c_lflag & ~ECHO_FLAGS) | (found.c_lflag & ECHO_FLAGS);
        tcsetattr(echo_fd, TCSANOW, &now);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    errno = saved_errno;
}

void echo_as_found(termios* t)
{
    if (echo_fd >= 0)
        t->c_lflag = (t->c_lflag & ~ECHO_FLAGS) | (found.c_lflag & ECHO_FLAGS);
}

// A fault the processor raised (not one sent with kill or raise): the instruction runs again
// on return and faults again.
bool signal_repeats_on_return(int sig, const siginfo_t* info)
{
    bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    return fault && info->si_code > 0;
}

// A signal that ends the program: the echo back, then the signal does what it did before, to
// the handler there was (a fault repeats; any other signal, Ctrl-C's from the terminal too, is
// raised again).
static void on_ending_signal(int sig, siginfo_t* info, void*)
{
    echo_back();
    sigaction(sig, &before[sig], nullptr);
    if (!signal_repeats_on_return(sig, info))
        raise(sig);
}

// Ctrl-Z: the echo back while the shell has the terminal, off again once continued in the
// foreground.
static void on_stop_key(int)
{
    int saved_errno = errno;
    echo_back();
    struct sigaction stop, ours;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // stops here until continued
    pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    if (set_quiet())
        echo_is_off = 1;
    errno = saved_errno;
}

// Every signal whose default action ends the process.
static const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                     SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                     SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                     SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
static bool caught[NSIG];

// One the program was started with ignored stays ignored.
static void install_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTTOU);
    sa.sa_sigaction = on_ending_signal;
    sa.sa_flags = SA_SIGINFO;
    auto install = [&](int sig) {
        if (sigaction(sig, nullptr, &before[sig]) == 0 && before[sig].sa_handler != SIG_IGN)
            caught[sig] = sigaction(sig, &sa, nullptr) == 0;
    };
    for (int sig : ENDING_SIGNALS)
        install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        install(sig);

    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = on_stop_key;
    struct sigaction old;
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        sigaction(SIGTSTP, &stop, nullptr);
}

void echo_signals_back()
{
    for (int sig = 1; sig < NSIG; sig++)
        if (caught[sig]) {
            sigaction(sig, &before[sig], nullptr);
            caught[sig] = false;
        }
}

static int open_terminal()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && isatty(STDIN_FILENO))
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd;
}

void echo_off()
{
    if (echo_fd >= 0)
        return;
    echo_fd = open_terminal();
    if (echo_fd < 0)
        return;
    if (tcgetattr(echo_fd, &found) != 0) {
        close(echo_fd);
        echo_fd = -1;
        return;
    }
    install_handlers();
    std::atexit(echo_back);
    if (set_quiet())
        echo_is_off = 1;
}

}  // namespace kob
