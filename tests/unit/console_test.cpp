// The console over the virtual backend: what was printed before the take, placed where the
// reader saw it; the way out and its steps; a backend's quit signal turned into the way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "display/console.h"
#include "display/leave.h"
#include "display/palette.h"
#include "display/printed.h"
#include "tests/support/vconsole.h"

namespace kob {
namespace {

std::string row_text(int row)
{
    std::string out;
    for (int col = 1; col <= SCREEN_COLS; col++)
        out += char(screen_cell(console_screen(), col, row)[0]);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

struct SeedCase {
    const char* name;
    int cursor_row;  // where the backend says the reader's cursor is, 0 unknown
    int lines;       // "line 1" ... printed, the last one without a line end
    int first_row;   // where the first line still on the screen lands
    int first_line;  // and which line that is
};

class Seed : public testing::TestWithParam<SeedCase> {};

INSTANTIATE_TEST_SUITE_P(Cursors, Seed,
                         testing::Values(SeedCase{"Unknown", 0, 5, 1, 1},
                                         SeedCase{"MidScreen", 10, 5, 6, 1},
                                         SeedCase{"BottomRow", 25, 5, 21, 1},
                                         SeedCase{"LinesAboveTheTopScrolledAway", 3, 5, 1, 3},
                                         SeedCase{"OneLineOnTheTopRow", 1, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines end on the cursor's row with the cursor after the last one, as the shell left
// them; the rest of the screen is blank.
TEST_P(Seed, PrintedLinesEndOnTheCursorsRow)
{
    const SeedCase& c = GetParam();
    printed_reset();
    std::string last;
    testing::internal::CaptureStdout();  // say prints them too
    for (int i = 1; i <= c.lines; i++) {
        last = "line " + std::to_string(i);
        say((last + (i < c.lines ? "\n" : "")).c_str());
    }
    testing::internal::GetCapturedStdout();
    vconsole_use();
    vconsole_cursor_row(c.cursor_row);
    ASSERT_TRUE(console_take());

    int last_row = c.first_row + c.lines - c.first_line;
    for (int row = 1; row <= SCREEN_ROWS; row++) {
        bool printed_here = row >= c.first_row && row <= last_row;
        std::string expected =
            printed_here ? "line " + std::to_string(c.first_line + row - c.first_row) : "";
        EXPECT_EQ(row_text(row), expected) << "row " << row;
    }
    EXPECT_EQ(cursorrow(), last_row);
    EXPECT_EQ(cursorcol(), int(last.size()) + 1);
    printed_reset();
}

// ---------------------------------------------------------------- the way out

struct Ended {
    int status;
};

std::vector<std::string> steps_run;

void note_step(int status) { steps_run.push_back("note " + std::to_string(status)); }
void end_step(int status)
{
    steps_run.push_back("end " + std::to_string(status));
    throw Ended{status};  // stands in for the exit
}

// A step interrupted by a signal that takes the way out again, as a quit fade would.
void leaving_again_step(int status)
{
    steps_run.push_back("again " + std::to_string(status));
    if (status != 128 + SIGTERM)
        console_leave(128 + SIGTERM);
}

class Leave : public testing::Test {
protected:
    void SetUp() override
    {
        leave_reset();
        steps_run.clear();
    }
    void TearDown() override { leave_reset(); }

    // Takes the way out through call, and returns the status the last step ended with.
    template <typename Call>
    int status_of(Call call)
    {
        try {
            call();
        } catch (const Ended& e) {
            return e.status;
        }
        ADD_FAILURE() << "the way out was not taken";
        return -1;
    }
};

TEST_F(Leave, StepsRunOnceInOrderWithTheStatus)
{
    leave_add(note_step);
    leave_add(leaving_again_step);
    leave_add(note_step);
    leave_add(end_step);
    EXPECT_EQ(status_of([] { console_leave(3); }), 128 + SIGTERM);
    // The second way out carries on after the step it interrupted, never again from the top.
    EXPECT_EQ(steps_run, (std::vector<std::string>{"note 3", "again 3", "note 143", "end 143"}));
}

TEST_F(Leave, WithoutAnExitStepTheProgramAborts)
{
    leave_add(note_step);
    EXPECT_DEATH(console_leave(0), "without an exit");
}

// With standard error caught while the screen is taken, the message must wait for the normal
// screen: it comes out with what was deferred, after the display is given back.
TEST_F(Leave, PaletteOutOfMemoryLeavesWithItsMessageShownLater)
{
    leave_add(show_deferred);
    leave_add(end_step);
    vconsole_use();
    uint8_t* kept = pal1;
    pal1 = nullptr;
    testing::internal::CaptureStdout();
    int status = status_of(init);
    std::string shown = testing::internal::GetCapturedStdout();
    pal1 = kept;
    EXPECT_EQ(status, 1);
    EXPECT_NE(shown.find("out of memory for the palette"), std::string::npos) << shown;
}

// A quit signal the backend noted ends the run where the loops look at the console, with
// 128 + the signal.
TEST_F(Leave, NotedQuitSignalTakesTheWayOutFromTheLoopsCalls)
{
    struct Call {
        const char* name;
        void (*call)();
    };
    for (Call c : {Call{"KeyCode", [] { KeyCode(); }}, Call{"waitretrace", waitretrace}}) {
        SCOPED_TRACE(c.name);
        leave_reset();
        leave_add(end_step);
        vconsole_use();
        vconsole_keys({'x'});
        vconsole_signal(SIGHUP);
        EXPECT_EQ(status_of(c.call), 128 + SIGHUP);
    }
}

}  // namespace
}  // namespace kob
