/*
 * Stands in for a real console with a table of functions over static state, so a test runs without
 * display, keyboard or real time. Tests queue key codes, set the cursor row, signal and closed
 * flag, and read back counters; the program under test sees these through the backend table.
 * vconsole_use comes first in each test, since it resets that state and installs the table.
 */
#include "tests/support/vconsole.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "display/console.h"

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

// The virtual clock advances one VGA frame per retrace wait.
constexpr int64_t FRAME_NS = int64_t(1e9 / 70.086);

// A loop that polls an empty script this often is waiting for keys the test never gave.
constexpr int MAX_IDLE_POLLS = 100000;

static bool v_key_ready() { return !script.empty(); }

static bool v_key_waiting(const Screen&)
{
    // The hook runs before the script is checked, so keys it queues count in this same poll.
    if (poll_hook)
        poll_hook();
    if (!script.empty()) {
        idle_polls = 0;
        return true;
    }
    // Counts empty polls in a row: the 100001st aborts, and a poll that finds a key starts again
    // from 0.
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

static void v_wait_retrace(const Screen&)
{
    // Counted before the hook runs, so the hook already sees the new frame in v_now and
    // vconsole_retraces.
    retraces++;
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
// Time moves only with retrace waits: a frame truncates to 14268184 ns, so 70 waits give 998772880
// ns.
static int64_t v_now() { return retraces * FRAME_NS; }
static int v_pending_signal() { return signal_noted; }
static bool v_closed() { return closed; }
static const char* v_no_display() { return "the virtual console is always there"; }
static bool v_can_take() { return true; }

// Entries match the fields by position, and several share a signature, so a swapped pair could
// still compile.
static const ConsoleBackend VIRTUAL = {v_take,           v_give_back, v_hold_input,   v_key_waiting,
                                       v_key_ready,      v_read_key,  v_wait_retrace, v_now,
                                       v_pending_signal, v_closed,    v_no_display,   v_can_take};

void vconsole_use()
{
    script.clear();
    retraces = 0;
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

// Codes go behind those still unread, so repeated calls extend the script.
void vconsole_keys(std::initializer_list<int> codes) { script.insert(script.end(), codes); }
int vconsole_keys_left() { return int(script.size()); }
int vconsole_retraces() { return retraces; }
void vconsole_on_retrace(void (*fn)()) { retrace_hook = fn; }
void vconsole_on_poll(void (*fn)()) { poll_hook = fn; }
void vconsole_cursor_row(int row) { cursor_row = row; }
// The number stays pending after it is read, until another call or vconsole_use replaces it.
void vconsole_signal(int sig) { signal_noted = sig; }
void vconsole_close() { closed = true; }
bool vconsole_input_held() { return input_held; }
int vconsole_releases() { return releases; }

}  // namespace kob
