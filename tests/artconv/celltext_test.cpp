/*
 * Tests the cell text form in both directions: ParseCellText turns marked-up text into rows of
 * character cells, and FormatCellText turns cells back into text. Two tables drive the parsing
 * tests, one checking a single cell of accepted text, the other the position and wording of the
 * error for refused text. The tests after them cover row counts, a round trip through both
 * functions, and how blanks and NUL cells are written.
 */
#include "tools/artconv/celltext.h"

#include <gtest/gtest.h>

#include <string>

namespace kob {
namespace {

// A cell takes two bytes, the character code and then the attribute, hence col * 2 here and one
// more in Attr. Row and col must lie inside the image.
uint8_t Code(const Image& image, int row, int col)
{
    return image.cells[row * ROW_BYTES + col * 2];
}
uint8_t Attr(const Image& image, int row, int col)
{
    return image.cells[row * ROW_BYTES + col * 2 + 1];
}

// A line of n copies of c, for the width cases.
std::string Run(int n, char c = 'x') { return std::string(n, c); }

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in its table.
struct CellCase {
    const char* name;
    std::string text;
    int row, col;  // 0-based cell to look at
    // The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit
    // 7: {15/1*} gives 15 + 16 + 128 = 0x9F.
    uint8_t code, attr;
};

class ParseCells : public testing::TestWithParam<CellCase> {};

TEST_P(ParseCells, PutsTheExpectedCell)
{
    const CellCase& c = GetParam();
    Image image;
    TextError error;
    // An assertion, not an expectation: after a failed parse the cell looked at below might not
    // exist.
    ASSERT_TRUE(ParseCellText(c.text, image, error))
        << error.line << ":" << error.column << " " << error.message;
    EXPECT_EQ(Code(image, c.row, c.col), c.code);
    EXPECT_EQ(Attr(image, c.row, c.col), c.attr);
}

// A lone foreground replaces only the low four bits: {1/4*} gives 0xC1, and {14} then makes it
// 0xCE. In the 80-cell case the closing {3} takes up no cell, so the line still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCells,
    testing::Values(CellCase{"plain_text_is_grey_on_black", "hi\n", 0, 1, 'i', 0x07},
                    CellCase{"foreground_only_keeps_background", "{1/4}{14}x\n", 0, 0, 'x', 0x4E},
                    CellCase{"foreground_only_keeps_blink", "{1/4*}{14}x\n", 0, 0, 'x', 0xCE},
                    CellCase{"full_code_clears_blink", "{1/4*}a{2/3}b\n", 0, 1, 'b', 0x32},
                    CellCase{"blink_sets_bit_7", "{15/1*}x\n", 0, 0, 'x', 0x9F},
                    CellCase{"two_digit_foreground", "{12/0}x\n", 0, 0, 'x', 0x0C},
                    CellCase{"leading_zero", "{07/0}x\n", 0, 0, 'x', 0x07},
                    CellCase{"double_brace_is_literal", "{{7}\n", 0, 0, '{', 0x07},
                    CellCase{"text_after_double_brace", "{{7}\n", 0, 1, '7', 0x07},
                    CellCase{"closing_brace_needs_no_escape", "}\n", 0, 0, '}', 0x07},
                    CellCase{"padding_takes_attribute_at_end", "{15/1}bar\n", 0, 79, ' ', 0x1F},
                    CellCase{"empty_line_is_grey_spaces", "\n", 0, 40, ' ', 0x07},
                    CellCase{"each_line_starts_grey", "{15/1}a\nb\n", 1, 0, 'b', 0x07},
                    CellCase{"glyph_01_smiley", "\u263A\n", 0, 0, 0x01, 0x07},
                    CellCase{"glyph_1f_down_triangle", "\u25BC\n", 0, 0, 0x1F, 0x07},
                    CellCase{"glyph_0d_note", "\u266A\n", 0, 0, 0x0D, 0x07},
                    CellCase{"glyph_7f_house", "\u2302\n", 0, 0, 0x7F, 0x07},
                    CellCase{"full_block", "\u2588\n", 0, 0, 0xDB, 0x07},
                    CellCase{"box_drawing", "\u2554\u2550\n", 0, 1, 0xCD, 0x07},
                    CellCase{"nbsp_is_ff", "\u00A0\n", 0, 0, 0xFF, 0x07},
                    CellCase{"exactly_80_cells", "{2}" + Run(79) + "z{3}\n", 0, 79, 'z', 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    std::string text;
    // Both count from 1, and the column counts characters of the source, markup included, not
    // cells or bytes.
    int line, column;
    const char* message;  // a part of the message
};

class RejectText : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectText, ReportsLineAndColumn)
{
    const RejectCase& c = GetParam();
    Image image;
    TextError error;
    ASSERT_FALSE(ParseCellText(c.text, image, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
}

// In wide_line, {4} takes columns 1-3, the block column 4 and the run 5-83, so the 81st cell is
// reported at column 84. The nul case passes its length because the string would otherwise end at
// the NUL. A missing last line feed is reported just past the last character.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectText,
    testing::Values(RejectCase{"wide_line", "ok\n{4}\u2588" + Run(79) + "!\n", 2, 84,
                               "wider than 80"},
                    RejectCase{"wide_by_double_brace", Run(80) + "{{\n", 1, 81, "wider than 80"},
                    RejectCase{"euro_sign", "ab\u20AC\n", 1, 3, "U+20AC"},
                    RejectCase{"column_counts_characters", "\u2588\u2588\u2588\u00E9\U0001F600\n",
                               1, 5, "U+1F600"},
                    RejectCase{"tab", "\ta\n", 1, 1, "tab"},
                    RejectCase{"carriage_return", "a\r\n", 1, 2, "control character U+000D"},
                    RejectCase{"nul", std::string("a\0\n", 3), 1, 2, "control"},
                    RejectCase{"bad_utf8", "a\xC3(\n", 1, 2, "UTF-8"},
                    RejectCase{"overlong_utf8", "\xC0\xAF\n", 1, 1, "UTF-8"},
                    RejectCase{"foreground_16", "\n  {16}x\n", 2, 3, "foreground 16"},
                    RejectCase{"background_8", "{7/8}x\n", 1, 1, "background 8"},
                    RejectCase{"unclosed", "ab{7/1\n", 1, 3, "malformed"},
                    RejectCase{"empty_code", "{}\n", 1, 1, "malformed"},
                    RejectCase{"no_background", "{7/}\n", 1, 1, "background"},
                    RejectCase{"three_digits", "{123}\n", 1, 1, "malformed"},
                    RejectCase{"blink_without_background", "{7*}\n", 1, 1, "malformed"},
                    RejectCase{"letters", "{red}\n", 1, 1, "malformed"},
                    RejectCase{"column_after_markup", "{15/1}ab{x}\n", 1, 9, "malformed"},
                    RejectCase{"missing_final_line_feed", "a\nbcd", 2, 4, "line feed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line feed ends a row rather than separating two, so four of them give four rows and empty text
// gives none. The second parse reuses the image, so the old rows must go.
TEST(CellText, LineCountIsRowCount)
{
    Image image;
    TextError error;
    ASSERT_TRUE(ParseCellText("a\n\n\nb\n", image, error));
    EXPECT_EQ(image.rows, 4);
    EXPECT_EQ(image.cells.size(), 4u * ROW_BYTES);
    ASSERT_TRUE(ParseCellText("", image, error));
    EXPECT_EQ(image.rows, 0);
}

// Every code and every attribute, in an order that changes background, blink and foreground
// separately, must come back unchanged through the text form.
TEST(CellText, FormatThenParseGivesTheSameCells)
{
    Image image;
    image.rows = 8;
    image.cells.resize(image.rows * ROW_BYTES);
    for (int i = 0; i < image.rows * IMAGE_COLS; ++i) {
        image.cells[i * 2] = static_cast<uint8_t>(i == 0 ? 1 : i % 256);
        // 37 is odd, so any 256 cells in a row take all 256 attributes; rows 4-7, whose attributes
        // are not overwritten below, still hold the full set.
        image.cells[i * 2 + 1] = static_cast<uint8_t>((i * 37) % 256);
    }
    // Trailing blank runs: in the last attribute, in another one, and a whole blank row.
    for (int c = 70; c < 80; ++c)
        image.cells[1 * ROW_BYTES + c * 2] = ' ';
    // A blank row in 0x1F cannot be written as an empty line, which would come back as 0x07; row 3
    // below can.
    for (int c = 0; c < 80; ++c)
        image.cells[2 * ROW_BYTES + c * 2 + 1] = 0x1F;
    for (int c = 0; c < 80; ++c)
        image.cells[2 * ROW_BYTES + c * 2] = ' ';
    for (int c = 0; c < 80; ++c)
        image.cells[3 * ROW_BYTES + c * 2 + 1] = 0x07;
    for (int c = 0; c < 80; ++c)
        image.cells[3 * ROW_BYTES + c * 2] = ' ';
    // NUL cells have no glyph of their own; the program draws them as blanks.
    for (int i = 0; i < image.rows * IMAGE_COLS; ++i) {
        // A NUL is written as a space and would come back as 0x20, failing the comparison below.
        if (image.cells[i * 2] == 0)
            image.cells[i * 2] = ' ';
    }
    std::string text = FormatCellText(image);
    Image back;
    TextError error;
    ASSERT_TRUE(ParseCellText(text, back, error))
        << error.line << ":" << error.column << " " << error.message;
    EXPECT_EQ(back.rows, image.rows);
    EXPECT_EQ(back.cells, image.cells);
}

// Spaces typed after "bar" equal the padding, which takes the attribute at the line's end, so they
// are dropped. The literal brace must be doubled again, or it would open a colour code.
TEST(CellText, FormatLeavesTrailingBlanksToPadding)
{
    Image image;
    TextError error;
    ASSERT_TRUE(ParseCellText("{15/1}bar  \n\n{{x\n", image, error));
    EXPECT_EQ(FormatCellText(image), "{15/1}bar\n\n{{x\n");
}

TEST(CellText, FormatWritesNulAsSpace)
{
    Image image;
    image.rows = 1;
    // Zeroes codes and attributes alike; the loop then sets the attributes to the grey each line
    // starts with, so no colour code is expected.
    image.cells.assign(ROW_BYTES, 0);
    for (int c = 0; c < IMAGE_COLS; ++c)
        image.cells[c * 2 + 1] = 0x07;
    image.cells[0] = 'a';
    // Byte 4 is the code in column 2. The NUL in column 1 becomes the space between the letters,
    // while those after "b" are dropped like trailing blanks.
    image.cells[4] = 'b';
    EXPECT_EQ(FormatCellText(image), "a b\n");
}

}  // namespace
}  // namespace kob
