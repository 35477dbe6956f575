#include "display/leave.h"

#include <cstdio>
#include <cstdlib>

namespace kob {

constexpr int MAX_STEPS = 8;

static LeaveStep steps[MAX_STEPS];
static int step_count;
static int next_step;  // a step that leaves again (a signal during a fade) continues from here

void leave_add(LeaveStep step)
{
    if (step_count < MAX_STEPS)
        steps[step_count++] = step;
}

void console_leave(int status)
{
    while (next_step < step_count)
        steps[next_step++](status);
    std::fputs("kob003: the way out ended without an exit\n", stderr);
    std::abort();
}

void leave_reset()
{
    step_count = 0;
    next_step = 0;
}

}  // namespace kob
