// The frame clock on made-up times: the pacing, the skip-ahead after a stall, the blink phase
// every backend shows, and when a frame is needed at all.
#include "display/model/frame.h"

#include <gtest/gtest.h>

namespace {

using namespace kob;

constexpr int64_t START = 5000000000;  // any monotonic reading will do
constexpr int64_t MS = 1000000;

// Calls frame_due every `step` nanoseconds from `from` up to `until`; the frames it gave.
int frames_between(FrameClock& c, int64_t from, int64_t until, int64_t step)
{
    int shown = 0;
    for (int64_t t = from; t < until; t += step)
        shown += frame_due(c, t);
    return shown;
}

TEST(FrameClock, FramesBeginAtTheVgaRateWithoutRounding)
{
    FrameClock c;
    frame_start(c, START);
    // 70086 frames are exactly 1000 s: a frame rounded to whole nanoseconds would be 0.23 ns
    // short, 16 us over this run.
    EXPECT_EQ(frame_time(c, 70086), START + 1000 * int64_t(1000000000));
    EXPECT_EQ(frame_next(c), START + 14268184);  // 1e9 / 70.086, whole nanoseconds down
}

TEST(FrameClock, OneFrameWhenItsTimeHasCome)
{
    FrameClock c;
    frame_start(c, START);
    EXPECT_FALSE(frame_due(c, frame_next(c) - 1));
    EXPECT_EQ(c.index, 0);
    EXPECT_TRUE(frame_due(c, frame_next(c)));
    EXPECT_EQ(c.index, 1);
    EXPECT_FALSE(frame_due(c, frame_time(c, 1) + 1));  // the same frame is not shown twice
}

TEST(FrameClock, PolledOftenGivesSeventyFramesASecond)
{
    for (int64_t step : {int64_t(997), MS / 3, MS, 7 * MS}) {
        FrameClock c;
        frame_start(c, START);
        int shown = frames_between(c, START, START + 10 * int64_t(1000000000), step);
        EXPECT_GE(shown, 700) << "polled every " << step << " ns";
        EXPECT_LE(shown, 701) << "polled every " << step << " ns";
    }
}

// A short delay is caught up frame by frame (a fade keeps all its steps); a long stall is not
// raced through: the next look lands on the frame of the moment.
TEST(FrameClock, SkipsAheadAfterAStallOnly)
{
    FrameClock c;
    frame_start(c, START);
    int64_t late = frame_time(c, 4) + 1;  // three frames late: within the limit
    EXPECT_TRUE(frame_due(c, late));
    EXPECT_EQ(c.index, 1);
    EXPECT_TRUE(frame_due(c, late + 1));  // and the next look catches up one more
    EXPECT_EQ(c.index, 2);

    frame_start(c, START);
    int64_t after_stall = START + 1000 * MS;  // a second stopped
    EXPECT_TRUE(frame_due(c, after_stall));
    EXPECT_EQ(c.index, 70);
    EXPECT_FALSE(frame_due(c, after_stall + MS));
    EXPECT_TRUE(frame_due(c, frame_time(c, 71)));
    EXPECT_EQ(c.index, 71);
}

struct BlinkCase {
    int64_t frame;
    bool text_shown, cursor_shown;
};

// The VGA's count: both start shown, the cursor changes every 8 frames, blinking text every 16.
TEST(FrameBlink, FollowsTheVgaFromFrameZero)
{
    for (BlinkCase b : {BlinkCase{0, true, true},
                        {7, true, true},
                        {8, true, false},
                        {15, true, false},
                        {16, false, true},
                        {24, false, false},
                        {31, false, false},
                        {32, true, true},
                        {70090, true, false}}) {
        BlinkPhase p = blink_at(b.frame);
        EXPECT_EQ(p.text_shown, b.text_shown) << "frame " << b.frame;
        EXPECT_EQ(p.cursor_shown, b.cursor_shown) << "frame " << b.frame;
    }
}

Screen still_screen()
{
    Screen s;
    screen_reset(s);
    s.cursor_visible = false;
    return s;
}

TEST(FrameBlink, OnlyWhatTheScreenShowsBlinks)
{
    Screen s = still_screen();
    EXPECT_TRUE(blink_shown(s, 16, true).text_shown);  // nothing blinks here
    EXPECT_FALSE(blink_shown(s, 0, true).cursor_shown);
    EXPECT_EQ(blink_change_after(s, 0, true), -1);

    s.cells[2 * 80 + 1] = 0x8F;  // one blinking cell
    EXPECT_FALSE(blink_shown(s, 16, true).text_shown);
    EXPECT_TRUE(blink_shown(s, 32, true).text_shown);
    EXPECT_EQ(blink_change_after(s, 0, true), 16);
    EXPECT_EQ(blink_change_after(s, 16, true), 32);

    s.cursor_visible = true;
    EXPECT_TRUE(blink_shown(s, 0, true).cursor_shown);
    EXPECT_FALSE(blink_shown(s, 0, false).cursor_shown);  // a terminal blinks its own
    EXPECT_EQ(blink_change_after(s, 3, true), 8);
    EXPECT_EQ(blink_change_after(s, 3, false), 16);
}

TEST(ShownScreen, KnowsWhatIsAlreadyShown)
{
    Screen s = still_screen();
    ShownScreen shown{};
    BlinkPhase b = blink_shown(s, 0, true);
    EXPECT_FALSE(shown_already(shown, s, b));
    shown_remember(shown, s, b);
    EXPECT_TRUE(shown_already(shown, s, b));
    EXPECT_FALSE(shown_already(shown, s, BlinkPhase{false, false}));

    Screen changed = s;
    changed.cells[100] = 'x';
    EXPECT_FALSE(shown_already(shown, changed, b));
    changed = s;
    changed.dac[20][0] = 1;  // brown's entry
    EXPECT_FALSE(shown_already(shown, changed, b));
    changed = s;
    changed.dac[64][0] = 1;  // no text colour shows it
    EXPECT_TRUE(shown_already(shown, changed, b));
    changed = s;
    changed.col = 2;
    EXPECT_FALSE(shown_already(shown, changed, b));
    shown_forget(shown);
    EXPECT_FALSE(shown_already(shown, s, b));
}

// A screen shown as it is needs no frame until it changes or its blink does.
TEST(ShownScreen, AFrameIsNeededOnlyForAChange)
{
    FrameClock c;
    frame_start(c, START);
    Screen s = still_screen();
    ShownScreen shown{};
    EXPECT_EQ(frame_needed_at(c, shown, s, true), frame_time(c, 1));  // nothing shown yet
    shown_remember(shown, s, blink_shown(s, 0, true));
    EXPECT_EQ(frame_needed_at(c, shown, s, true), -1);

    s.cells[0] = 'A';
    EXPECT_EQ(frame_needed_at(c, shown, s, true), frame_time(c, 1));

    s.cells[1] = 0x8F;
    shown_remember(shown, s, blink_shown(s, 0, true));
    c.index = 5;
    EXPECT_EQ(frame_needed_at(c, shown, s, true), frame_time(c, 16));
    c.index = 15;  // the change is the very next frame
    EXPECT_EQ(frame_needed_at(c, shown, s, true), frame_time(c, 16));
}

}  // namespace
