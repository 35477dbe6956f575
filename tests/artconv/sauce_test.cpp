/*
 * Tests the writer and reader of screen files, which hold cell bytes, an EOF byte and a closing
 * 128-byte SAUCE record. The writer is checked byte by byte at fixed offsets, then against the
 * reader in a round trip. The reader tests start from the writer's output and patch, cut or extend
 * it, so they depend on that layout.
 */
#include "tools/artconv/sauce.h"

#include <gtest/gtest.h>

#include <string>

namespace kob {
namespace {

Image Pattern(int rows)
{
    Image image;
    image.rows = rows;
    // Multiples of 7 run through all 256 byte values before repeating, and neighbouring rows
    // differ (160 * 7 is 96 modulo 256), so a lost or shifted byte shows up in a comparison.
    for (int i = 0; i < rows * ROW_BYTES; ++i)
        image.cells.push_back(static_cast<uint8_t>(i * 7));
    return image;
}

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

TEST(Sauce, WriterLaysOutAStandardRecord)
{
    std::string bin = Bytes(WriteBin(Pattern(25), {"intro", "pixelrot", "kob", "19960914"}));
    ASSERT_EQ(bin.size(), 4000u + 1 + 128);
    EXPECT_EQ(bin[4000], '\x1A');
    std::string record = bin.substr(4001);
    EXPECT_EQ(record.substr(0, 7), "SAUCE00");
    EXPECT_EQ(record.substr(7, 35), "intro" + std::string(30, ' '));
    EXPECT_EQ(record.substr(82, 8), "19960914");
    EXPECT_EQ(record.substr(90, 4), std::string("\xA0\x0F\0\0", 4));  // 4000, little-endian
    EXPECT_EQ(record[94], 5);                                         // BinaryText
    EXPECT_EQ(record[95], 40);                                        // 80 columns
    EXPECT_EQ(record[104], 0);                                        // no comments
    // a record of 1995: no flags, no font name, the filler left zero
    EXPECT_EQ(record.substr(105), std::string(23, '\0'));
}

TEST(Sauce, RoundTripKeepsCellsAndFields)
{
    for (int rows : {1, 25, 208}) {
        // The title fills its 35-byte field and the group its 20 bytes, leaving no padding; the
        // shorter author must come back without its padding.
        SauceInfo info{"a title of thirty-five characters!!", "tracksuit", "kids of the basement",
                       "19960914"};
        Image image;
        SauceInfo back;
        std::string error;
        ASSERT_TRUE(ReadBin(Bytes(WriteBin(Pattern(rows), info)), image, back, error)) << error;
        EXPECT_EQ(image.rows, rows);
        EXPECT_EQ(image.cells, Pattern(rows).cells);
        EXPECT_EQ(back.title, info.title);
        EXPECT_EQ(back.author, info.author);
        EXPECT_EQ(back.group, info.group);
        EXPECT_EQ(back.date, info.date);
    }
}

// Editors differ on the EOF byte and on counting it in FileSize; a last attribute of 0x1A
// (light green on blue) must not be mistaken for it.
TEST(Sauce, ReaderAcceptsTheUsualVariants)
{
    Image source = Pattern(2);
    source.cells.back() = 0x1A;
    std::string bin = Bytes(WriteBin(source, {}));
    std::string without_eof = bin.substr(0, 320) + bin.substr(321);
    std::string counts_eof = bin;
    // Two rows are 320 bytes, so the EOF byte is at 320 and the record starts at 321. FileSize, at
    // offset 90, becomes 321, low byte first: 0x41, 0x01.
    counts_eof[321 + 90] = static_cast<char>(321 & 0xFF);
    counts_eof[321 + 91] = static_cast<char>(321 >> 8);
    std::string with_comment =
        bin.substr(0, 321) + "COMNT" + std::string(64, 'c') + bin.substr(321);
    // The comment block moved the record, so the count of comment lines at offset 104 is found
    // from the file's end.
    with_comment[with_comment.size() - 128 + 104] = 1;
    for (const std::string& variant : {without_eof, counts_eof, with_comment}) {
        Image image;
        SauceInfo info;
        std::string error;
        EXPECT_TRUE(ReadBin(variant, image, info, error)) << error;
        EXPECT_EQ(image.cells, source.cells);
    }
}

TEST(Sauce, ReaderRejectsBadFiles)
{
    std::string good = Bytes(WriteBin(Pattern(25), {}));
    auto with = [&](int offset, char value) {
        std::string bin = good;
        bin[bin.size() - 128 + offset] = value;
        return bin;
    };
    // Each case breaks one thing. Clearing offset 91 turns FileSize 0x0FA0 into 0x00A0, 160
    // instead of 4000. half_a_row drops the last cell byte and the EOF byte, leaving 3999, no
    // multiple of 160. no_cells keeps only the EOF byte and the record: zero rows are refused too.
    struct Case {
        const char* name;
        std::string bin;
        const char* message;
    } cases[] = {
        {"empty", "", "no SAUCE"},
        {"no_record", good.substr(0, 4000), "no SAUCE"},
        {"bad_id", with(0, 'X'), "no SAUCE"},
        {"ansi_datatype", with(94, 1), "DataType 1"},
        {"other_width", with(95, 80), "FileType 80"},
        {"file_size_mismatch", with(91, 0), "file size"},
        {"comments_missing", with(104, 2), "COMNT"},
        {"half_a_row", good.substr(0, 3999) + good.substr(4001), "whole number"},
        {"no_cells", good.substr(4000), "whole number"},
    };
    for (const Case& c : cases) {
        Image image;
        SauceInfo info;
        std::string error;
        EXPECT_FALSE(ReadBin(c.bin, image, info, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
}  // namespace kob
