#include "display/printed.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kob {

static std::string record;
static std::string later;
static FILE* caught;  // where standard error goes while caught
static int real_stderr = -1;
// The same two descriptors for a crash handler, which may read nothing else.
static volatile sig_atomic_t crash_caught_fd = -1, crash_stderr_fd = -1;

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    record += text;
}

const char* printed() { return record.c_str(); }

static void show_at_exit();

void catch_stderr()
{
    if (caught)
        return;
    std::fflush(stderr);
    caught = std::tmpfile();
    if (!caught)
        return;  // nowhere to put it: messages show as they come rather than get lost
    real_stderr = dup(STDERR_FILENO);
    if (real_stderr < 0 || dup2(fileno(caught), STDERR_FILENO) < 0) {
        std::fclose(caught);
        caught = nullptr;
        return;
    }
    static bool hooked;
    if (!hooked)
        std::atexit(show_at_exit);
    hooked = true;
    crash_stderr_fd = real_stderr;
    crash_caught_fd = fileno(caught);
}

void say_later(const char* text) { later += text; }

// The folder of the log, made where missing: $XDG_STATE_HOME/kob003, else
// ~/.local/state/kob003. "" when there is no such place (the variables must be absolute).
static std::string log_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string dir;
    if (state && state[0] == '/')
        dir = state;
    else if (home && home[0] == '/')
        dir = std::string(home) + "/.local/state";
    else
        return "";
    dir += "/kob003";
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0700);  // the ones there already stay as they are
    return dir;
}

static void write_all(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

// What standard error took while caught goes into the log, replacing the last run's; a log
// that cannot be written is no reason to say anything.
static void keep_in_log()
{
    std::string dir = log_folder();
    int log = dir.empty() ? -1
                          : open((dir + "/kob003.log").c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0)
        return;
    std::rewind(caught);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, caught)) > 0;)
        write_all(log, buf, n);
    close(log);
}

static void show_caught()
{
    std::rewind(caught);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, caught)) > 0;)
        std::fwrite(buf, 1, n, stderr);
    std::fflush(stderr);
}

// Standard error back where it was, what it caught kept in the log, and shown when asked.
static void release_stderr(bool show)
{
    if (!caught)
        return;
    crash_caught_fd = -1;
    std::fflush(stderr);
    dup2(real_stderr, STDERR_FILENO);
    close(real_stderr);
    real_stderr = -1;
    keep_in_log();
    if (show)
        show_caught();
    std::fclose(caught);
    caught = nullptr;
}

// After the start-up lines the cursor is left at the end of the last one ("slow processor at
// work..."), where the normal screen puts it back: the line is ended there, so what follows
// (and the shell's prompt) starts on a line of its own. Not from the background, where the
// shell has written on the screen since.
static void end_line()
{
    if (record.empty() || record.back() == '\n')
        return;
    if (isatty(STDOUT_FILENO)) {
        pid_t group = tcgetpgrp(STDOUT_FILENO);
        if (group < 0 ? errno != ENOTTY : group != getpgrp())
            return;
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    record += '\n';
}

// The library text caught on standard error is for when something went wrong: it is shown
// only after a run that ends badly, and always kept in the log.
void show_deferred(int status)
{
    // Never stopped on the way out (a job the shell has put in the background, TOSTOP set).
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    end_line();
    release_stderr(status != 0);
    if (!later.empty())
        std::fputs(later.c_str(), stdout);
    std::fflush(stdout);
    later.clear();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// An exit no way out led to: a library that ended the program itself (Xlib when the X server
// goes away calls exit(1)). Its reason is in what standard error caught.
static void show_at_exit()
{
    if (!caught)
        return;
    end_line();
    release_stderr(true);
}

static void write_fully(int to, const char* data, ssize_t len)
{
    for (ssize_t n; len > 0; data += n, len -= n)
        if ((n = write(to, data, size_t(len))) <= 0)
            return;
}

void stderr_back_on_crash()
{
    int from = crash_caught_fd, to = crash_stderr_fd;
    if (from < 0)
        return;
    crash_caught_fd = -1;
    dup2(to, STDERR_FILENO);
    if (lseek(from, 0, SEEK_SET) != 0)
        return;
    char buf[4096];
    bool first = true;
    for (ssize_t n; (n = read(from, buf, sizeof buf)) > 0; first = false) {
        if (first)
            write_fully(STDERR_FILENO, "\n", 1);
        write_fully(STDERR_FILENO, buf, n);
    }
}

void printed_reset()
{
    record.clear();
    later.clear();
}

}  // namespace kob
