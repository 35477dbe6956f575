// The terminal backend: owns /dev/tty, puts it in raw mode on the alternate screen, shows the
// screen model on it at a virtual 70.086 Hz retrace, and reads keys. It gives the terminal
// back as it found it on every way out: a normal quit, exit(), the usual signals, and, as far
// as possible, a crash.
#pragma once

namespace kob {

// Installs the terminal as the console backend. Nothing is sent to the terminal yet.
void term_use();

// Takes the terminal over. Gives false, changing nothing, when there is no terminal.
bool term_take();

// Gives the terminal back: cooked mode, cursor shown, alternate screen left. Safe to call
// more than once, and when the terminal was never taken.
void term_release();

}  // namespace kob
