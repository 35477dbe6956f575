// The article viewer on the virtual console, with small fixture articles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "articles/viewer.h"
#include "content/content.h"
#include "display/console.h"
#include "display/model/keycodes.h"
#include "display/palette.h"
#include "tests/support/vconsole.h"

namespace kob {
namespace {

// These are the second codes of two-code keys: the tests send 0 and then the number. ESC is a
// whole code by itself. The numbers are also the letters 'H', 'P', 'I', 'Q', 'G' and 'O', which is
// why a bare 'P' can stand for Down in the scroll cases.
constexpr int UP = 72, DOWN = 80, PGUP = 73, PGDN = 81, HOME = 71, END = 79, ESC = 27;

// Row r of a fixture article starts with a letter that tells the row: 'A' + r % 26, then r.
std::vector<uint8_t> fixture(int rows)
{
    // A row is 80 cells of two bytes, the character and then its colour attribute.
    std::vector<uint8_t> image(size_t(rows) * 160);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 80; c++) {
            // The letter repeats after 26 rows, so the second cell carries the row number as a raw
            // byte. That byte is what shown_top() reads back, so a fixture must stay within 256
            // rows for the number to be unambiguous.
            image[size_t(r) * 160 + c * 2] = uint8_t(c == 0 ? 'A' + r % 26 : c == 1 ? r : '.');
            image[size_t(r) * 160 + c * 2 + 1] = 0x1E;
        }
    return image;
}

// Byte 2 of the row is the character of its second cell, where fixture() puts the row number.
int shown_top() { return screen_cell(console_screen(), 1, WINDOW_FIRST_ROW)[2]; }

// Marks left in the window and the frame at each look for a key: a mark that is gone by the
// next look means that part was drawn again in between.
constexpr uint8_t MARK = 0xFE;
int window_draws, frame_draws;

// Runs at each look for a key. The marks sit in the last cell of the window and the last cell of
// screen row 1, so a draw must reach the end of its part to be counted. The first look finds no
// marks and counts the opening draw, and several draws between two looks count as one.
void count_draws()
{
    uint8_t* window = screen_cell(console_screen(), 80, WINDOW_FIRST_ROW + WINDOW_ROWS - 1);
    uint8_t* frame = screen_cell(console_screen(), 80, 1);
    window_draws += window[0] != MARK;
    frame_draws += frame[0] != MARK;
    window[0] = frame[0] = MARK;
}

// Runs one whole visit to the viewer and returns when it is left. The keys are queued before
// readarticle() starts, so the list has to end with ESC. The counters are zeroed after init() and
// before the hook is set, which leaves them with this visit's draws.
void open_viewer(const std::vector<uint8_t>& image, int top, std::vector<int> keys,
                 const char* title = "a title", const char* byline = "someone")
{
    vconsole_use();
    set_music_update(nullptr);
    init();
    window_draws = frame_draws = 0;
    vconsole_on_poll(count_draws);
    for (int k : keys)
        vconsole_keys({k});
    readarticle(image.data(), uint16_t(image.size() / 160), top, byline, title);
}

// want_redraws leaves out the opening draw. A key that does nothing is thus told apart from one
// that draws the same rows again.
struct Scroll {
    const char* name;
    int rows, top;
    std::vector<int> keys;
    int want_top, want_redraws;
};

TEST(Viewer, ScrollStaysWithinTheArticle)
{
    // With 16 rows in the window, a 53-row article has its last top at 53 - 16 = 37. The letters
    // case goes from 20 to 21, 20, 19, 35, 19 and 3, one redraw for each key. In the 16-row case
    // Down and Up do nothing, and the one redraw comes from Page Down.
    const Scroll cases[] = {
        {"up at the top", 53, 0, {0, UP}, 0, 0},
        {"down at the end", 53, 37, {0, DOWN}, 37, 0},
        {"down", 53, 0, {0, DOWN, 0, DOWN, 0, DOWN}, 3, 3},
        {"up", 53, 5, {0, UP, 0, UP}, 3, 2},
        {"page down stops at the end", 53, 30, {0, PGDN}, 37, 1},
        {"page down", 53, 0, {0, PGDN}, 16, 1},
        {"page up stops at the top", 53, 10, {0, PGUP}, 0, 1},
        {"page up at the top redraws the same rows", 53, 0, {0, PGUP}, 0, 1},
        {"page down at the end redraws the same rows", 53, 37, {0, PGDN}, 37, 1},
        {"a 16-row article cannot scroll", 16, 0, {0, DOWN, 0, PGDN, 0, UP}, 0, 1},
        {"letters act as Down, Up, Page Down, Page Up",
         53,
         20,
         {'P', 'H', 'H', 'Q', 'I', 'I'},
         3,
         6},
        {"home goes to the top", 53, 30, {0, HOME}, 0, 1},
        {"end goes to the last page", 53, 3, {0, END}, 37, 1},
        {"home at the top does nothing", 53, 0, {0, HOME}, 0, 0},
        {"end at the end does nothing", 53, 37, {0, END}, 37, 0},
        {"space and b page down and up", 53, 0, {' ', ' ', 'b'}, 16, 3},
        {"space at the end redraws the same rows", 53, 37, {' '}, 37, 1},
        {"b stops at the top", 53, 10, {'b'}, 0, 1},
        {"other keys and clicks do nothing",
         53,
         4,
         {'x', 13, '1', 'B', 0, 75, click_code(1, 6), click_code(80, 25)},
         4,
         0},
    };
    for (const Scroll& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> keys = c.keys;
        keys.push_back(ESC);
        open_viewer(fixture(c.rows), c.top, keys);
        // An empty queue shows that no earlier key made the viewer leave before ESC.
        EXPECT_EQ(vconsole_keys_left(), 0);
        EXPECT_EQ(shown_top(), c.want_top);
        EXPECT_EQ(window_draws, 1 + c.want_redraws);
        EXPECT_EQ(frame_draws, 1) << "the frame is drawn once per call";
        EXPECT_EQ(console_screen().attr, 0x07) << "leaves light grey on black";
    }
}

// Page Down goes from top 0 to 16 and Down to 17, so window rows 0 to 15 must hold article rows 17
// to 32.
TEST(Viewer, WindowShowsSixteenRowsFromTop)
{
    std::vector<uint8_t> image = fixture(40);
    open_viewer(image, 0, {0, PGDN, 0, DOWN, ESC});
    // The last row is compared for 158 bytes, 79 cells, because count_draws() has left its mark in
    // the 80th. The frame check below starts at screen row 2 for the same reason.
    for (int i = 0; i < WINDOW_ROWS; i++)
        EXPECT_EQ(std::memcmp(screen_cell(console_screen(), 1, WINDOW_FIRST_ROW + i),
                              &image[size_t(17 + i) * 160], i == WINDOW_ROWS - 1 ? 158 : 160),
                  0)
            << "window row " << i;
    // Rows outside the window keep the frame.
    EXPECT_EQ(std::memcmp(screen_cell(console_screen(), 1, 2), &HEADER[160], 160 * 4), 0);
}

// Whether the article's first row is in the window, at each retrace of the fades.
std::vector<bool> article_at_retrace;
void record_article()
{
    // Both cells are needed: the number 0 could also come from a zeroed screen, and 'A' also
    // starts rows 26 and 52.
    article_at_retrace.push_back(shown_top() == 0 &&
                                 screen_cell(console_screen(), 1, WINDOW_FIRST_ROW)[0] == 'A');
}

TEST(Viewer, FadesOutThenDrawsInTheDarkThenFadesIn)
{
    vconsole_use();
    set_music_update(nullptr);
    init();
    // The record is global and the hook is set after init(), so it holds just the retraces of
    // readarticle().
    article_at_retrace.clear();
    vconsole_on_retrace(record_article);
    std::vector<uint8_t> image = fixture(20);
    // Down and Up draw the window again and end at the top, so a fade on scrolling would show as
    // extra retraces.
    vconsole_keys({0, DOWN, 0, UP, ESC});
    readarticle(image.data(), 20, 0, "b", "t");
    // This has to stop the test on a mismatch, since the loops below index all 127 entries.
    ASSERT_EQ(article_at_retrace.size(), 63u + 64u) << "one fade out and one fade in only";
    for (int i = 0; i < 63; i++)
        EXPECT_FALSE(article_at_retrace[i]) << "fade-out step " << i;
    for (int i = 63; i < 127; i++)
        EXPECT_TRUE(article_at_retrace[i]) << "fade-in step " << i - 63;
    // The top fade level on the DAC, as levels, not read back from the fade table: white (63)
    // shows as 62 and grey (42) as 41 there.
    const Screen& s = console_screen();
    EXPECT_EQ((std::vector<int>{s.dac[63][0], s.dac[63][1], s.dac[63][2]}),
              (std::vector<int>{62, 62, 62}));
    EXPECT_EQ((std::vector<int>{s.dac[7][0], s.dac[7][1], s.dac[7][2]}),
              (std::vector<int>{41, 41, 41}));
}

TEST(Viewer, TitleAndBylineGoOnTheirFieldsInBlackOnBrown)
{
    open_viewer(fixture(16), 0, {ESC}, "short title", "me");
    struct Field {
        int row;
        std::string text;
    } fields[] = {{TITLE_ROW, "short title"}, {BYLINE_ROW, "me"}};
    for (const Field& f : fields) {
        const uint8_t* cells = screen_cell(console_screen(), 1, f.row);
        // Screen rows count from 1 and HEADER's from 0.
        const uint8_t* frame = &HEADER[(f.row - 1) * 160];
        for (int col = 1; col <= 80; col++) {
            int i = (col - 1) * 2;
            // Left of TITLE_COL this wraps to a huge number, so the column is tested before k is
            // used.
            size_t k = size_t(col - TITLE_COL);
            if (col >= TITLE_COL && k < f.text.size()) {
                EXPECT_EQ(cells[i], uint8_t(f.text[k])) << "row " << f.row << " col " << col;
                EXPECT_EQ(cells[i + 1], 0x60);
            } else {
                // The filler after a short text, the brackets and the labels stay as drawn.
                EXPECT_EQ(cells[i], frame[i]) << "row " << f.row << " col " << col;
                EXPECT_EQ(cells[i + 1], frame[i + 1]);
            }
        }
    }
}

}  // namespace
}  // namespace kob
