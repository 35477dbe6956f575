/*
 * Feeds the console from an in-memory queue of key codes and counts retraces instead of waiting
 * for them. Call vconsole_use first: it clears the queue, counts and hooks before installing the
 * backend. Either hook can then queue more keys while the program runs.
 */
#include "display/vconsole.h"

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

// A loop that polls an empty script this often is waiting for keys the test never gave.
constexpr int MAX_IDLE_POLLS = 100000;

static bool v_key_ready() { return !script.empty(); }

static bool v_key_waiting()
{
    // Runs before the queue is checked, so a key the hook adds is seen by this same poll.
    if (poll_hook)
        poll_hook();
    if (!script.empty()) {
        idle_polls = 0;
        return true;
    }
    // Only empty polls in a row add up, since a waiting key resets the count; the 100001st aborts.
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

static bool v_in_retrace() { return false; }

static void v_wait_retrace()
{
    // Counted before the hook runs, so on the first retrace the hook reads 1 from
    // vconsole_retraces.
    retraces++;
    if (retrace_hook)
        retrace_hook();
}

static const ConsoleBackend VIRTUAL = {v_key_waiting, v_key_ready, v_read_key, v_in_retrace,
                                       v_wait_retrace};

void vconsole_use()
{
    script.clear();
    retraces = 0;
    idle_polls = 0;
    retrace_hook = nullptr;
    poll_hook = nullptr;
    console_use(&VIRTUAL);
}

void vconsole_keys(std::initializer_list<int> codes) { script.insert(script.end(), codes); }
int vconsole_keys_left() { return int(script.size()); }
int vconsole_retraces() { return retraces; }
void vconsole_on_retrace(void (*fn)()) { retrace_hook = fn; }
void vconsole_on_poll(void (*fn)()) { poll_hook = fn; }

}  // namespace kob
