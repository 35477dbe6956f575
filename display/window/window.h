// The window backend: the screen model in a window of its own, drawn dot for dot by the VGA
// renderer (9x16 cells, 720x400, the DAC's exact colours) and shown 4:3 as a monitor showed
// it, or with square dots (KOB003_ASPECT, see picture.h), scaled to the window with black
// around. Frames come on the same 70.086 Hz clock as the terminal's; keys come from SDL's
// keyboard events as DOS codes, clicks on the picture as the clicked cell's code, the wheel
// as Up and Down. Alt+Enter switches full screen; closing the window ends the
// run as a quit does. It keeps no terminal state and needs none.
#pragma once

#include "display/model/backend.h"

namespace kob {

const ConsoleBackend* window_backend();

}  // namespace kob
