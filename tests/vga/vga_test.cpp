// The VGA renderer: the font in code page 437 order, the ninth dot, colours through the DAC,
// blinking text and the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/model/screen.h"
#include "display/vga/font.h"
#include "display/vga/vga.h"

namespace kob {
namespace {

struct Glyph {
    uint8_t code;
    uint8_t lines[16];
};

// Glyphs of the IBM VGA ROM font: a code in the wrong place, a missing glyph or a shifted
// baseline shows here.
TEST(VgaFont, GlyphsSitAtTheirCodePage437Codes)
{
    const Glyph known[] = {
        {0x00, {}},
        {0x01, {0, 0, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E, 0, 0, 0, 0}},
        {0x20, {}},
        {'A', {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
        {0xB0,
         {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11,
          0x44}},
        {0xC4, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0xDB,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF}},
        {0xDC, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xFF, {}},
    };
    for (const Glyph& g : known)
        EXPECT_EQ(std::memcmp(VGA_FONT[g.code], g.lines, 16), 0) << "code " << int(g.code);
}

constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, RED = 0xAA0000, BROWN = 0xAA5500,
                   WHITE = 0xFFFFFF, YELLOW = 0xFFFF55;

struct Row {
    uint8_t cells[SCREEN_COLS * 2] = {};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(VGA_WIDTH * VGA_CELL_HEIGHT);
    Screen power_on;

    Row() { screen_reset(power_on); }
    void draw(bool text_shown)
    {
        vga_draw_cells(cells, 1, power_on.dac, text_shown, pixels.data());
    }
    uint32_t dot(int col, int x, int y) const
    {
        return pixels[y * VGA_WIDTH + col * VGA_CELL_WIDTH + x];
    }
};

// The ninth dot repeats the eighth for 0xC0-0xDF only; everywhere else it is background.
TEST(VgaRender, NinthDotRepeatsTheEighthForLineDrawingCodesOnly)
{
    for (int code = 0; code < 256; code++) {
        Row row;
        row.cells[0] = uint8_t(code);
        row.cells[1] = 0x1F;  // white on blue
        row.draw(true);
        bool repeats = code >= 0xC0 && code <= 0xDF;
        for (int y = 0; y < VGA_CELL_HEIGHT; y++) {
            uint32_t want = repeats && (VGA_FONT[code][y] & 1) ? WHITE : BLUE;
            ASSERT_EQ(row.dot(0, 8, y), want) << "code " << code << " scanline " << y;
        }
    }
}

TEST(VgaRender, LinesJoinAcrossCellsAndLettersKeepTheirGap)
{
    struct Case {
        uint8_t code;
        int scanline;
        uint32_t ninth;
    } cases[] = {
        {0xC4, 7, WHITE},  // ─ runs on into the next cell
        {0xC0, 7, WHITE},  // └, the first line-drawing code
        {0xDF, 0, WHITE},  // ▀, the last: blocks have no seam
        {0xB2, 0, BLUE},   // ▓ and ▒ are not line-drawing codes: their right edge keeps the gap
        {0xB1, 0, BLUE},
    };
    for (const Case& c : cases) {
        Row row;
        row.cells[0] = c.code;
        row.cells[1] = 0x1F;
        row.draw(true);
        EXPECT_EQ(row.dot(0, 8, c.scanline), c.ninth) << "code " << int(c.code);
    }
}

TEST(VgaRender, BlinkingForegroundHidesInItsHiddenPhaseOnly)
{
    struct Case {
        uint8_t attr;
        bool text_shown;
        uint32_t dot;
    } cases[] = {
        {0x0F, true, WHITE},  {0x0F, false, WHITE},  // no blink bit: always shown
        {0x8F, true, WHITE},  {0x8F, false, BLACK},  // blinking white on black
        {0xCE, true, YELLOW}, {0xCE, false, RED},    // blinking yellow on red: bits 4-6 only
    };
    for (const Case& c : cases) {
        Row row;
        row.cells[0] = 0xDB;
        row.cells[1] = c.attr;
        row.draw(c.text_shown);
        EXPECT_EQ(row.dot(0, 3, 5), c.dot) << "attr " << int(c.attr) << " shown " << c.text_shown;
    }
}

// Colour 6 shows DAC entry 20 and colours 8-15 entries 56-63, each component widened from
// 6 to 8 bits as v<<2 | v>>4.
TEST(VgaRender, ColoursComeFromTheDacEntriesTheAttributeShows)
{
    Row row;
    row.cells[0] = 0xDB;
    row.cells[1] = 0x06;  // brown
    row.cells[2] = 0xDB;
    row.cells[3] = 0x0C;  // light red
    row.draw(true);
    EXPECT_EQ(row.dot(0, 0, 0), BROWN);

    uint8_t(&dac)[256][3] = row.power_on.dac;
    dac[6][0] = 63;  // not the entry colour 6 shows
    dac[20][0] = 1;  // the one it shows
    dac[20][1] = 42;
    dac[20][2] = 63;
    dac[60][0] = 21;
    row.draw(true);
    EXPECT_EQ(row.dot(0, 0, 0), 0x04AAFFu);
    EXPECT_EQ(row.dot(1, 0, 0), 0x555555u);
}

struct CursorCase {
    bool visible;       // the screen shows a cursor
    bool cursor_shown;  // blink phase
    uint8_t attr;
    uint32_t underline;  // colour of scanlines 14-15 in the cursor's cell
};

TEST(VgaRender, CursorIsAnUnderlineInTheCellsForegroundWhenShown)
{
    const CursorCase cases[] = {
        {true, true, 0x1E, YELLOW},
        {true, false, 0x1E, BLUE},
        {false, true, 0x1E, BLUE},
        {true, true, 0x9E, YELLOW},  // blinking text: the cursor keeps the foreground
    };
    std::vector<uint32_t> pixels(VGA_WIDTH * VGA_HEIGHT);
    for (const CursorCase& c : cases) {
        Screen s;
        screen_reset(s);
        s.cells[((2 - 1) * SCREEN_COLS + 3 - 1) * 2 + 1] = c.attr;  // column 3, row 2
        s.col = 3;
        s.row = 2;
        s.cursor_visible = c.visible;
        vga_draw_screen(s, VgaBlink{false, c.cursor_shown}, pixels.data());
        uint32_t* cell = pixels.data() + VGA_CELL_HEIGHT * VGA_WIDTH + 2 * VGA_CELL_WIDTH;
        for (int y = 0; y < VGA_CELL_HEIGHT; y++) {
            uint32_t want = y >= VGA_CURSOR_FIRST ? c.underline : BLUE;
            for (int x = 0; x < VGA_CELL_WIDTH; x++)
                ASSERT_EQ(cell[y * VGA_WIDTH + x], want)
                    << "attr " << int(c.attr) << " visible " << c.visible << " shown "
                    << c.cursor_shown << " at " << x << "," << y;
        }
        // The cell below keeps its black background.
        EXPECT_EQ(cell[VGA_CELL_HEIGHT * VGA_WIDTH], BLACK);
    }
}

TEST(VgaRender, BlinkPhasesFollowTheCardsFrameCounter)
{
    struct Case {
        unsigned long frame;
        bool text, cursor;
    } cases[] = {
        {0, true, true},   {7, true, true},    {8, true, false},   {15, true, false},
        {16, false, true}, {24, false, false}, {31, false, false}, {32, true, true},
    };
    for (const Case& c : cases) {
        VgaBlink b = vga_blink_at(c.frame);
        EXPECT_EQ(b.text_shown, c.text) << "frame " << c.frame;
        EXPECT_EQ(b.cursor_shown, c.cursor) << "frame " << c.frame;
    }
}

}  // namespace
}  // namespace kob
