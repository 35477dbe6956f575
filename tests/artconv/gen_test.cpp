/*
 * Checks how a content folder on disk is loaded and turned into C++ source, and how bad input is
 * reported. Each test builds a folder that loads, then overwrites one file in it, so a changed
 * result comes from that file. The good path compares loaded fields and then searches the
 * generated text for definitions. The rejection cases share one test body, which expects a message
 * made of folder, file, line, column and reason.
 */
#include "tools/artconv/gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/artconv/sauce.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

// Opening the stream truncates an existing file, which is how a test replaces part of a ready
// folder. The temporary stream dies with the statement, so the file is closed before anything
// reads it.
void Write(const fs::path& path, std::string_view data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string Rows(int count, const std::string& line = "{15/1}text")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

// Code and attribute bytes alike are 0x07. The result is a whole file: for 25 rows, 4000 cell
// bytes, the EOF byte and the 128-byte SAUCE record.
std::string Screen(int rows)
{
    Image image;
    image.rows = rows;
    image.cells.assign(rows * ROW_BYTES, 0x07);
    std::vector<uint8_t> bin = WriteBin(image, {"screen", "pixelrot", "kob", "19960914"});
    return std::string(bin.begin(), bin.end());
}

// A complete, valid content folder in a fresh temporary directory: twelve articles of 16 to
// 27 rows, fourteen labels, three blank screens.
fs::path MakeContent()
{
    // A parameterized test's name contains a slash, as in NamesFileLineAndColumn/label_29, so its
    // folder lies one level deeper; Write creates the missing parents.
    fs::path dir =
        fs::path(testing::TempDir()) /
        ("artconv_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    std::string table = "# image\trows\tfile\tbyline\ttitle\n";
    for (int i = 0; i < ARTICLE_COUNT; ++i) {
        std::string name = "ART" + std::to_string(i);
        table += name + "\t" + std::to_string(16 + i) + "\tarticles/" + name +
                 ".txt\tnybble\ttitle " + std::to_string(i) + "\n";
        Write(dir / "articles" / (name + ".txt"), Rows(16 + i));
    }
    Write(dir / "articles.tsv", table);
    std::string labels;
    // "label " and 24 letters make the 30 characters a label must have; the letter runs from a to
    // n, so no two are equal.
    for (int i = 0; i < LABEL_COUNT; ++i)
        labels += "label " + std::string(24, 'a' + i) + "\n";
    Write(dir / "labels.txt", labels);
    for (const char* name : {"intro.bin", "header.bin", "music.bin"})
        Write(dir / "screens" / name, Screen(25));
    return dir;
}

std::string Load(const fs::path& dir)
{
    Content content;
    std::string error;
    return LoadContent(dir.string(), content, error) ? "" : error;
}

TEST(Gen, ValidFolderGivesEveryDefinition)
{
    fs::path dir = MakeContent();
    // The first label has 30 characters but 31 bytes in UTF-8, so its width must be counted in
    // characters. Its braces are plain text, not colour markup. The backslash between the question
    // marks prevents a trigraph.
    Write(dir / "labels.txt",
          "{caf\u00E9 \"quoted\" \\ ?\?=.........}\n" + Rows(13, std::string(30, '.')));
    Content content;
    std::string error;
    ASSERT_TRUE(LoadContent(dir.string(), content, error)) << error;
    ASSERT_EQ(content.articles.size(), 12u);
    EXPECT_EQ(content.articles[11].name, "ART11");
    EXPECT_EQ(content.articles[11].image.rows, 27);
    EXPECT_EQ(content.labels[0], "{caf\x82 \"quoted\" \\ ?\?=.........}");  // é is CP437 0x82

    std::string source = ContentSource(content);
    // Special characters are expected as octal escapes: 0x82 becomes \202, a quote \042. An octal
    // escape ends after three digits, so it can't absorb a digit that follows it, and escaped
    // question marks form no trigraph. ART3 has 16 + 3 = 19 rows.
    for (const char* definition :
         {"const unsigned char INTRO[25 * ROW_BYTES] = {",
          "const unsigned char HEADER[25 * ROW_BYTES]", "const unsigned char MUSIC[25 * ROW_BYTES]",
          "const unsigned char ART11[27 * ROW_BYTES] = {", "const char* const LABELS[LABEL_COUNT]",
          "const ArticleEntry ARTICLES[ARTICLE_COUNT]", "{ART3, 19, \"nybble\", \"title 3\"}",
          "\"{caf\\202 \\042quoted\\042 \\134 \\077\\077=.........}\""}) {
        EXPECT_NE(source.find(definition), std::string::npos) << definition;
    }
}

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct RejectCase {
    const char* name;
    const char* file;  // relative to the content folder
    std::string data;
    const char* error;  // expected start of the message after the folder path
};

class GenRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(GenRejects, NamesFileLineAndColumn)
{
    const RejectCase& c = GetParam();
    fs::path dir = MakeContent();
    Write(dir / c.file, c.data);
    std::string error = Load(dir);
    std::string prefix = (dir / "").string();
    // If the folder loads after all, error is empty and the test stops here; the substr below
    // would throw on a string shorter than the prefix.
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_EQ(error.substr(prefix.size(), std::string(c.error).size()), c.error) << error;
}

std::string TableWith(const std::string& row)
{
    std::string table = "# image\trows\tfile\tbyline\ttitle\n" + row + "\n";
    for (int i = 1; i < ARTICLE_COUNT; ++i) {
        std::string name = "ART" + std::to_string(i);
        table += name + "\t" + std::to_string(16 + i) + "\tarticles/" + name + ".txt\tnybble\tt\n";
    }
    return table;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenRejects,
    testing::Values(
        RejectCase{"row_count_differs", "articles/ART0.txt", Rows(17),
                   "articles/ART0.txt:18:1: 17 rows, but"},
        RejectCase{"under_16_rows", "articles.tsv", TableWith("ART0\t15\tarticles/ART0.txt\tb\tt"),
                   "articles.tsv:2:6: an article needs at least 16 rows"},
        RejectCase{"rows_not_a_number", "articles.tsv",
                   TableWith("ART0\t1x\tarticles/ART0.txt\tb\tt"), "articles.tsv:2:6: row count"},
        RejectCase{"missing_field", "articles.tsv", TableWith("ART0\t16\tarticles/ART0.txt\tb"),
                   "articles.tsv:2:1: needs 5"},
        RejectCase{"bad_image_name", "articles.tsv", TableWith("art0\t16\tarticles/ART0.txt\tb\tt"),
                   "articles.tsv:2:1: bad image name"},
        RejectCase{"reserved_image_name", "articles.tsv",
                   TableWith("INTRO\t16\tarticles/ART0.txt\tb\tt"),
                   "articles.tsv:2:1: bad image name"},
        RejectCase{"duplicate_image_name", "articles.tsv",
                   TableWith("ART1\t16\tarticles/ART0.txt\tb\tt"),
                   "articles.tsv:3:1: image name ART1 is used twice"},
        RejectCase{"missing_article", "articles.tsv",
                   TableWith("ART0\t16\tarticles/none.txt\tb\tt"), "articles.tsv:2:9: cannot read"},
        RejectCase{"title_54", "articles.tsv",
                   TableWith("ART0\t16\tarticles/ART0.txt\tb\t" + std::string(54, 't')),
                   "articles.tsv:2:29: title is longer than 53"},
        RejectCase{"byline_54", "articles.tsv",
                   TableWith("ART0\t16\tarticles/ART0.txt\t" + std::string(54, 'b') + "\tt"),
                   "articles.tsv:2:27: byline is longer than 53"},
        RejectCase{"title_outside_cp437", "articles.tsv",
                   TableWith("ART0\t16\tarticles/ART0.txt\tb\tx\u20AC"),
                   "articles.tsv:2:30: title has a character outside CP437"},
        RejectCase{"eleven_articles", "articles.tsv", TableWith("# no ART0"),
                   "articles.tsv:14:1: only 11 articles"},
        RejectCase{"wide_article_line", "articles/ART0.txt",
                   Rows(3) + std::string(81, 'w') + "\n" + Rows(12),
                   "articles/ART0.txt:4:81: line is wider than 80"},
        RejectCase{"bad_char_in_article", "articles/ART0.txt", Rows(15) + "ok \u2603\n",
                   "articles/ART0.txt:16:4: U+2603"},
        RejectCase{"bad_markup_in_article", "articles/ART0.txt", "{9/1}\n{9/}\n" + Rows(14),
                   "articles/ART0.txt:2:1: colour code"},
        RejectCase{"label_29", "labels.txt",
                   Rows(13, std::string(30, '.')) + std::string(29, '.') + "\n",
                   "labels.txt:14:1: label has 29 characters"},
        RejectCase{"label_31", "labels.txt", std::string(31, '.') + "\n",
                   "labels.txt:1:1: label has 31"},
        RejectCase{"label_bad_char", "labels.txt", "ab\tc" + std::string(26, '.') + "\n",
                   "labels.txt:1:3: not a printable"},
        RejectCase{"thirteen_labels", "labels.txt", Rows(13, std::string(30, '.')),
                   "labels.txt:14:1: only 13 labels"},
        RejectCase{"fifteen_labels", "labels.txt", Rows(15, std::string(30, '.')),
                   "labels.txt:15:1: more than 14"},
        RejectCase{"screen_24_rows", "screens/header.bin", Screen(24),
                   "screens/header.bin:1:1: 24 rows"},
        RejectCase{"screen_no_sauce", "screens/music.bin", Screen(25).substr(0, 4000),
                   "screens/music.bin:1:1: no SAUCE"},
        RejectCase{"empty_screen", "screens/intro.bin", "", "screens/intro.bin:1:1: no SAUCE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kob
