#include "display/term/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/model/frame.h"
#include "display/term/echo.h"
#include "display/term/encoder.h"
#include "display/term/keys.h"
#include "display/term/terminfo.h"

namespace kob {

// ================================================================ state

constexpr int64_t QUERY_WAIT_NS = 200000000;  // terminals that never answer get this long
// Answers still owed after the start-up wait may come over a slow link until this long after
// the queries; the way out waits for them at most OWED_WAIT_NS.
constexpr int64_t OWED_UNTIL_NS = 5000000000;
constexpr int64_t OWED_WAIT_NS = 1000000000;
// The way out waits this long for a terminal whose output is stopped to take the restore.
constexpr int64_t RESTORE_WAIT_NS = 1000000000;

static int fd = -1;
static volatile sig_atomic_t taken;  // raw mode and the alternate screen are ours
static bool input_held;              // the quit has begun: keys stay in the kernel for the shell
static termios saved_termios;

static Encoder encoder;
static KeyDecoder keys;
static std::string outq;           // bytes the terminal has not taken yet
static const Screen* last_screen;  // the model the loops hand in, for redraws after a stop

static FrameClock frames;

static int term_cols = SCREEN_COLS, term_rows = SCREEN_ROWS;
static bool too_small;
static unsigned redraws_asked;  // counts the times the terminal must be drawn anew

// What the last frame showed, so an idle screen costs no encoding.
static ShownScreen shown;

// Answers to the start-up queries. A mode's DECRQM answer: 0 unknown, 1 or 3 set, 2 or 4 reset.
static bool got_da1;
static bool sync_supported;
static bool truecolor_echoed;
static int autowrap_found, cursor_found, altscroll_found;
static int cursor_report_row;  // terminal row of the cursor when the screen was taken, 0 unknown
static int64_t queries_sent;   // when the queries went out, 0 before
// The 16 palette entries as the terminal gave them ("rgb:rrrr/gggg/bbbb"), "" where it did not.
static char palette_found[16][32];

static volatile sig_atomic_t quit_signal;
static volatile sig_atomic_t resized;
static volatile sig_atomic_t suspend_asked;
static volatile sig_atomic_t continued;

// Set on taking, after the alternate screen: cursor hidden, no autowrap (so the last column
// never scrolls), clicks and the wheel reported (button presses and releases, in the SGR form
// that has no limit on the column), and the mouse wheel sent as arrow keys where the terminal
// offers that without mouse reporting. Shift and a click still select text, as terminals keep
// that for themselves.
static const char ENTER_ALTERNATE[] = "\x1b[?1049h";
static const char SET_MODES[] = "\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1006h\x1b[?1007h";

// Sent on the way out: end a frame in progress, default colours, mouse reporting off, the
// modes as they were found, normal screen. The cursor's shape is never changed, so the reader's
// own stays. Built once the terminal has said how it found them; a crash sends it with one
// write.
static char restore_seq[1024];
static volatile sig_atomic_t restore_len;

// ================================================================ low level

static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes what the terminal takes without blocking; the rest waits in outq. A stop that lands
// inside a frame (SIGSTOP cuts a write short) ends the writing: continued, perhaps in the
// background, the rest of that frame must not go out; the terminal is taken again and redrawn
// whole once in the foreground.
static void flush_output()
{
    size_t done = 0;
    while (done < outq.size() && !continued) {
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

// Blocking write for taking and giving back, when nothing may be left behind; a terminal that
// takes nothing for the time given (stopped output, a dead connection) is given up on. One try
// at least; true when all went.
static bool write_within(const char* data, size_t len, int64_t wait_ns)
{
    int64_t give_up = now_ns() + wait_ns;
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN || now_ns() >= give_up)
            return false;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return true;
}

static void write_all(const char* data, size_t len) { write_within(data, len, 1000000000); }

// A byte read gives at most two key codes (an extended key), and the sequence pending from
// before at most two more; input is read only while the queue has room for that, so no key is
// ever dropped: the rest waits in the kernel until the loops have read what is queued.
static size_t input_room()
{
    size_t room = keys_room(keys);
    return input_held || room < 4 ? 0 : (room - 2) / 2;
}

static bool answers_owed()
{
    return !got_da1 && queries_sent > 0 && now_ns() < queries_sent + OWED_UNTIL_NS;
}

// Answers to the start-up queries that come while the keys are held for the shell are read
// all the same, one byte at a time: the device attributes answer ends them, and whatever comes
// after it stays for the shell. False when the terminal cannot be read (hung up, or the job
// is in the background).
static bool read_owed_answers()
{
    unsigned char b;
    while (answers_owed()) {
        ssize_t n = read(fd, &b, 1);
        if (n == 1)
            keys_feed(keys, &b, 1, now_ns() / 1000);
        else if (n < 0 && errno == EAGAIN)
            return true;
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

static void read_input()
{
    if (input_held) {
        read_owed_answers();
        return;
    }
    unsigned char buf[4096];
    for (size_t want; (want = std::min(sizeof buf, input_room())) > 0;) {
        ssize_t n = read(fd, buf, want);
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

// The notice in the screen's own light grey on black (a light-themed terminal's defaults
// would turn it white), its words wrapped to whatever width there is, centred.
static void show_too_small_notice()
{
    char msg[128];
    std::snprintf(msg, sizeof msg,
                  "this issue needs a terminal of at least %dx%d; this one is %dx%d", SCREEN_COLS,
                  SCREEN_ROWS, term_cols, term_rows);
    std::vector<std::string> lines(1);
    for (const char* word = std::strtok(msg, " "); word; word = std::strtok(nullptr, " ")) {
        if (!lines.back().empty() && int(lines.back().size() + 1 + std::strlen(word)) > term_cols)
            lines.emplace_back();
        if (!lines.back().empty())
            lines.back() += ' ';
        lines.back() += word;
    }
    int count = int(lines.size());
    outq += encoder.truecolor ? "\x1b[0;38;2;170;170;170;48;2;0;0;0m\x1b[2J"
                              : "\x1b[0;38;5;248;48;5;16m\x1b[2J";
    int top = std::max(1, (term_rows - count) / 2 + 1);
    for (int i = 0; i < count && top + i <= term_rows; i++) {
        int len = std::min(int(lines[i].size()), term_cols);
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", top + i,
                      std::max(1, (term_cols - len) / 2 + 1));
        outq += move;
        outq.append(lines[i], 0, size_t(len));
    }
    flush_output();
}

// A frame is skipped while the terminal is still taking the last one, so a slow terminal
// costs frames, never the music's time; and while the terminal is not ours (a quit signal
// that came during a stop ends the run without taking it again).
static void present_frame(const Screen& s)
{
    last_screen = &s;
    if (!taken)
        return;
    if (!outq.empty())
        flush_output();
    if (!outq.empty() || too_small)
        return;
    // The terminal blinks its own cursor: only blinking text is the frame's to draw.
    BlinkPhase blink = blink_shown(s, frames.index, false);
    if (encoder.front_valid && shown_already(shown, s, blink))
        return;
    encode_frame(encoder, s, blink.text_shown, outq);
    shown_remember(shown, s, blink);
    flush_output();
}

// Shows the frame whose time has come, if one has. After a long stall (a suspended process, a
// busy machine) the clock skips ahead instead of racing to catch up.
static void show_due_frame(const Screen& s, int64_t now)
{
    if (frame_due(frames, now))
        present_frame(s);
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
    keys_set_screen(keys, encoder.origin_col, encoder.origin_row, !too_small);
    encoder_invalidate(encoder);
    shown_forget(shown);
    redraws_asked++;
    if (too_small)
        show_too_small_notice();
}

static void on_quit_signal(int sig) { quit_signal = sig; }
static void on_resize(int) { resized = 1; }
static void on_suspend(int) { suspend_asked = 1; }
static void on_continue(int) { continued = 1; }

// The signals whose default ends the process, beyond SIGINT, SIGTERM, SIGHUP and SIGQUIT: the
// ones that only end it quit through the way out, the core-dumping ones take the crash path.
// SIGPIPE is not among them: it is ignored (see install_handlers).
static const int OTHER_QUIT_SIGNALS[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
static const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL, SIGABRT,
                                    SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};

// A crash: the restore sequence and the saved modes, then standard error put back with what it
// caught shown, then the signal does what it would have done (a sanitizer's handler, if one was
// there before, reports it). A terminal that has stopped reading has the unsent frame dropped
// so the restore fits.
static struct sigaction previous_fatal[NSIG];

static void on_fatal(int sig, siginfo_t* info, void*)
{
    if (taken) {
        taken = 0;
        size_t len = size_t(restore_len);
        if (write(fd, restore_seq, len) != ssize_t(len)) {
            tcflush(fd, TCOFLUSH);
            ssize_t ignored = write(fd, restore_seq, len);
            (void)ignored;
        }
        tcsetattr(fd, TCSANOW, &saved_termios);
        after_crash_restore();
    }
    sigaction(sig, &previous_fatal[sig], nullptr);
    if (!signal_repeats_on_return(sig, info))
        raise(sig);
}

static void handle(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    sigaction(sig, &sa, nullptr);
}

static bool left_at_default(int sig)
{
    struct sigaction now;
    return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
           now.sa_handler == SIG_DFL;
}

// A signal someone ignored (the parent, nohup) stays ignored, and one a library handles stays
// its own: only what would end the process is taken over.
static void handle_if_default(int sig, void (*handler)(int))
{
    if (left_at_default(sig))
        handle(sig, handler);
}

// SIGPIPE is ignored: the screen is the terminal, which never raises it, so it can only come
// from standard output or error into a pipe nobody reads any more, or from a sound library's
// connection to a sound server that went away. Neither should end the issue; the write fails
// with EPIPE instead, and the library reports its own failure.
static void install_handlers()
{
    echo_signals_back();  // the start-up's own handlers only kept the echo; these do it all
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        handle(sig, on_quit_signal);
    for (int sig : OTHER_QUIT_SIGNALS)
        handle_if_default(sig, on_quit_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        handle_if_default(sig, on_quit_signal);
    if (left_at_default(SIGPIPE))
        signal(SIGPIPE, SIG_IGN);
    handle(SIGWINCH, on_resize);
    handle(SIGTSTP, on_suspend);
    handle(SIGCONT, on_continue);

    // SIGTTOU held off in the crash handler too: a job killed while in the background must
    // not stop inside it, halfway out.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTTOU);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    for (int sig : FATAL_SIGNALS) {
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler == SIG_IGN)
            continue;  // an ignored limit (SIGXFSZ) or trap never ends the process
        sigaction(sig, &sa, &previous_fatal[sig]);
    }
}

// ================================================================ job control

static bool in_foreground() { return tcgetpgrp(fd) == getpgrp(); }

// A job in the background leaves the terminal alone: it stops itself, as job-control programs
// do, until the shell's "fg" continues it in the foreground. Only this process stops, not its
// group, so a "timeout" around it keeps running. An orphaned group cannot be stopped; it looks
// again now and then. False when a quit signal came meanwhile.
static bool wait_for_foreground()
{
    while (!in_foreground()) {
        if (quit_signal)
            return false;
        kill(getpid(), SIGTTOU);
        if (!in_foreground() && !quit_signal) {
            timespec pause = {0, 50000000};
            nanosleep(&pause, nullptr);
        }
    }
    return !quit_signal;
}

// ================================================================ taking and giving back

static bool starts_with(const unsigned char* seq, size_t len, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(seq, prefix, n) == 0;
}

// The number at seq[*i], moving past it; -1 when there is none.
static int number_at(const unsigned char* seq, size_t len, size_t* i)
{
    if (*i >= len || seq[*i] < '0' || seq[*i] > '9')
        return -1;
    int v = 0;
    for (; *i < len && seq[*i] >= '0' && seq[*i] <= '9'; ++*i)
        v = std::min(v * 10 + (seq[*i] - '0'), 100000);
    return v;
}

// DECRQM "CSI ? Pd ; Ps $ y".
static void on_mode_reply(const unsigned char* seq, size_t len)
{
    size_t i = 3;
    int mode = number_at(seq, len, &i);
    if (i >= len || seq[i++] != ';')
        return;
    int state = number_at(seq, len, &i);
    if (state < 0 || i + 2 != len || seq[i] != '$' || seq[i + 1] != 'y')
        return;
    switch (mode) {
    case 2026: sync_supported = state >= 1 && state <= 4; break;
    case 7: autowrap_found = state; break;
    case 25: cursor_found = state; break;
    case 1007: altscroll_found = state; break;
    }
}

// Cursor position "CSI row ; col R".
static void on_position_reply(const unsigned char* seq, size_t len)
{
    size_t i = 2;
    int row = number_at(seq, len, &i);
    if (row > 0 && i < len && seq[i] == ';')
        cursor_report_row = row;
}

// The 24-bit background set before the DECRQSS comes back whole only where the terminal keeps
// 24-bit colour, in any of the standard forms: "48;2;1;2;3", "48:2:1:2:3", or with the colour
// space left empty, "48:2::1:2:3" (xterm).
static bool keeps_test_colour(const unsigned char* seq, size_t len)
{
    for (const char* form : {"48;2;1;2;3", "48:2:1:2:3", "48:2::1:2:3"})
        if (memmem(seq, len, form, std::strlen(form)))
            return true;
    return false;
}

// A palette entry "OSC 4 ; n ; rgb:r/g/b" ended by BEL or ST. The colour is kept as text, to
// be written back exactly as it came; only the characters of an rgb: colour are taken.
static void on_palette_reply(const unsigned char* seq, size_t len)
{
    size_t i = 4;
    int entry = number_at(seq, len, &i);
    if (entry < 0 || entry > 15 || i >= len || seq[i++] != ';')
        return;
    size_t end = seq[len - 1] == 0x07 ? len - 1 : len - 2;
    if (end <= i || end - i >= sizeof palette_found[0] || !starts_with(seq + i, end - i, "rgb:"))
        return;
    for (size_t k = i; k < end; k++)
        if (!std::isxdigit(seq[k]) && seq[k] != '/' && seq[k] != ':' && seq[k] != 'r' &&
            seq[k] != 'g')
            return;
    std::memcpy(palette_found[entry], seq + i, end - i);
    palette_found[entry][end - i] = 0;
}

static bool palette_all_found()
{
    for (const char* entry : palette_found)
        if (!entry[0])
            return false;
    return true;
}

static void on_reply(const unsigned char* seq, size_t len, void*)
{
    if (starts_with(seq, len, "\x1b[?") && seq[len - 1] == 'c')
        got_da1 = true;  // DA1 "CSI ? ... c" ends the answers
    else if (starts_with(seq, len, "\x1b[?") && seq[len - 1] == 'y')
        on_mode_reply(seq, len);
    else if (starts_with(seq, len, "\x1b[") && seq[len - 1] == 'R')
        on_position_reply(seq, len);
    else if (starts_with(seq, len, "\x1bP1$r") && keeps_test_colour(seq, len))
        truecolor_echoed = true;
    else if (starts_with(seq, len, "\x1b]4;"))
        on_palette_reply(seq, len);
}

// All queries go out in one write, ended by DA1, which every terminal answers; whatever has
// not come back by then (or within the time limit) is taken as unsupported. Truecolor is asked
// by setting a 24-bit background and reading the attributes back; the modes the program
// changes are asked first, to be put back as they were; the cursor is where the shell left it;
// the 16 palette entries, to be put back after palette frames.
static void ask_terminal()
{
    got_da1 = sync_supported = truecolor_echoed = false;
    autowrap_found = cursor_found = altscroll_found = 0;
    cursor_report_row = 0;
    std::memset(palette_found, 0, sizeof palette_found);
    std::string queries =
        "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[?2026$p\x1b[?7$p\x1b[?25$p"
        "\x1b[?1007$p\x1b[6n";
    for (int entry = 0; entry < 16; entry++)
        queries += "\x1b]4;" + std::to_string(entry) + ";?\a";
    queries += "\x1b[c";
    write_all(queries.data(), queries.size());
    queries_sent = now_ns();
    int64_t limit = queries_sent + QUERY_WAIT_NS;
    while (!got_da1 && !quit_signal) {
        int64_t left = limit - now_ns();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, int(left / 1000000) + 1) > 0)
            read_input();
    }
}

// Each entry written back with the colour it had (a bare OSC 104 would lose a theme set by
// OSC 4, and st ignores it); one the terminal never told is reset to its default.
static std::string palette_restore()
{
    std::string r, unknown;
    for (int entry = 0; entry < 16; entry++) {
        if (palette_found[entry][0])
            r += "\x1b]4;" + std::to_string(entry) + ";" + palette_found[entry] + "\a";
        else
            unknown += ";" + std::to_string(entry);
    }
    if (!unknown.empty())
        r += "\x1b]104" + unknown + "\a";
    return r;
}

static bool mode_was_reset(int found) { return found == 2 || found == 4; }

// Alternate scroll is put back only where the terminal said it had it on (VTE does by
// default); autowrap and the cursor are on unless the terminal said otherwise.
static void build_restore()
{
    std::string r = "\x1b[?2026l\x1b[0m\x1b[?1006l\x1b[?1000l";
    if (encoder.palette)
        r += palette_restore();
    r += altscroll_found == 1 || altscroll_found == 3 ? "\x1b[?1007h" : "\x1b[?1007l";
    r += mode_was_reset(autowrap_found) ? "\x1b[?7l" : "\x1b[?7h";
    r += mode_was_reset(cursor_found) ? "\x1b[?25l" : "\x1b[?25h";
    r += "\x1b[?1049l";
    restore_len = 0;  // a crash meanwhile sends nothing rather than half of it
    std::memcpy(restore_seq, r.data(), std::min(r.size(), sizeof restore_seq));
    restore_len = sig_atomic_t(std::min(r.size(), sizeof restore_seq));
}

static bool truecolor_announced()
{
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

// KOB003_COLOURS forces a way of showing colours; unset or empty, the terminal's answers
// choose. False for a value that names none.
static bool colours_forced(ColourMode* mode)
{
    const char* value = std::getenv("KOB003_COLOURS");
    if (!value || !*value)
        *mode = ColourMode::any;
    else if (std::strcmp(value, "palette") == 0)
        *mode = ColourMode::palette;
    else if (std::strcmp(value, "truecolor") == 0)
        *mode = ColourMode::truecolor;
    else if (std::strcmp(value, "256") == 0)
        *mode = ColourMode::xterm256;
    else
        return false;
    return true;
}

// Palette frames where the terminal told all 16 entries (so they can be put back), 24-bit
// colour where it announces or keeps it, else the 256 colours.
ColourMode choose_colours(ColourMode forced, bool palette_told, bool truecolor)
{
    if (forced != ColourMode::any)
        return forced;
    if (palette_told)
        return ColourMode::palette;
    return truecolor ? ColourMode::truecolor : ColourMode::xterm256;
}

static void enter_raw_mode()
{
    termios raw = saved_termios;
    // No echo, no line editing, no CR/LF translation either way, 8-bit input. ISIG stays so
    // that Ctrl-C and Ctrl-Z work as the reader expects. TCSANOW: keys typed before the start
    // are the reader's first keys, not something to throw away.
    raw.c_iflag &= ~(IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
}

// Everything on the terminal is unknown after a take: the next frame repaints it all.
static void take_again()
{
    enter_raw_mode();
    taken = 1;
    outq.clear();
    write_all(ENTER_ALTERNATE, sizeof ENTER_ALTERNATE - 1);
    write_all(SET_MODES, sizeof SET_MODES - 1);
    apply_size();
}

// The answers still on their way when the terminal is given back (a quit in the first moments
// over a slow link) are waited for a little and dropped, so they are not typed into the shell.
static void drop_owed_answers()
{
    int64_t until = std::min(queries_sent + OWED_UNTIL_NS, now_ns() + OWED_WAIT_NS);
    for (int64_t left; answers_owed() && (left = until - now_ns()) > 0;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, int(left / 1000000) + 1) > 0 && !(p.revents & POLLIN))
            return;  // hung up
        if (!read_owed_answers())
            return;
    }
}

// The frame not yet sent is dropped, never the restore: when a terminal that has stopped
// reading has no room left for the restore, what still waits for it in the kernel (frames for
// the screen about to be left) is flushed, and the restore sent again, whole, to arrive
// whenever it reads again. Output stopped outright is waited for a little.
static void send_restore()
{
    outq.clear();
    if (write_within(restore_seq, size_t(restore_len), 0))
        return;
    tcflush(fd, TCOFLUSH);
    write_within(restore_seq, size_t(restore_len), RESTORE_WAIT_NS);
}

// Never stops or blocks: SIGTTOU and SIGTTIN are held off, so a job the shell has put in the
// background (stopped, then killed) still leaves the alternate screen and its modes behind it,
// and reads nothing there.
// TCSADRAIN, not TCSAFLUSH: keys typed during the quit reach the shell. The mask is this
// thread's own: the sound libraries run threads of their own.
static void give_back()
{
    if (!taken)
        return;
    sigset_t job_control, old;
    sigemptyset(&job_control);
    sigaddset(&job_control, SIGTTOU);
    sigaddset(&job_control, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &job_control, &old);
    drop_owed_answers();
    build_restore();  // with what answers came late
    send_restore();
    tcsetattr(fd, TCSADRAIN, &saved_termios);
    taken = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

static void redraw_now()
{
    if (last_screen)
        present_frame(*last_screen);
}

// Ctrl-Z: give the terminal back, stop, and once continued in the foreground take it again.
static void suspend()
{
    give_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    handle(SIGTSTP, on_suspend);
    if (wait_for_foreground()) {
        take_again();
        redraw_now();
    }
}

// Stopped by something else (SIGSTOP, SIGTTOU): the shell has put its own modes back and
// written on the screen meanwhile, so everything is taken again and redrawn.
static void resume()
{
    if (!wait_for_foreground())
        return;
    take_again();
    redraw_now();
}

// Signals are only noted by their handlers; this acts on them from the program's own flow. A
// quit signal is left for the console, which takes the way out.
static void service_signals()
{
    if (quit_signal)
        return;
    if (suspend_asked) {
        suspend_asked = 0;
        continued = 0;
        suspend();
        continued = 0;
    }
    if (continued) {
        continued = 0;
        if (taken)
            resume();
    }
    if (resized) {
        resized = 0;
        apply_size();
    }
}

// A terminal that cannot place the cursor (TERM=dumb, an editor's shell buffer) would show the
// escape sequences as text.
static bool tty_found, cursor_placed;

static bool t_can_take()
{
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    tty_found = tty >= 0 && isatty(tty);
    if (tty >= 0)
        close(tty);
    cursor_placed = terminal_places_cursor(std::getenv("TERM"));
    return tty_found && cursor_placed;
}

static bool t_take(int* cursor_row)
{
    *cursor_row = 0;
    ColourMode forced;
    if (!colours_forced(&forced)) {
        std::fprintf(stderr,
                     "kob003: KOB003_COLOURS=%s is none of \"palette\", \"truecolor\" and "
                     "\"256\"\n",
                     std::getenv("KOB003_COLOURS"));
        std::exit(1);
    }
    if (!t_can_take())
        return false;
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    install_handlers();
    if (!isatty(fd) || !wait_for_foreground() || tcgetattr(fd, &saved_termios) != 0) {
        close(fd);
        fd = -1;
        return false;
    }
    echo_as_found(&saved_termios);
    continued = 0;  // the stops on the way here were before the take
    // Our own open of the terminal: non-blocking here leaves the shell's descriptors alone.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    keys_init(keys, on_reply, nullptr);
    build_restore();
    std::atexit(term_release);
    enter_raw_mode();
    taken = 1;
    write_all(ENTER_ALTERNATE, sizeof ENTER_ALTERNATE - 1);
    ask_terminal();
    build_restore();
    write_all(SET_MODES, sizeof SET_MODES - 1);
    ColourMode mode =
        choose_colours(forced, palette_all_found(), truecolor_announced() || truecolor_echoed);
    encoder_init(encoder, mode == ColourMode::truecolor, sync_supported);
    encoder_use_palette(encoder, mode == ColourMode::palette);
    build_restore();  // with the palette to put back
    apply_size();
    if (cursor_report_row > 0)
        *cursor_row = std::clamp(cursor_report_row - encoder.origin_row, 1, SCREEN_ROWS);
    frame_start(frames, now_ns());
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
// and acting on signals meanwhile. Returns early when a quit signal comes, and, waiting for a
// key, when the terminal must be drawn anew (resized, taken again after a stop).
static void wait_until(int64_t deadline, bool for_key)
{
    unsigned redraws = redraws_asked;
    for (;;) {
        service_signals();
        if (quit_signal)
            return;
        if (for_key && redraws != redraws_asked)
            return;  // resized or taken again: the loop's next look shows the screen anew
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
        bool reading = input_room() > 0 || (input_held && answers_owed());
        short events = short((reading ? POLLIN : 0) | (outq.empty() ? 0 : POLLOUT));
        pollfd p = {fd, events, 0};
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

// When the screen next needs a frame: never while it cannot be shown (too small, or not ours:
// a resize or taking it again redraws it all), the next frame while the terminal still takes
// the last one, else when the screen or its blink changes.
static int64_t frame_needed(const Screen& s)
{
    if (!taken || too_small)
        return -1;
    if (!outq.empty() || !encoder.front_valid)
        return frame_next(frames);
    return frame_needed_at(frames, shown, s, false);
}

// A polling loop's look at the keyboard: returns at once when a key is there, else when the
// screen needs its next frame, having shown it, or when the music needs its update. So a key
// reaches the screen within a frame, and a screen that does not change costs no wake-ups.
static bool t_key_waiting(const Screen& s, int64_t wake_by)
{
    last_screen = &s;
    if (!t_key_ready()) {
        int64_t until = earliest(frame_needed(s), wake_by);
        wait_until(until < 0 ? now_ns() + LONGEST_WAIT_NS : until, true);
    }
    show_due_frame(s, now_ns());
    return keys_ready(keys);
}

static int t_read_key() { return keys_read(keys); }

static void t_wait_retrace(const Screen& s)
{
    last_screen = &s;
    wait_until(frame_next(frames), false);
    show_due_frame(s, now_ns());
}

static void t_hold_input() { input_held = true; }
static int64_t t_now() { return now_ns(); }
static int t_pending_signal() { return quit_signal; }
static bool t_closed() { return false; }  // a terminal is given back, never closed under us

static const char* t_no_display()
{
    static char message[160];
    if (tty_found && !cursor_placed) {
        std::snprintf(message, sizeof message,
                      "TERM=%.40s is a terminal that cannot place the cursor; run it in one that "
                      "can (xterm, the console), of at least 80x25",
                      std::getenv("TERM"));
        return message;
    }
    return "there is no terminal to draw on; run it in an interactive terminal of at least "
           "80x25";
}

static const ConsoleBackend TERMINAL = {
    t_take,         term_release, t_hold_input,     t_key_waiting, t_key_ready,  t_read_key,
    t_wait_retrace, t_now,        t_pending_signal, t_closed,      t_no_display, t_can_take};

const ConsoleBackend* term_backend() { return &TERMINAL; }

}  // namespace kob
