#include "tests/support/vconsole.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "display/console.h"
#include "display/model/frame.h"

namespace kob {

static std::deque<int> script;
static int retraces;
static int idle_polls;
static void (*retrace_hook)();
static void (*poll_hook)();
static int cursor_row;
static int signal_noted;
static bool closed;
static bool input_held;
static int releases;

// The virtual clock starts at 0. A retrace wait moves it to the next frame; a look for a key
// with none in the script sleeps, as a backend does, to the next frame the screen needs or the
// moment the music wants its update, whichever comes first, and stays put when neither comes.
static int64_t clock_now;
static FrameClock frames;
static ShownScreen shown;
static int frames_drawn;
static int wakeups;

// A loop that polls an empty script this often is waiting for keys the test never gave.
constexpr int MAX_IDLE_POLLS = 100000;

static bool v_key_ready() { return !script.empty(); }

// A frame whose time has come shows the screen, and counts when it changed what was shown.
static void show_due_frame(const Screen& s)
{
    if (!frame_due(frames, clock_now))
        return;
    BlinkPhase blink = blink_shown(s, frames.index, true);
    if (shown_already(shown, s, blink))
        return;
    shown_remember(shown, s, blink);
    frames_drawn++;
}

static bool v_key_waiting(const Screen& s, int64_t wake_by)
{
    if (poll_hook)
        poll_hook();
    if (!script.empty()) {
        idle_polls = 0;
        show_due_frame(s);
        return true;
    }
    int64_t until = earliest(frame_needed_at(frames, shown, s, true), wake_by);
    if (until >= 0) {
        clock_now = std::max(clock_now, until);
        wakeups++;
        show_due_frame(s);
    }
    if (++idle_polls > MAX_IDLE_POLLS) {
        std::fputs("virtual console: the key script ran out while the program waits for keys\n",
                   stderr);
        std::abort();
    }
    return false;
}

static int v_read_key()
{
    if (script.empty()) {
        std::fputs("virtual console: read_key with an empty key script\n", stderr);
        std::abort();
    }
    int code = script.front();
    script.pop_front();
    return code;
}

static void v_wait_retrace(const Screen& s)
{
    retraces++;
    clock_now = std::max(clock_now, frame_next(frames));
    show_due_frame(s);
    if (retrace_hook)
        retrace_hook();
}

static bool v_take(int* row)
{
    *row = cursor_row;
    return true;
}

static void v_give_back() { releases++; }
static void v_hold_input() { input_held = true; }
static int64_t v_now() { return clock_now; }
static int v_pending_signal() { return signal_noted; }
static bool v_closed() { return closed; }
static const char* v_no_display() { return "the virtual console is always there"; }
static bool v_can_take() { return true; }

static const ConsoleBackend VIRTUAL = {v_take,           v_give_back, v_hold_input,   v_key_waiting,
                                       v_key_ready,      v_read_key,  v_wait_retrace, v_now,
                                       v_pending_signal, v_closed,    v_no_display,   v_can_take};

void vconsole_use()
{
    script.clear();
    retraces = 0;
    clock_now = 0;
    frame_start(frames, 0);
    shown_forget(shown);
    frames_drawn = 0;
    wakeups = 0;
    idle_polls = 0;
    retrace_hook = nullptr;
    poll_hook = nullptr;
    cursor_row = 0;
    signal_noted = 0;
    closed = false;
    input_held = false;
    releases = 0;
    console_use(&VIRTUAL);
}

void vconsole_keys(std::initializer_list<int> codes) { script.insert(script.end(), codes); }
int vconsole_keys_left() { return int(script.size()); }
int vconsole_retraces() { return retraces; }
int vconsole_frames_drawn() { return frames_drawn; }
int vconsole_wakeups() { return wakeups; }
const uint8_t* vconsole_shown_cells() { return shown.valid ? shown.cells : nullptr; }
void vconsole_on_retrace(void (*fn)()) { retrace_hook = fn; }
void vconsole_on_poll(void (*fn)()) { poll_hook = fn; }
void vconsole_cursor_row(int row) { cursor_row = row; }
void vconsole_signal(int sig) { signal_noted = sig; }
void vconsole_close() { closed = true; }
bool vconsole_input_held() { return input_held; }
int vconsole_releases() { return releases; }

}  // namespace kob
