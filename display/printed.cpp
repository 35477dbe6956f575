#include "display/printed.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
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
    crash_stderr_fd = real_stderr;
    crash_caught_fd = fileno(caught);
}

void say_later(const char* text) { later += text; }

// What standard error took while caught, back on the real one. The normal screen's cursor is
// still after the last start-up line, so what follows starts on a line of its own.
static void release_stderr()
{
    if (!caught)
        return;
    crash_caught_fd = -1;
    std::fflush(stderr);
    dup2(real_stderr, STDERR_FILENO);
    close(real_stderr);
    real_stderr = -1;
    bool first = true;
    std::rewind(caught);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, caught)) > 0; first = false) {
        if (first)
            std::fputc('\n', stderr);
        std::fwrite(buf, 1, n, stderr);
    }
    std::fflush(stderr);
    std::fclose(caught);
    caught = nullptr;
}

void show_deferred(int)
{
    release_stderr();
    std::fflush(stderr);
    if (!later.empty())
        std::printf("\n%s", later.c_str());
    std::fflush(stdout);
    later.clear();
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
