// The browser backend (built only by tools/build-web, with Emscripten): the screen model drawn
// by the VGA renderer into the page's canvas, 720x400 dots in the DAC's exact colours, which
// the page scales (nearest, 4:3 by default) into the tab with black around. Frames come on the
// same 70.086 Hz clock as the terminal's and the window's; every wait sleeps through
// emscripten_sleep, so the program's loops stay as they are and the browser runs between
// frames. The page hands its keyboard, wheel and click events to the functions below, which
// give the same DOS codes as the window (display/window/keys.h).
//
// Before the first frame of the issue the page shows the start-up lines and "press any key or
// click to start": browsers start sound only after a gesture. When the run ends, the page shows
// what was printed and that the issue has ended; the page starts it again on a key or click.
#pragma once

#include "display/model/backend.h"

namespace kob {

const ConsoleBackend* web_backend();

}  // namespace kob
