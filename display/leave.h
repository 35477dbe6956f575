// The one way out. Every end of the program (quit, help, driver list, a failure, a signal)
// calls console_leave; the shell registers at start-up what must happen then, in order (the
// music shutdown, giving the display back, showing what was deferred, the exit itself).
#pragma once

namespace kob {

using LeaveStep = void (*)(int status);

void leave_add(LeaveStep step);  // runs after the steps added before it

// Runs the steps not yet run, in order. The last step is expected to end the process; if none
// does, the program aborts, since nothing may go on past the way out.
[[noreturn]] void console_leave(int status);

void leave_reset();  // forgets the steps (for tests)

}  // namespace kob
