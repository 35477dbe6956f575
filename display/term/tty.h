// The terminal backend: owns /dev/tty, puts it in raw mode on the alternate screen, shows the
// screen model on it at a virtual 70.086 Hz retrace, and reads keys. It gives the terminal
// back as it found it (the modes it changed, the cursor, the normal screen) on release, and,
// with one write, on a crash. It takes the terminal only in the foreground, and takes it again
// after any stop.
#pragma once

#include "display/model/backend.h"

namespace kob {

const ConsoleBackend* term_backend();

// Gives the terminal back: cooked mode, cursor shown, alternate screen left. Safe to call
// more than once, and when the terminal was never taken.
void term_release();

}  // namespace kob
