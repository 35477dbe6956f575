// The main menu loop on the virtual console, driven by key scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/content.h"
#include "display/console.h"
#include "display/model/keycodes.h"
#include "display/palette.h"
#include "display/show.h"
#include "shell/menu.h"
#include "tests/support/vconsole.h"

namespace kob {
namespace {

constexpr int UP = 72, DOWN = 80, HOME = 71, END = 79, ENTER = 13, ESC = 27;

std::vector<int> actions_run;
void record_action(int entry) { actions_run.push_back(entry); }

// An action that leaves the screen as an article would: something else on it.
int retraces_at_action;
void scribbling_action(int entry)
{
    actions_run.push_back(entry);
    retraces_at_action = vconsole_retraces();
    setbg(1);
    clearscreen();
}

// The menu as the program first shows it: faded in, entry 0 highlighted.
void start_menu()
{
    vconsole_use();
    set_music_update(nullptr);
    set_menu_action(record_action);
    actions_run.clear();
    init();
    menu = {0, MENU_FIRST_ROW};
    showmenu();
    fadein();
}

std::string label_text(int entry)
{
    const uint8_t* cell = screen_cell(console_screen(), MENU_COL, MENU_FIRST_ROW + entry);
    std::string text;
    for (int i = 0; i < LABEL_WIDTH; i++)
        text += char(cell[i * 2]);
    return text;
}

// Every label shows the table's text, the current one white on cyan, the rest grey on black.
void expect_labels(int current)
{
    for (int entry = 0; entry < LABEL_COUNT; entry++) {
        EXPECT_EQ(label_text(entry), LABELS[entry]) << "entry " << entry;
        const uint8_t* cell = screen_cell(console_screen(), MENU_COL, MENU_FIRST_ROW + entry);
        uint8_t want = entry == current ? 0x3F : 0x07;
        for (int i = 0; i < LABEL_WIDTH; i++)
            ASSERT_EQ(cell[i * 2 + 1], want) << "entry " << entry << " column " << MENU_COL + i;
    }
}

struct Script {
    const char* name;
    std::vector<int> keys;
    int want_entry;
};

std::vector<int> repeat(int times, std::vector<int> key)
{
    std::vector<int> out;
    for (int i = 0; i < times; i++)
        out.insert(out.end(), key.begin(), key.end());
    return out;
}

std::vector<int> join(std::vector<std::vector<int>> parts)
{
    std::vector<int> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MainMenu, KeyScriptsMoveTheHighlight)
{
    const Script scripts[] = {
        {"escape at once", {ESC}, 0},
        {"down", {0, DOWN, ESC}, 1},
        {"up at the first entry stays", {0, UP, ESC}, 0},
        {"down then up", {0, DOWN, 0, DOWN, 0, UP, ESC}, 1},
        {"down to the last entry", join({repeat(13, {0, DOWN}), {ESC}}), 13},
        {"no wrap at the last entry", join({repeat(20, {0, DOWN}), {ESC}}), 13},
        {"no wrap at the first entry", join({repeat(3, {0, UP}), {0, DOWN, ESC}}), 1},
        {"letters P and H are Down and Up", {'P', 'P', 'P', 'H', ESC}, 2},
        {"other keys do nothing", {'x', 0, 73, 0, 81, '1', ESC}, 0},
        {"enter on the last entry quits", join({repeat(13, {0, DOWN}), {ENTER}}), 13},
        {"end goes to the last entry", {0, END, ESC}, 13},
        {"home goes back to the first", {0, DOWN, 0, DOWN, 0, HOME, ESC}, 0},
        {"home on the first and end on the last stay", {0, HOME, 0, END, 0, END, ESC}, 13},
        {"letters G and O are Home and End", {'O', 'G', 'P', ESC}, 1},
        {"a click on an entry highlights it", {click_code(50, 9), ESC}, 4},
        {"anywhere on its label", {click_code(79, 18), click_code(64, 11), ESC}, 6},
        {"clicks beside the labels do nothing",
         {click_code(49, 9), click_code(50, 4), click_code(60, 19), click_code(1, 1),
          click_code(80, 25), ESC},
         0},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        start_menu();
        for (int key : s.keys)
            vconsole_keys({key});
        menuloop();
        EXPECT_EQ(vconsole_keys_left(), 0) << "the loop ended before the script did";
        EXPECT_EQ(menu.entry, s.want_entry);
        EXPECT_EQ(menu.row, MENU_FIRST_ROW + s.want_entry);
        expect_labels(s.want_entry);
        EXPECT_TRUE(actions_run.empty());
    }
}

TEST(MainMenu, EnterRunsTheActionThenFadesAndRedraws)
{
    start_menu();
    set_menu_action(scribbling_action);
    int before = vconsole_retraces();
    vconsole_keys({'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', ENTER, ESC});
    menuloop();
    EXPECT_EQ(actions_run, (std::vector<int>{12}));
    EXPECT_EQ(retraces_at_action, before) << "the action runs before the fade out";
    EXPECT_EQ(vconsole_retraces() - before, 63 + 64);
    EXPECT_EQ(menu.entry, 12);
    expect_labels(12);
    // The action's screen is gone: the INTRO picture is back under the labels, at the top
    // fade level.
    EXPECT_EQ(std::memcmp(console_screen().cells, INTRO, 160 * 4), 0);
    // That level on the DAC, as levels, not read back from the fade table: white (63)
    // shows as 62 and grey (42) as 41 there.
    const Screen& s = console_screen();
    EXPECT_EQ((std::vector<int>{s.dac[63][0], s.dac[63][1], s.dac[63][2]}),
              (std::vector<int>{62, 62, 62}));
    EXPECT_EQ((std::vector<int>{s.dac[7][0], s.dac[7][1], s.dac[7][2]}),
              (std::vector<int>{41, 41, 41}));
}

TEST(MainMenu, EnterOnAnArticleEntryRunsItsAction)
{
    start_menu();
    vconsole_keys({0, DOWN, 0, DOWN, 0, DOWN, 0, DOWN, ENTER, 0, UP, ENTER, ESC});
    menuloop();
    EXPECT_EQ(actions_run, (std::vector<int>{4, 3}));
    EXPECT_EQ(menu.entry, 3);
    expect_labels(3);
}

// A click on the highlighted entry opens it as Enter does, so a double click opens any entry;
// on the last entry it ends the run.
TEST(MainMenu, ASecondClickOnTheHighlightedEntryOpensIt)
{
    struct Clicks {
        const char* name;
        std::vector<int> keys;
        std::vector<int> opened;
        int want_entry;
    };
    const Clicks cases[] = {
        {"double click", {click_code(60, 8), click_code(60, 8), ESC}, {3}, 3},
        {"the highlighted entry at once", {click_code(50, 5), ESC}, {0}, 0},
        {"another entry, then back",
         {click_code(50, 6), click_code(50, 7), click_code(55, 6), click_code(55, 6), ESC},
         {1},
         1},
        {"after the keys moved the highlight", {0, DOWN, click_code(70, 6), ESC}, {1}, 1},
        {"a double click on the last entry quits",
         {click_code(50, 18), click_code(79, 18)},
         {},
         13},
    };
    for (const Clicks& c : cases) {
        SCOPED_TRACE(c.name);
        start_menu();
        for (int key : c.keys)
            vconsole_keys({key});
        menuloop();
        EXPECT_EQ(vconsole_keys_left(), 0) << "the loop ended before the script did";
        EXPECT_EQ(actions_run, c.opened);
        EXPECT_EQ(menu.entry, c.want_entry);
        expect_labels(c.want_entry);
    }
}

}  // namespace
}  // namespace kob
