// The polling loops on the virtual clock: a look for a key sleeps until a key, the next frame
// the screen needs, or the music's next update, and nothing else wakes it.
#include <gtest/gtest.h>

#include <cstring>

#include "display/console.h"
#include "display/model/frame.h"
#include "display/palette.h"
#include "shell/menu.h"
#include "tests/support/vconsole.h"

namespace kob {
namespace {

constexpr int DOWN = 80, ESC = 27;

void start_console()
{
    vconsole_use();
    set_music_update(nullptr);
    set_music_due(nullptr);
    setcursor(CursorShape::hidden);
}

// A still screen is shown once, then the loop asks for no frame and the clock stands still
// until a key comes.
TEST(IdleLoop, AStillScreenAsksForNoFrameUntilAKey)
{
    start_console();
    writetext("still");
    EXPECT_EQ(KeyCode(), 0);  // the change is shown at the next frame
    EXPECT_EQ(vconsole_frames_drawn(), 1);
    int64_t shown_at = now();
    EXPECT_EQ(shown_at, frame_time(FrameClock{0, 0}, 1));
    for (int pass = 0; pass < 1000; pass++)
        ASSERT_EQ(KeyCode(), 0);
    EXPECT_EQ(now(), shown_at) << "an idle loop woke for nothing";
    EXPECT_EQ(vconsole_wakeups(), 1);
    EXPECT_EQ(vconsole_frames_drawn(), 1);
    vconsole_keys({'a'});
    EXPECT_EQ(KeyCode(), 'a');
    EXPECT_EQ(now(), shown_at);
}

// A blinking cell wakes the loop at each change of its blink, 16 frames apart, and only then.
TEST(IdleLoop, ABlinkingCellWakesTheLoopAtEachBlinkOnly)
{
    start_console();
    setfg(15);
    console_screen().attr |= 0x80;
    writetext("*");
    KeyCode();
    ASSERT_EQ(vconsole_frames_drawn(), 1);
    FrameClock c = {0, 0};
    for (int blink = 1; blink <= 6; blink++) {
        EXPECT_EQ(KeyCode(), 0);
        EXPECT_EQ(now(), frame_time(c, 16 * blink)) << "blink " << blink;
        EXPECT_EQ(vconsole_frames_drawn(), 1 + blink);
        EXPECT_EQ(console_screen().cells[1] & 0x80, 0x80);
    }
    EXPECT_EQ(vconsole_wakeups(), 7);
}

// The music's wish wakes the loop even when the screen needs nothing.
int64_t music_wants_at = -1;
int64_t wanted() { return music_wants_at; }

TEST(IdleLoop, TheMusicsNextUpdateWakesTheLoop)
{
    start_console();
    KeyCode();  // the first frame
    int64_t t = now();
    set_music_due(wanted);
    music_wants_at = t + 186000000;
    EXPECT_EQ(KeyCode(), 0);
    EXPECT_EQ(now(), music_wants_at);
    music_wants_at = -1;
    KeyCode();
    EXPECT_EQ(now(), t + 186000000);
    set_music_due(nullptr);
}

// A fade is still 64 frames on the clock, one palette step a frame, each step shown.
TEST(IdleLoop, AFadeStillTakesItsSixtyFourFrames)
{
    start_console();
    init();
    blankpal();
    KeyCode();
    int64_t start = now();
    int drawn = vconsole_frames_drawn();
    fadein();
    EXPECT_EQ(vconsole_retraces(), 64);
    EXPECT_NEAR(double(now() - start), 64 * FRAME_NS, 1.0);
    // Each level is shown but those that round to the colours of the one before.
    EXPECT_GE(vconsole_frames_drawn() - drawn, 60);
}

// Down in the menu reaches the display within one frame of the key.
int64_t key_at = -1, highlight_shown_at = -1;
int polls;

void press_down_then_watch()
{
    polls++;
    if (polls == 50) {
        vconsole_keys({0, DOWN});
        key_at = now();
    }
    const uint8_t* shown = vconsole_shown_cells();
    int i = ((MENU_FIRST_ROW + 1 - 1) * 80 + (MENU_COL - 1)) * 2 + 1;  // entry 1's first cell
    if (key_at >= 0 && highlight_shown_at < 0 && shown && shown[i] == 0x3F)
        highlight_shown_at = now();
    if (highlight_shown_at >= 0 && polls > 100 && vconsole_keys_left() == 0)
        vconsole_keys({ESC});
}

TEST(IdleLoop, AKeyReachesTheScreenInTheNextFrame)
{
    start_console();
    set_menu_action(nullptr);
    init();
    menu = {0, MENU_FIRST_ROW};
    showmenu();
    fadein();
    polls = 0;
    key_at = highlight_shown_at = -1;
    vconsole_on_poll(press_down_then_watch);
    menuloop();
    vconsole_on_poll(nullptr);
    ASSERT_GE(key_at, 0);
    ASSERT_GE(highlight_shown_at, 0) << "the new highlight never reached the display";
    EXPECT_LE(highlight_shown_at - key_at, int64_t(FRAME_NS) + 1);
}

}  // namespace
}  // namespace kob
