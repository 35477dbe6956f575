#include "tests/support/ptysession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace kob {

static int master_fd = -1;
static std::atomic<bool> draining;
static std::atomic<bool> answering;
static std::thread reader;
static std::mutex typed_lock;
static std::string typed;

static void write_all(const char* bytes, size_t n)
{
    while (n > 0) {
        ssize_t w = write(master_fd, bytes, n);
        if (w <= 0)
            return;
        bytes += w;
        n -= size_t(w);
    }
}

// Answers the backend's start-up query like a terminal with synchronized output, unless it
// is told to be a terminal that never answers.
static void drain_terminal()
{
    char buf[65536];
    bool answered = false;
    while (draining) {
        ssize_t n = read(master_fd, buf, sizeof buf);
        if (n > 0 && answering && !answered && memmem(buf, size_t(n), "\x1b[c", 3)) {
            const char reply[] = "\x1b[?2026;2$y\x1b[?62;22c";
            write_all(reply, sizeof reply - 1);
            answered = true;
        }
        std::string keys;
        {
            std::lock_guard<std::mutex> hold(typed_lock);
            keys.swap(typed);
        }
        write_all(keys.data(), keys.size());
        if (n <= 0) {
            pollfd p = {master_fd, POLLIN, 0};
            poll(&p, 1, 5);
        }
    }
}

bool become_pty_session()
{
    int slave;
    winsize ws = {25, 80, 0, 0};
    if (openpty(&master_fd, &slave, nullptr, nullptr, &ws) != 0)
        return false;
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    if (fork() != 0) {
        // The session leader must not be a process group leader: the parent only waits.
        int status;
        wait(&status);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    setsid();
    return ioctl(slave, TIOCSCTTY, 0) == 0;
}

void start_terminal_reader(bool answers)
{
    answering = answers;
    draining = true;
    reader = std::thread(drain_terminal);
}

void stop_terminal_reader()
{
    draining = false;
    if (reader.joinable())
        reader.join();
}

void type_keys(const std::string& keys)
{
    std::lock_guard<std::mutex> hold(typed_lock);
    typed += keys;
}

}  // namespace kob
