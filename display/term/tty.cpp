#include "display/term/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/console.h"
#include "display/term/encoder.h"
#include "display/term/keys.h"

namespace kob {

// ================================================================ state

// The VGA text mode refreshes at 70.086 Hz; a fade is 64 of these frames.
constexpr double FRAME_NS = 1e9 / 70.086;
constexpr int BLINK_FRAMES = 16;            // blinking text: 16 frames hidden, 16 shown
constexpr int64_t QUERY_WAIT_NS = 200000000;  // terminals that never answer get this long

static int fd = -1;
static bool taken;
static termios saved_termios;

static Encoder encoder;
static KeyDecoder keys;
static std::string outq;  // bytes the terminal has not taken yet

// Frame k begins at clock_start + k * FRAME_NS.
static int64_t clock_start;
static int64_t frame_index;

static int term_cols = SCREEN_COLS, term_rows = SCREEN_ROWS;
static bool too_small;

// What the last frame showed, so an idle screen costs no encoding.
static uint8_t shown_cells[SCREEN_BYTES];
static uint8_t shown_dac[64][3];
static bool shown_blink, shown_cursor, shown_valid;
static int shown_col, shown_row;

// Answers to the start-up queries.
static bool got_da1;
static bool sync_supported;
static bool truecolor_echoed;

static volatile sig_atomic_t quit_signal;
static volatile sig_atomic_t resized;
static volatile sig_atomic_t suspend_asked;

// Sent on the way out: end a frame in progress, default colours, autowrap and wheel scrolling
// as terminals start, the default cursor shape, cursor shown, normal screen.
static const char RESTORE[] = "\x1b[?2026l\x1b[0m\x1b[?1007l\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

// Alternate screen, cursor hidden, no autowrap (so the last column never scrolls), and the
// mouse wheel sent as arrow keys where the terminal offers that without mouse reporting.
static const char TAKE[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1007h";

// ================================================================ low level

static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static int64_t frame_time(int64_t k) { return clock_start + int64_t(double(k) * FRAME_NS); }
static int64_t next_frame_time() { return frame_time(frame_index + 1); }

// Writes what the terminal takes without blocking; the rest waits in outq.
static void flush_output()
{
    size_t done = 0;
    while (done < outq.size()) {
        ssize_t n = write(fd, outq.data() + done, outq.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // EAGAIN: the terminal is busy; try again next frame
    }
    outq.erase(0, done);
}

// Blocking write for the way out, when nothing may be left behind.
static void write_all(const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

static void read_input()
{
    unsigned char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            keys_feed(keys, buf, size_t(n), now_ns() / 1000);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

// ================================================================ frames

static void show_too_small_notice()
{
    char msg[160];
    int len = std::snprintf(msg, sizeof msg,
                            "this issue needs a terminal of at least 80x25 (now %dx%d)", term_cols,
                            term_rows);
    if (len > term_cols)
        len = std::snprintf(msg, sizeof msg, "need 80x25");
    int col = (term_cols - len) / 2 + 1, row = (term_rows + 1) / 2;
    outq += "\x1b[0m\x1b[2J";
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row < 1 ? 1 : row, col < 1 ? 1 : col);
    outq += move;
    outq.append(msg, size_t(len));
    flush_output();
}

static bool screen_unchanged(const Screen& s, bool blink_on)
{
    return shown_valid && encoder.front_valid && blink_on == shown_blink &&
           s.cursor_visible == shown_cursor && s.col == shown_col && s.row == shown_row &&
           std::memcmp(s.cells, shown_cells, sizeof shown_cells) == 0 &&
           std::memcmp(s.dac, shown_dac, sizeof shown_dac) == 0;
}

static void remember_shown(const Screen& s, bool blink_on)
{
    std::memcpy(shown_cells, s.cells, sizeof shown_cells);
    std::memcpy(shown_dac, s.dac, sizeof shown_dac);
    shown_blink = blink_on;
    shown_cursor = s.cursor_visible;
    shown_col = s.col;
    shown_row = s.row;
    shown_valid = true;
}

// A frame is skipped while the terminal is still taking the last one, so a slow terminal
// costs frames, never the music's time.
static void present_frame()
{
    if (!outq.empty())
        flush_output();
    if (!outq.empty() || too_small)
        return;
    const Screen& s = console_screen();
    bool blink_on = (frame_index / BLINK_FRAMES) % 2 == 1;
    if (screen_unchanged(s, blink_on))
        return;
    encode_frame(encoder, s, blink_on, outq);
    remember_shown(s, blink_on);
    flush_output();
}

// Called when a frame's time has come: show it and move to the next one. After a long stall
// (a suspended process, a busy machine) the clock skips ahead instead of racing to catch up.
static void frame_due(int64_t now)
{
    frame_index++;
    present_frame();
    if (now - frame_time(frame_index) > int64_t(4 * FRAME_NS))
        frame_index = int64_t(double(now - clock_start) / FRAME_NS);
}

// ================================================================ geometry and signals

static void read_size()
{
    winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        term_cols = ws.ws_col;
        term_rows = ws.ws_row;
    }
}

static void apply_size()
{
    read_size();
    too_small = term_cols < SCREEN_COLS || term_rows < SCREEN_ROWS;
    encoder_set_origin(encoder, (term_cols - SCREEN_COLS) / 2, (term_rows - SCREEN_ROWS) / 2);
    encoder_invalidate(encoder);
    shown_valid = false;
    if (too_small)
        show_too_small_notice();
}

static void on_quit_signal(int sig) { quit_signal = sig; }
static void on_resize(int) { resized = 1; }
static void on_suspend(int) { suspend_asked = 1; }

// A crash: one write of the restore sequence and the saved modes, then let the signal do what
// it would have done (a fault repeats on return; a sent signal is raised again).
static struct sigaction previous_fatal[32];

static void on_fatal(int sig, siginfo_t* info, void*)
{
    if (taken) {
        ssize_t ignored = write(fd, RESTORE, sizeof RESTORE - 1);
        (void)ignored;
        tcsetattr(fd, TCSANOW, &saved_termios);
        taken = false;
    }
    sigaction(sig, &previous_fatal[sig], nullptr);
    if (info->si_code <= 0)
        raise(sig);
}

static void install_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_quit_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = on_suspend;
    sigaction(SIGTSTP, &sa, nullptr);

    sa.sa_handler = nullptr;
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, &previous_fatal[sig]);
}

// ================================================================ taking and giving back

static bool starts_with(const unsigned char* seq, size_t len, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(seq, prefix, n) == 0;
}

static bool contains(const unsigned char* seq, size_t len, const char* text)
{
    return memmem(seq, len, text, std::strlen(text)) != nullptr;
}

static void on_reply(const unsigned char* seq, size_t len, void*)
{
    // DA1 "CSI ? ... c" ends the answers.
    if (starts_with(seq, len, "\x1b[?") && seq[len - 1] == 'c')
        got_da1 = true;
    // DECRQM "CSI ? 2026 ; Ps $ y": Ps 1-4 means the terminal knows synchronized output.
    if (starts_with(seq, len, "\x1b[?2026;") && len == 12 && seq[10] == '$' && seq[11] == 'y')
        sync_supported = seq[9] >= '1' && seq[9] <= '4';
    // DECRQSS of SGR "DCS 1 $ r ... m ST": the colour we set comes back whole only where the
    // terminal keeps 24-bit colour.
    if (starts_with(seq, len, "\x1bP1$r") &&
        (contains(seq, len, "2:1:2:3") || contains(seq, len, "2;1;2;3")))
        truecolor_echoed = true;
}

// All queries go out in one write, ended by DA1, which every terminal answers; whatever has
// not come back by then (or within the time limit) is taken as unsupported. Truecolor is asked
// by setting a 24-bit background and reading the attributes back.
static void ask_terminal()
{
    got_da1 = false;
    sync_supported = false;
    truecolor_echoed = false;
    const char queries[] = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[?2026$p\x1b[c";
    write_all(queries, sizeof queries - 1);
    int64_t limit = now_ns() + QUERY_WAIT_NS;
    while (!got_da1) {
        int64_t left = limit - now_ns();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, int(left / 1000000) + 1) > 0)
            read_input();
    }
}

static bool truecolor_announced()
{
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

static void enter_raw_mode()
{
    termios raw = saved_termios;
    // No echo, no line editing, no CR/LF translation either way, 8-bit input. ISIG stays so
    // that Ctrl-C and Ctrl-Z work as the reader expects.
    raw.c_iflag &= ~(IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSAFLUSH, &raw);
}

static void take_again()
{
    enter_raw_mode();
    taken = true;
    write_all(TAKE, sizeof TAKE - 1);
    outq.clear();
    apply_size();
}

static void give_back()
{
    if (!taken)
        return;
    outq.clear();
    write_all(RESTORE, sizeof RESTORE - 1);
    tcsetattr(fd, TCSADRAIN, &saved_termios);
    taken = false;
}

// Ctrl-Z: give the terminal back, stop, and on "fg" take it again and redraw everything.
static void suspend()
{
    give_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_suspend;
    sigaction(SIGTSTP, &sa, nullptr);
    take_again();
}

// Signals are only noted by their handlers; this acts on them from the program's own flow.
static void service_signals()
{
    if (quit_signal) {
        int sig = quit_signal;
        term_release();
        std::exit(128 + sig);
    }
    if (suspend_asked) {
        suspend_asked = 0;
        suspend();
    }
    if (resized) {
        resized = 0;
        apply_size();
    }
}

bool term_take()
{
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!isatty(fd) || tcgetattr(fd, &saved_termios) != 0) {
        close(fd);
        fd = -1;
        return false;
    }
    // Our own open of the terminal: non-blocking here leaves the shell's descriptors alone.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    keys_init(keys, on_reply, nullptr);
    install_handlers();
    std::atexit(term_release);
    take_again();
    ask_terminal();
    encoder_init(encoder, truecolor_announced() || truecolor_echoed, sync_supported);
    apply_size();
    clock_start = now_ns();
    frame_index = 0;
    return true;
}

void term_release()
{
    if (fd < 0)
        return;
    give_back();
}

// ================================================================ the backend

// Waits until the time given, or until a key can be read when for_key is set, reading input
// and acting on signals meanwhile.
static void wait_until(int64_t deadline, bool for_key)
{
    for (;;) {
        service_signals();
        int64_t now = now_ns();
        keys_tick(keys, now / 1000);
        if (for_key && keys_ready(keys))
            return;
        int64_t until = deadline;
        int64_t esc = keys_deadline(keys);
        if (esc >= 0 && esc * 1000 < until)
            until = esc * 1000;
        if (until <= now) {
            if (deadline <= now)
                return;
            continue;
        }
        timespec timeout = {time_t((until - now) / 1000000000), long((until - now) % 1000000000)};
        pollfd p = {fd, short(POLLIN | (outq.empty() ? 0 : POLLOUT)), 0};
        int ready = ppoll(&p, 1, &timeout, nullptr);
        if (ready > 0 && (p.revents & POLLIN))
            read_input();
        if (ready > 0 && (p.revents & POLLOUT))
            flush_output();
    }
}

static bool t_key_ready()
{
    service_signals();
    read_input();
    keys_tick(keys, now_ns() / 1000);
    return keys_ready(keys);
}

// A polling loop's look at the keyboard: returns at once when a key is there, else at the
// next frame, having shown it. So each pass of a loop takes at most one frame, the music is
// updated about 70 times a second, and an idle program sleeps.
static bool t_key_waiting()
{
    if (!t_key_ready()) {
        wait_until(next_frame_time(), true);
    }
    int64_t now = now_ns();
    if (now >= next_frame_time())
        frame_due(now);
    return keys_ready(keys);
}

static int t_read_key()
{
    while (!t_key_waiting()) {
    }
    return keys_read(keys);
}

// The retrace is the first 5% of each frame.
static bool t_in_retrace()
{
    int64_t into = now_ns() - clock_start;
    double phase = double(into) / FRAME_NS;
    return phase - double(int64_t(phase)) < 0.05;
}

static void t_wait_retrace()
{
    wait_until(next_frame_time(), false);
    frame_due(now_ns());
}

static const ConsoleBackend TERMINAL = {t_key_waiting, t_key_ready, t_read_key, t_in_retrace,
                                        t_wait_retrace};

void term_use() { console_use(&TERMINAL); }

}  // namespace kob
