/*
 * Loads a content folder into a Content and prints it as C++ source. LoadContent reads the three
 * screens, then the article table with the pictures it names, then the labels, and stops at the
 * first fault, whose position goes into the error. ContentSource does no checks of its own: it
 * writes image names as identifiers and relies on the loaders for their spelling, uniqueness and
 * number. Text fields are held as CP437 bytes from loading on, so their sizes are widths in
 * characters.
 */
#include "tools/artconv/gen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "tools/artconv/celltext.h"
#include "tools/artconv/cp437.h"
#include "tools/artconv/sauce.h"

namespace kob {
namespace {

// The error messages below spell these limits out as 25, 16 and 53, so a change here needs a
// change there.
constexpr int kScreenRows = 25;
constexpr int kMinArticleRows = 16;
constexpr int kFieldWidth = 53;  // title and byline fields of the article frame

std::string Where(const std::string& file, int line, int column)
{
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// The views point into text, which must outlive them. Empty lines are kept, so index + 1 is the
// line number in the file, and a line feed at the very end adds no extra line: "a\n\nb" and
// "a\n\nb\n" both give three.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool LoadScreen(const std::string& dir, const std::string& name, Image& image, std::string& error)
{
    std::string path = dir + "/screens/" + name;
    std::string data;
    if (!ReadFile(path, data)) {
        error = Where(path, 1, 1) + "cannot read the file";
        return false;
    }
    SauceInfo info;
    std::string why;
    if (!ReadBin(data, image, info, why)) {
        error = Where(path, 1, 1) + why;
        return false;
    }
    if (image.rows != kScreenRows) {
        error = Where(path, 1, 1) + std::to_string(image.rows) + " rows, a screen has 25";
        return false;
    }
    return true;
}

// Takes one label per line, with no comments or blank lines: an empty line fails as a label of 0
// characters.
bool LoadLabels(const std::string& dir, std::vector<std::string>& labels, std::string& error)
{
    std::string path = dir + "/labels.txt";
    std::string data;
    if (!ReadFile(path, data)) {
        error = Where(path, 1, 1) + "cannot read the file";
        return false;
    }
    std::vector<std::string_view> lines = SplitLines(data);
    for (size_t i = 0; i < lines.size(); ++i) {
        int line = static_cast<int>(i) + 1, column;
        std::string label;
        // Tested before the label is converted, so a surplus line is reported at its own position
        // whatever it holds.
        if (line > LABEL_COUNT) {
            error = Where(path, line, 1) + "more than 14 labels";
            return false;
        }
        if (!Utf8ToCp437(lines[i], label, column)) {
            error = Where(path, line, column) + "not a printable CP437 character";
            return false;
        }
        // After the conversion one byte is one character, so size gives the width in cells; spaces
        // used as padding count.
        if (label.size() != LABEL_WIDTH) {
            error = Where(path, line, 1) + "label has " + std::to_string(label.size()) +
                    " characters, needs exactly 30";
            return false;
        }
        labels.push_back(label);
    }
    if (labels.size() != LABEL_COUNT) {
        error = Where(path, static_cast<int>(lines.size()) + 1, 1) + "only " +
                std::to_string(labels.size()) + " labels, needs 14";
        return false;
    }
    return true;
}

bool IsImageName(std::string_view name)
{
    // Names the generated source already defines; an article under one of them would clash there.
    static const std::set<std::string_view> taken = {"INTRO", "HEADER", "MUSIC", "LABELS",
                                                     "ARTICLES"};
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || taken.count(name))
        return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Characters in UTF-8 text: every byte that does not continue a sequence starts one.
int CountChars(std::string_view text)
{
    int count = 0;
    // For example é is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not.
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// One row of articles.tsv: image, rows, file, byline, title.
struct TableRow {
    // Views into the table's text, which LoadArticles keeps while it works through the rows.
    std::string_view fields[5];
    int columns[5];  // character column where each field starts
};

bool SplitTableRow(std::string_view line, TableRow& row)
{
    int count = 0;
    size_t start = 0;
    int column = 1;
    while (count < 5) {
        size_t end = line.find('\t', start);
        std::string_view field =
            line.substr(start, end == std::string_view::npos ? end : end - start);
        row.fields[count] = field;
        row.columns[count] = column;
        ++count;
        // The extra 1 is the tab: after ARTICLEA at column 1 the next field starts at column 10.
        column += CountChars(field) + 1;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return count == 5 && line.find('\t', start) == std::string_view::npos;
}

bool LoadArticle(const std::string& dir, const std::string& table, int line, const TableRow& row,
                 ArticleContent& article, std::string& error)
{
    // offset moves the position inside the field: a fault at the 3rd character of a title that
    // starts at column 40 is reported at column 42.
    auto fail = [&](int field, const std::string& message, int offset = 0) {
        error = Where(table, line, row.columns[field] + offset) + message;
        return false;
    };
    article.name = row.fields[0];
    if (!IsImageName(article.name))
        return fail(0, "bad image name (upper case letters, digits, _)");
    int rows = 0;
    for (char c : row.fields[1]) {
        // The limit is tested before each multiplication, so rows never goes above 1000009 and
        // cannot overflow an int.
        if (c < '0' || c > '9' || rows > 100000)
            return fail(1, "row count is not a number");
        rows = rows * 10 + (c - '0');
    }
    // The loop lets an empty field through as 0, which would otherwise be reported as too few
    // rows.
    if (row.fields[1].empty())
        return fail(1, "row count is not a number");
    if (rows < kMinArticleRows)
        return fail(1, "an article needs at least 16 rows");
    int column;
    if (!Utf8ToCp437(row.fields[3], article.byline, column))
        return fail(3, "byline has a character outside CP437", column - 1);
    if (!Utf8ToCp437(row.fields[4], article.title, column))
        return fail(4, "title has a character outside CP437", column - 1);
    if (article.byline.size() > kFieldWidth)
        return fail(3, "byline is longer than 53 characters");
    if (article.title.size() > kFieldWidth)
        return fail(4, "title is longer than 53 characters");

    std::string path = dir + "/" + std::string(row.fields[2]);
    std::string text;
    if (!ReadFile(path, text))
        return fail(2, "cannot read " + path);
    TextError why;
    if (!ParseCellText(text, article.image, why)) {
        error = Where(path, why.line, why.column) + why.message;
        return false;
    }
    // The table's count is a cross-check on the picture. A difference is reported in the picture's
    // file, one line past its last row.
    if (article.image.rows != rows) {
        error = Where(path, article.image.rows + 1, 1) + std::to_string(article.image.rows) +
                " rows, but " + table + ":" + std::to_string(line) + " says " +
                std::to_string(rows);
        return false;
    }
    return true;
}

bool LoadArticles(const std::string& dir, std::vector<ArticleContent>& articles, std::string& error)
{
    std::string table = dir + "/articles.tsv";
    std::string data;
    if (!ReadFile(table, data)) {
        error = Where(table, 1, 1) + "cannot read the file";
        return false;
    }
    std::vector<std::string_view> lines = SplitLines(data);
    std::set<std::string> names;
    for (size_t i = 0; i < lines.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        // Skipped lines still advance i, so later errors name the right line.
        if (lines[i].empty() || lines[i][0] == '#')
            continue;
        TableRow row;
        if (!SplitTableRow(lines[i], row)) {
            error = Where(table, line, 1) +
                    "needs 5 tab-separated fields: image rows file byline title";
            return false;
        }
        if (articles.size() == ARTICLE_COUNT) {
            error = Where(table, line, 1) + "more than 12 articles";
            return false;
        }
        ArticleContent article;
        if (!LoadArticle(dir, table, line, row, article, error))
            return false;
        // The name becomes an array in the generated source, so a second use would define it
        // twice. This must come before the move below, which takes the name out of article.
        if (!names.insert(article.name).second) {
            error = Where(table, line, 1) + "image name " + article.name + " is used twice";
            return false;
        }
        articles.push_back(std::move(article));
    }
    // The loop has already refused a surplus article, so only a shortage gets here.
    if (articles.size() != ARTICLE_COUNT) {
        error = Where(table, static_cast<int>(lines.size()) + 1, 1) + "only " +
                std::to_string(articles.size()) + " articles, needs 12";
        return false;
    }
    return true;
}

void AppendBytes(std::ostringstream& out, const Image& image)
{
    char hex[8];
    // Twenty bytes, or ten cells, go on a line; i is 0 at the first byte, so the list starts on a
    // new line after the brace.
    for (size_t i = 0; i < image.cells.size(); ++i) {
        std::snprintf(hex, sizeof hex, "0x%02x,", image.cells[i]);
        out << (i % 20 == 0 ? "\n    " : "") << hex;
    }
    out << "\n};\n\n";
}

void AppendImage(std::ostringstream& out, const char* name, const Image& image)
{
    out << "const unsigned char " << name << "[" << image.rows << " * ROW_BYTES] = {";
    AppendBytes(out, image);
}

// A C++ string literal for CP437 bytes; octal escapes cannot run into the next character.
std::string Literal(std::string_view bytes)
{
    std::string out = "\"";
    char escape[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

bool LoadContent(const std::string& dir, Content& content, std::string& error)
{
    // Cleared first because the article and label loaders append. The && chain stops at the first
    // failure, so error describes that one and content may be left partly filled.
    content = {};
    return LoadScreen(dir, "intro.bin", content.intro, error) &&
           LoadScreen(dir, "header.bin", content.header, error) &&
           LoadScreen(dir, "music.bin", content.music, error) &&
           LoadArticles(dir, content.articles, error) && LoadLabels(dir, content.labels, error);
}

std::string ContentSource(const Content& content)
{
    std::ostringstream out;
    out << "// Generated by tools/artconv from the content folder; edit the content, not this.\n"
           "#include \"content/content.h\"\n\nnamespace kob {\n\n";
    AppendImage(out, "INTRO", content.intro);
    AppendImage(out, "HEADER", content.header);
    AppendImage(out, "MUSIC", content.music);
    // The article arrays come before ARTICLES, whose initialisers refer to them by name.
    for (const ArticleContent& article : content.articles) {
        // Declared extern first so the arrays keep external linkage without a header.
        out << "extern const unsigned char " << article.name << "[" << article.image.rows
            << " * ROW_BYTES];\n";
        AppendImage(out, article.name.c_str(), article.image);
    }
    out << "const char* const LABELS[LABEL_COUNT] = {\n";
    for (const std::string& label : content.labels)
        out << "    " << Literal(label) << ",\n";
    out << "};\n\nconst ArticleEntry ARTICLES[ARTICLE_COUNT] = {\n";
    for (const ArticleContent& article : content.articles) {
        out << "    {" << article.name << ", " << article.image.rows << ", "
            << Literal(article.byline) << ", " << Literal(article.title) << "},\n";
    }
    out << "};\n\n}  // namespace kob\n";
    return out.str();
}

}  // namespace kob
