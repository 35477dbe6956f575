// What a console backend does for the console: it is handed the screen model and shows it, and
// it supplies the keys, the retrace and the clock. The terminal is one backend, a window of its
// own another, memory (for the tests) a third.
#pragma once
#include <cstdint>

#include "display/model/screen.h"

namespace kob {

// What the console wants done in a crash once a backend's fatal-signal handler has given the
// display back (standard error put back, with what it caught shown). The console sets it
// before any backend takes the display; it must be async-signal-safe.
extern void (*after_crash_restore)();

struct ConsoleBackend {
    // Takes the display over. False, having changed nothing, when there is none (or a quit
    // signal came while waiting to be allowed to take it: see pending_signal). *cursor_row is
    // the model row (1-25) the reader's cursor was on, 0 when unknown.
    bool (*take)(int* cursor_row);
    void (*give_back)();                  // safe to call twice, and when never taken
    void (*hold_input)();                 // the quit has begun: read no more input
    bool (*key_waiting)(const Screen&);   // may wait up to the next frame, showing it
    bool (*key_ready)();                  // never waits
    int (*read_key)();                    // only when a key is ready
    void (*wait_retrace)(const Screen&);  // returns as the next retrace begins, frame shown
    int64_t (*now)();                     // monotonic clock, nanoseconds
    int (*pending_signal)();              // a quit signal that came (SIGINT ...), or 0
    bool (*closed)();                     // the reader closed the display: the run ends
    const char* (*no_display)();          // why take found none, in words for the reader
    // Whether take would find a display, changing nothing the reader sees; asked before the
    // sound starts, so a run that cannot show anything ends at once. False sets no_display.
    bool (*can_take)();
};

}  // namespace kob
