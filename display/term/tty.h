// The terminal backend: owns /dev/tty, puts it in raw mode on the alternate screen, shows the
// screen model on it at a virtual 70.086 Hz retrace, and reads keys. It gives the terminal
// back as it found it (the modes it changed, the cursor, the normal screen) on release, and,
// with one write, on a crash. It takes the terminal only in the foreground, and takes it again
// after any stop.
#pragma once

#include "display/model/backend.h"

namespace kob {

const ConsoleBackend* term_backend();

// How colours are shown: the 16 palette entries set to the DAC's colours (palette frames),
// 24-bit SGR, or the nearest of xterm's 256. any: not forced, the terminal's answers choose.
enum class ColourMode { any, palette, truecolor, xterm256 };

// The mode used, given what KOB003_COLOURS forces, whether the terminal told all 16 palette
// entries, and whether it has 24-bit colour.
ColourMode choose_colours(ColourMode forced, bool palette_told, bool truecolor);

// Gives the terminal back: cooked mode, cursor shown, alternate screen left. Safe to call
// more than once, and when the terminal was never taken.
void term_release();

}  // namespace kob
