// Which backend the program runs on, and how a display the reader closed ends the run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/console.h"
#include "display/leave.h"
#include "tests/support/vconsole.h"

namespace {

using kob::BackendKind;

struct ChoiceCase {
    const char* forced;
    bool terminal_opens, graphical;
    BackendKind expected;
    bool unknown;
};

TEST(BackendChoice, ForcedOrByWhatIsThere)
{
    const ChoiceCase cases[] = {
        {nullptr, true, true, BackendKind::terminal, false},
        {nullptr, false, true, BackendKind::window, false},     // a desktop launcher
        {nullptr, false, false, BackendKind::terminal, false},  // which says there is none
        {nullptr, true, false, BackendKind::terminal, false},
        {"", false, true, BackendKind::window, false},
        {"window", true, false, BackendKind::window, false},
        {"terminal", false, true, BackendKind::terminal, false},
        {"vga", false, true, BackendKind::window, true},
        {"Window", true, true, BackendKind::terminal, true},
    };
    for (const ChoiceCase& c : cases) {
        bool unknown = !c.unknown;
        BackendKind got = kob::choose_backend(c.forced, c.terminal_opens, c.graphical, &unknown);
        std::string name = std::string(c.forced ? c.forced : "(unset)") +
                           (c.terminal_opens ? " tty" : " no tty") +
                           (c.graphical ? " display" : " no display");
        EXPECT_EQ(got, c.expected) << name;
        EXPECT_EQ(unknown, c.unknown) << name;
    }
}

// The way out as the shell registers it: the music first, then the display, then the exit.
bool music_shut;
void shut_music(int) { music_shut = true; }
void give_back(int) { kob::console_release(); }
void end(int status) { std::_Exit(music_shut && kob::vconsole_releases() == 1 ? status : 99); }

void close_then(void (*step)())
{
    kob::vconsole_use();
    kob::leave_reset();
    kob::leave_add(shut_music);
    kob::leave_add(give_back);
    kob::leave_add(end);
    kob::vconsole_keys({'1', 27});
    kob::vconsole_close();
    step();
    std::_Exit(98);  // the step returned: the close went unnoticed
}

TEST(DisplayClosed, EndsTheRunThroughTheWayOutWithStatusZero)
{
    EXPECT_EXIT(close_then([] { kob::KeyCode(); }), testing::ExitedWithCode(0), "")
        << "noticed by a loop's key read, before any key";
    EXPECT_EXIT(close_then(kob::waitretrace), testing::ExitedWithCode(0), "")
        << "noticed by a fade's retrace wait";
}

TEST(DisplayClosed, AQuitSignalStillGivesItsOwnStatus)
{
    EXPECT_EXIT(close_then([] {
                    kob::vconsole_signal(15);
                    kob::KeyCode();
                }),
                testing::ExitedWithCode(128 + 15), "");
}

}  // namespace
