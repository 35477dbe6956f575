// The console's frame clock, shared by every backend: the VGA text mode's 70.086 Hz refresh on
// a monotonic clock, the blink phases the card derives from it, and what the last frame showed,
// so a backend knows when a frame is due and whether it would show anything new.
#pragma once
#include <cstdint>

#include "display/model/screen.h"

namespace kob {

// One VGA frame, not rounded to whole nanoseconds: the rounding would add up over a run.
constexpr double FRAME_NS = 1e9 / 70.086;

// After a stall longer than this many frames the clock skips ahead instead of racing through
// the frames it missed.
constexpr int SKIP_AHEAD_FRAMES = 4;

// Frame k begins at start + k * FRAME_NS; index is the frame shown last.
struct FrameClock {
    int64_t start;
    int64_t index;
};

void frame_start(FrameClock& c, int64_t now);
int64_t frame_time(const FrameClock& c, int64_t k);
int64_t frame_next(const FrameClock& c);  // when the frame after the last shown one begins

// True when the next frame's time has come by `now`: the clock moves to it, or, after a stall,
// to the frame `now` falls in.
bool frame_due(FrameClock& c, int64_t now);

// The blink phases as the VGA counts them from the frame index: blinking text (attribute bit 7)
// is shown for 16 frames and hidden for 16, the cursor shown for 8 and hidden for 8, both shown
// from frame 0. The terminal, the window and the export all take this one rule.
constexpr int TEXT_BLINK_FRAMES = 16;
constexpr int CURSOR_BLINK_FRAMES = 8;

struct BlinkPhase {
    bool text_shown;    // blinking foregrounds are drawn, else hidden in their background
    bool cursor_shown;  // the cursor is drawn, when the screen shows one
};

BlinkPhase blink_at(int64_t frame);

// What a backend draws of the blink on this screen at this frame: blinking text counts only
// where a cell blinks, the cursor only where the screen shows one and the backend draws it
// (a terminal blinks its own). A screen that does not blink always gives the same phase.
BlinkPhase blink_shown(const Screen& s, int64_t frame, bool draws_cursor);

// The first frame after `frame` whose blink_shown differs, -1 when the screen never changes by
// blinking.
int64_t blink_change_after(const Screen& s, int64_t frame, bool draws_cursor);

// The last frame shown: cells, the sixteen text colours' DAC entries, the cursor, the blink.
struct ShownScreen {
    uint8_t cells[SCREEN_BYTES];
    uint8_t dac[64][3];
    bool cursor_visible;
    int col, row;
    BlinkPhase blink;
    bool valid;  // false: nothing is known to be on the display, the next frame draws it all
};

bool shown_already(const ShownScreen& shown, const Screen& s, BlinkPhase blink);
void shown_remember(ShownScreen& shown, const Screen& s, BlinkPhase blink);
inline void shown_forget(ShownScreen& shown) { shown.valid = false; }

// The earlier of two moments given as nanoseconds or -1 for none.
inline int64_t earliest(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : a < b ? a : b; }

// A backend waiting with nothing to wake for still looks around after this long, so a wake-up
// lost to a race (a signal just before the wait began) costs a second at most.
constexpr int64_t LONGEST_WAIT_NS = 1000000000;

// When the next frame must be shown, after the frame the clock stands at: the next frame when
// the screen differs from what was shown, the frame its blink changes at when it blinks, else
// -1 (nothing will change until the loops draw something).
int64_t frame_needed_at(const FrameClock& c, const ShownScreen& shown, const Screen& s,
                        bool draws_cursor);

}  // namespace kob
