/*
 * Puts the process in a session on a new pseudo-terminal and plays the terminal's side from one
 * thread. That thread does the reading and writing on the master: it drains output, timestamps it,
 * records it on request, answers one query and sends queued keys. The other functions reach it
 * through atomics and two strings that share a mutex. become_pty_session has to run first, because
 * it opens the master.
 */
#include "tests/support/ptysession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace kob {

static int master_fd = -1;
static std::atomic<bool> draining;
static std::atomic<bool> answering;
// Destroying a joinable std::thread calls std::terminate, so a started reader must be joined
// through stop_terminal_reader before the process exits normally.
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
static std::atomic<int> bytes_per_second;  // 0: as fast as it comes
static std::atomic<bool> recording;
static std::atomic<int64_t> last_byte_ns;
static std::string recorded;  // under typed_lock

static int64_t monotonic_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A throttled reader takes its rate's share every 5 ms, as a slow link would let it.
static void drain_terminal()
{
    char buf[65536];
    bool answered = false;
    while (draining) {
        int rate = bytes_per_second;
        // 5 ms is 1/200 s, so 19200 bytes a second gives 96 bytes a pass. Rates below 200 would
        // divide to 0; max raises them to one byte.
        size_t want = rate > 0 ? size_t(std::max(1, rate / 200)) : sizeof buf;
        ssize_t n = read(master_fd, buf, want);
        if (n > 0) {
            last_byte_ns = monotonic_ns();
            if (recording) {
                std::lock_guard<std::mutex> hold(typed_lock);
                recorded.append(buf, size_t(n));
            }
        }
        if (rate > 0) {
            timespec pause = {0, 5000000};
            nanosleep(&pause, nullptr);
        }
        if (n > 0 && answering && !answered && memmem(buf, size_t(n), "\x1b[c", 3)) {
            const char reply[] = "\x1b[?2026;2$y\x1b[?62;22c";
            write_all(reply, sizeof reply - 1);
            answered = true;
        }
        std::string keys;
        {
            std::lock_guard<std::mutex> hold(typed_lock);
            // The swap empties the queue under the lock and the write runs after its release, so
            // type_keys does not wait for the terminal.
            keys.swap(typed);
        }
        write_all(keys.data(), keys.size());
        if (n <= 0) {
            pollfd p = {master_fd, POLLIN, 0};
            // The wait ends after 5 ms even without output, so new keys and a cleared draining
            // flag are noticed soon.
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
    // TIOCSCTTY needs a session leader without a controlling terminal, hence setsid before it.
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

void set_reader_rate(int rate) { bytes_per_second = rate; }

void start_recording()
{
    std::lock_guard<std::mutex> hold(typed_lock);
    recorded.clear();
    recording = true;
}

std::string stop_recording()
{
    // The flag drops before the lock is taken; a chunk the reader still appends after the move is
    // discarded by the clear in start_recording.
    recording = false;
    std::lock_guard<std::mutex> hold(typed_lock);
    return std::move(recorded);
}

int64_t last_output_ns() { return last_byte_ns; }

}  // namespace kob
