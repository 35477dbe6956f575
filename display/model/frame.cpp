/*
 * Works out when frames fall due and whether the next one would look any different. Frame times
 * come from a fixed start and an index that frame_due advances; the blink phase comes from the
 * same index. frame_needed_at sets both against the screen kept by shown_remember, giving a
 * backend its wake-up time.
 */
#include "display/model/frame.h"

#include <cstring>

namespace kob {

void frame_start(FrameClock& c, int64_t now)
{
    c.start = now;
    c.index = 0;
}

int64_t frame_time(const FrameClock& c, int64_t k)
{
    return c.start + int64_t(double(k) * FRAME_NS);
}

int64_t frame_next(const FrameClock& c) { return frame_time(c, c.index + 1); }

bool frame_due(FrameClock& c, int64_t now)
{
    if (now < frame_next(c))
        return false;
    c.index++;
    if (now - frame_time(c, c.index) > int64_t(SKIP_AHEAD_FRAMES * FRAME_NS)) {
        // From frame 0 with 85609108 ns elapsed, the division gives 5.99 and so 5, though frame 6
        // begins at that very nanosecond; the check below raises it to 6.
        c.index = int64_t(double(now - c.start) / FRAME_NS);
        if (frame_time(c, c.index + 1) <= now)  // the frame's start is rounded down
            c.index++;
    }
    return true;
}

BlinkPhase blink_at(int64_t frame)
{
    return BlinkPhase{frame / TEXT_BLINK_FRAMES % 2 == 0, frame / CURSOR_BLINK_FRAMES % 2 == 0};
}

static bool any_blinking(const Screen& s)
{
    // Odd offsets hold the attributes, so character codes above 127 are not taken for blinking.
    for (int i = 1; i < SCREEN_BYTES; i += 2)
        if (s.cells[i] & 0x80)
            return true;
    return false;
}

static bool cursor_drawn(const Screen& s, bool draws_cursor)
{
    return draws_cursor && s.cursor_visible;
}

BlinkPhase blink_shown(const Screen& s, int64_t frame, bool draws_cursor)
{
    BlinkPhase b = blink_at(frame);
    // A fixed phase where nothing blinks keeps shown_already from reporting a change.
    if (!any_blinking(s))
        b.text_shown = true;
    if (!cursor_drawn(s, draws_cursor))
        b.cursor_shown = false;
    return b;
}

int64_t blink_change_after(const Screen& s, int64_t frame, bool draws_cursor)
{
    // The cursor's 8 frames divide the text's 16, so its period also catches each text change:
    // after frame 10 comes 16.
    int period = cursor_drawn(s, draws_cursor) ? CURSOR_BLINK_FRAMES
                 : any_blinking(s)             ? TEXT_BLINK_FRAMES
                                               : 0;
    return period ? (frame / period + 1) * period : -1;
}

bool shown_already(const ShownScreen& shown, const Screen& s, BlinkPhase blink)
{
    // Only DAC entries 0-63 are compared; a change above them causes no redraw.
    return shown.valid && blink.text_shown == shown.blink.text_shown &&
           blink.cursor_shown == shown.blink.cursor_shown &&
           s.cursor_visible == shown.cursor_visible && s.col == shown.col && s.row == shown.row &&
           std::memcmp(s.cells, shown.cells, sizeof shown.cells) == 0 &&
           std::memcmp(s.dac, shown.dac, sizeof shown.dac) == 0;
}

void shown_remember(ShownScreen& shown, const Screen& s, BlinkPhase blink)
{
    std::memcpy(shown.cells, s.cells, sizeof shown.cells);
    std::memcpy(shown.dac, s.dac, sizeof shown.dac);
    shown.cursor_visible = s.cursor_visible;
    shown.col = s.col;
    shown.row = s.row;
    shown.blink = blink;
    shown.valid = true;
}

int64_t frame_needed_at(const FrameClock& c, const ShownScreen& shown, const Screen& s,
                        bool draws_cursor)
{
    int64_t next = c.index + 1;
    if (!shown_already(shown, s, blink_shown(s, next, draws_cursor)))
        return frame_time(c, next);
    int64_t change = blink_change_after(s, c.index, draws_cursor);
    return change < 0 ? -1 : frame_time(c, change);
}

}  // namespace kob
