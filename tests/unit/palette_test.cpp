// The palette toolkit and the fades on the virtual console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/console.h"
#include "display/palette.h"
#include "tests/support/vconsole.h"

namespace kob {
namespace {

struct PaletteTest : ::testing::Test {
    void SetUp() override
    {
        vconsole_use();
        set_music_update(nullptr);
    }
};

// The fade level whose 64 entries are on the DAC now, or -1.
int shown_level()
{
    const Screen& s = console_screen();
    for (int level = 0; level < FADE_LEVELS; level++) {
        bool same = true;
        for (int i = 0; i < FADED_ENTRIES * 3 && same; i++)
            same = s.dac[i / 3][i % 3] == npal[level * 768 + i];
        if (same)
            return level;
    }
    return -1;
}

TEST_F(PaletteTest, FadeTableHasSixtyFourLevelsOfTheStartPalette)
{
    // Start components 63, 42, 1 and 0 on entry 9's red, green, blue and entry 10's red.
    palwrite(9, 63, 42, 1);
    palwrite(10, 0, 0, 0);
    init();
    struct Case {
        int entry, component, level, want;
    } cases[] = {
        {9, 0, 1, 1},   {9, 0, 31, 31}, {9, 0, 32, 32}, {9, 0, 63, 62}, {9, 1, 31, 20},
        {9, 1, 32, 21}, {9, 1, 63, 41}, {9, 2, 0, 0},   {9, 2, 31, 0},  {9, 2, 32, 1},
        {9, 2, 63, 1},  {10, 0, 0, 0},  {10, 0, 32, 0}, {10, 0, 63, 0}, {9, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(npal[c.level * 768 + c.entry * 3 + c.component], c.want)
            << "entry " << c.entry << " component " << c.component << " level " << c.level;
    EXPECT_EQ(pal1[9 * 3], 63);
    EXPECT_DOUBLE_EQ(plus[9 * 3 + 1], 42 / 64.0);
    for (int level = 0; level < FADE_LEVELS; level++)
        for (int i = FADED_ENTRIES * 3; i < 768; i++)
            ASSERT_EQ(npal[level * 768 + i], 0) << "entries past 63 stay empty";
}

TEST_F(PaletteTest, ColourToolkitEdges)
{
    PalSet(64, 10, 70);
    uint8_t r, g, b;
    PalRet(&r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 10);
    EXPECT_EQ(b, 0);

    PalSet(63, 62, 0);
    PalInc();
    EXPECT_EQ(R, 63);
    EXPECT_EQ(G, 63);
    EXPECT_EQ(B, 1);
    PalSet(0, 1, 63);
    PalDec();
    EXPECT_EQ(R, 0);
    EXPECT_EQ(G, 0);
    EXPECT_EQ(B, 62);

    PalSet(1, 2, 3);
    PalPut(200);
    PalSet(0, 0, 0);
    PalGet(200);
    EXPECT_EQ(R, 1);
    EXPECT_EQ(G, 2);
    EXPECT_EQ(B, 3);
    EXPECT_EQ(rnd(2.5), 3);
    EXPECT_EQ(rnd(2.49), 2);
}

TEST_F(PaletteTest, FixpalAndBlankpalCoverAllEntries)
{
    palwrite(100, 10, 20, 30);
    init();
    blankpal();
    const Screen& s = console_screen();
    for (int e = 0; e < 256; e++)
        ASSERT_EQ(s.dac[e][0] | s.dac[e][1] | s.dac[e][2], 0);
    fixpal();
    EXPECT_EQ(s.dac[100][2], 30);
    EXPECT_EQ(s.dac[63][0], 63);
}

// Each step waits for the retrace, gives the music one update, then writes the level: so
// when the music runs, the DAC still shows the level before.
std::vector<int> levels_at_update;
std::vector<int> retraces_at_update;

void record_update()
{
    levels_at_update.push_back(shown_level());
    retraces_at_update.push_back(vconsole_retraces());
}

TEST_F(PaletteTest, FadeStepIsRetraceThenMusicThenPalette)
{
    init();
    levels_at_update.clear();
    retraces_at_update.clear();
    set_music_update(record_update);
    fadeout();
    ASSERT_EQ(levels_at_update.size(), 63u);
    EXPECT_EQ(vconsole_retraces(), 63);
    for (size_t i = 0; i < levels_at_update.size(); i++) {
        EXPECT_EQ(retraces_at_update[i], int(i) + 1);
        // Before the first step the start palette is up; it is not a fade level itself.
        if (i > 0) {
            EXPECT_EQ(levels_at_update[i], 63 - int(i) + 1);
        }
    }
    EXPECT_EQ(shown_level(), 1);
}

std::vector<int> levels_at_retrace;
void record_retrace() { levels_at_retrace.push_back(shown_level()); }

TEST_F(PaletteTest, FadeInAfterFadeOutPassesLevelOneThenZero)
{
    init();
    fadeout();
    int before = vconsole_retraces();
    levels_at_retrace.clear();
    vconsole_on_retrace(record_retrace);
    fadein();
    levels_at_retrace.push_back(shown_level());
    ASSERT_EQ(levels_at_retrace.size(), 65u);
    EXPECT_EQ(levels_at_retrace[0], 1);
    for (int level = 0; level < FADE_LEVELS; level++)
        EXPECT_EQ(levels_at_retrace[level + 1], level);
    EXPECT_EQ(vconsole_retraces() - before, 64);
}

// Before init the fade table is as the program starts with it, so this runs in a fresh
// process: the "threadsafe" style starts the test binary again for the statement, where no
// other test has called init.
TEST(PaletteBeforeInit, FadeBeforeInitShowsBlack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vconsole_use();
            set_music_update(nullptr);
            fadein();
            const Screen& s = console_screen();
            int lit = 0;
            for (int e = 0; e < FADED_ENTRIES; e++)
                lit += (s.dac[e][0] | s.dac[e][1] | s.dac[e][2]) != 0;
            std::fprintf(stderr, "%d entries lit\n", lit);
            std::exit(lit == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^0 entries lit");
}

}  // namespace
}  // namespace kob
