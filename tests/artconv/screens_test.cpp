// The screens carry parts the program relies on: the main menu's label column, the article
// frame's window and fields, the music menu's keys; SAUCE gives the date and credits.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tools/artconv/cp437.h"
#include "tools/artconv/gen.h"
#include "tools/artconv/sauce.h"

namespace kob {
namespace {

// The checks are EXPECT because ASSERT can't be used in a function that returns a value; a failed
// load is recorded and the caller carries on.
Image LoadScreen(const char* name, SauceInfo* sauce = nullptr)
{
    std::string data, error;
    Image image;
    SauceInfo info;
    EXPECT_TRUE(ReadFile(std::string(KOB_SOURCE_DIR) + "/content/screens/" + name, data)) << name;
    EXPECT_TRUE(ReadBin(data, image, info, error)) << name << ": " << error;
    EXPECT_EQ(image.rows, 25) << name;
    // Code and Attr index without a bounds check, so an image of another height is replaced by
    // 4000 zero bytes. The test has already failed by then.
    if (image.rows != 25)
        image.cells.assign(25 * ROW_BYTES, 0);
    if (sauce)
        *sauce = info;
    return image;
}

// 1-based row and column, as the screens are described.
uint8_t Code(const Image& image, int row, int col)
{
    // Row 5, column 50 is at 4 * 160 + 49 * 2 = 738, and its attribute follows at 739.
    return image.cells[(row - 1) * ROW_BYTES + (col - 1) * 2];
}
uint8_t Attr(const Image& image, int row, int col)
{
    return image.cells[(row - 1) * ROW_BYTES + (col - 1) * 2 + 1];
}

// The result is raw CP437 codes, not UTF-8, so text compared with it must be in CP437 as well.
std::string Text(const Image& image, int row, int col, int width)
{
    std::string text;
    for (int c = col; c < col + width; ++c)
        text += static_cast<char>(Code(image, row, c));
    return text;
}

// The newline after each row keeps a search from matching text that runs from one row into the
// next.
std::string Screen(const Image& image)
{
    std::string all;
    for (int r = 1; r <= 25; ++r)
        all += Text(image, r, 1, 80) + "\n";
    return all;
}

TEST(Screens, IntroLabelColumnHoldsExactlyTheLabels)
{
    Image intro = LoadScreen("intro.bin");
    std::string labels;
    ASSERT_TRUE(ReadFile(std::string(KOB_SOURCE_DIR) + "/content/labels.txt", labels));
    // Label i belongs on row 5 + i, so the labels fill rows 5 to 18, columns 50 to 79. The
    // attribute is checked over the same columns.
    for (int i = 0; i < LABEL_COUNT; ++i) {
        size_t end = labels.find('\n');
        std::string label;
        int column;
        ASSERT_TRUE(Utf8ToCp437(labels.substr(0, end), label, column));
        // Dropping the line just used puts the next label at the start of the string for the next
        // find.
        labels.erase(0, end + 1);
        EXPECT_EQ(Text(intro, 5 + i, 50, LABEL_WIDTH), label) << "row " << 5 + i;
        for (int c = 50; c < 80; ++c)
            EXPECT_EQ(Attr(intro, 5 + i, c), 0x07) << "row " << 5 + i << " col " << c;
    }
    std::string all = Screen(intro);
    // 0x18 and 0x19 are the up and down arrows in CP437.
    for (const char* key : {"enter", "esc", "\x18", "\x19"})
        EXPECT_NE(all.find(key), std::string::npos) << key;
}

TEST(Screens, HeaderLeavesTheWindowBlankAndDrawsBothFields)
{
    Image header = LoadScreen("header.bin");
    // Rows 6 to 21 are the 16 rows of the article window. Masking with 0xF0 tests the background
    // half of the attribute and leaves the foreground free. ASSERT stops at the first bad cell
    // instead of reporting up to 1280 of them.
    for (int r = 6; r <= 21; ++r) {
        for (int c = 1; c <= 80; ++c) {
            ASSERT_EQ(Code(header, r, c), ' ') << r << "," << c;
            ASSERT_EQ(Attr(header, r, c) & 0xF0, 0) << r << "," << c;
        }
    }
    for (auto [row, label] : {std::pair{23, "article"}, std::pair{24, "author"}}) {
        EXPECT_NE(Text(header, row, 1, 15).find(label), std::string::npos) << row;
        EXPECT_EQ(Code(header, row, 16), '[') << row;
        EXPECT_EQ(Code(header, row, 70), ']') << row;
        // Columns 17 to 69 are 53 cells, the longest title or byline that the content loader
        // accepts.
        for (int c = 17; c <= 69; ++c) {
            EXPECT_EQ(Code(header, row, c), '.') << row << "," << c;
            EXPECT_EQ(Attr(header, row, c), 0x60) << row << "," << c;
        }
    }
    std::string frame = Screen(header);
    for (const char* text : {"esc", "pgup", "pgdn"})
        EXPECT_NE(frame.find(text), std::string::npos) << text;
}

// Each key sits on one row with what it plays, so a song never ends up beside the other's key.
TEST(Screens, MusicOffersTheThreeChoicesAndEscape)
{
    Image music = LoadScreen("music.bin");
    const char* songs[] = {"fuxored", "kob-tech"};
    const std::tuple<const char*, const char*, const char*> choices[] = {
        {"[1]", "fuxored", "by tracksuit"},
        {"[2]", "kob-tech", "by tracksuit"},
        {"[3]", "sound off", ""}};
    for (auto [key, what, by] : choices) {
        int found = 0;
        for (int r = 1; r <= 25; ++r) {
            std::string row = Text(music, r, 1, 80);
            if (row.find(key) == std::string::npos)
                continue;
            ++found;
            EXPECT_NE(row.find(what), std::string::npos) << key << " row " << r;
            EXPECT_NE(row.find(by), std::string::npos) << key << " row " << r;
            // The other song's name must be missing from this key's row; for [3] that means both
            // songs.
            for (std::string song : songs) {
                if (song != what) {
                    EXPECT_EQ(row.find(song), std::string::npos) << key << ": " << song;
                }
            }
        }
        // Counting the rows catches a key that is missing, which would skip every check above, as
        // well as one drawn twice.
        EXPECT_EQ(found, 1) << key;
    }
    EXPECT_NE(Screen(music).find("esc"), std::string::npos);
}

TEST(Screens, SauceRecordsCarryTheReleaseDateAndCreditsAndNothingLater)
{
    for (const char* name : {"intro.bin", "header.bin", "music.bin"}) {
        SauceInfo info;
        LoadScreen(name, &info);
        EXPECT_EQ(info.date, "19951222") << name;
        EXPECT_NE(info.title, "") << name;
        EXPECT_NE(info.author, "") << name;
        EXPECT_EQ(info.group, "kob") << name;
        // nothing a record of 1995 could not carry: no flags, no font name
        std::string data;
        ASSERT_TRUE(ReadFile(std::string(KOB_SOURCE_DIR) + "/content/screens/" + name, data));
        // The record is the last 128 bytes of the file, so the final 23 are its offsets 105 to
        // 127.
        EXPECT_EQ(data.substr(data.size() - 23), std::string(23, '\0')) << name;
    }
}

}  // namespace
}  // namespace kob
