/*
 * Turns cell text into picture cells and back. ParseCellText cuts the text into lines and gives
 * each to a fresh LineParser, which fills one row of 80 code and attribute pairs and stops at the
 * first fault. The current attribute starts at DEFAULT_ATTR on each line, and FormatCellText
 * starts its rows from the same value, so both sides must change together. Blanks left off a row's
 * end are restored by the parser's padding, in whatever attribute is current when the line ends.
 */
#include "tools/artconv/celltext.h"

#include <cstdio>

#include "display/model/cp437.h"
#include "tools/artconv/cp437.h"

namespace kob {
namespace {

// Lives for one line. row points into the image's cell vector, so it is valid only until that
// vector is next resized. pos counts bytes and column counts characters, so they drift apart at
// multi-byte glyphs.
struct LineParser {
    std::string_view line;
    int number;
    uint8_t* row;  // ROW_BYTES bytes to fill
    TextError& error;
    size_t pos = 0;
    int column = 1;
    int cells = 0;
    uint8_t attr = DEFAULT_ATTR;

    bool Fail(int at, std::string message)
    {
        error = {number, at, std::move(message)};
        return false;
    }

    bool Put(uint8_t code)
    {
        if (cells == IMAGE_COLS)
            return Fail(column, "line is wider than 80 cells");
        row[cells * 2] = code;
        row[cells * 2 + 1] = attr;
        ++cells;
        return true;
    }

    // Reads a decimal number of one or two digits; -1 when there is none.
    int Number()
    {
        // Stops after two digits, so {123} reads 12 and then fails in Markup, which finds 3 where
        // it needs the closing brace.
        int value = -1;
        for (int digits = 0;
             digits < 2 && pos < line.size() && line[pos] >= '0' && line[pos] <= '9';
             ++digits, ++pos) {
            value = (value < 0 ? 0 : value * 10) + (line[pos] - '0');
        }
        return value;
    }

    // After a '{' that does not start "{{": {N}, {N/M} or {N/M*}.
    bool Markup()
    {
        int start = column;
        size_t begin = pos;
        ++pos;
        int fg = Number();
        int bg = -1;
        bool blink = false;
        if (pos < line.size() && line[pos] == '/') {
            ++pos;
            bg = Number();
            if (bg < 0)
                return Fail(start, "colour code needs a background after '/'");
            if (pos < line.size() && line[pos] == '*')
                blink = true, ++pos;
        }
        if (fg < 0 || pos >= line.size() || line[pos] != '}')
            return Fail(start, "malformed colour code (expected {N}, {N/M} or {N/M*})");
        ++pos;
        if (fg > 15)
            return Fail(start, "foreground " + std::to_string(fg) + " is not 0-15");
        if (bg > 7)
            return Fail(start, "background " + std::to_string(bg) + " is not 0-7");
        // {N} keeps the background and blink bits, while {N/M} replaces them: from 0x1F, {14}
        // gives 0x1E and {14/2*} gives 0xAE.
        attr = bg < 0 ? static_cast<uint8_t>((attr & 0xF0) | fg)
                      : static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg);
        column += static_cast<int>(pos - begin);
        return true;
    }

    bool Glyph()
    {
        char32_t cp;
        int length = utf8_decode(line, pos, cp);
        if (length == 0)
            return Fail(column, "not valid UTF-8");
        char name[48];
        // Tested before the code page lookup to get a message of its own. A carriage return lands
        // here, so lines ending in CR LF are refused.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            std::snprintf(name, sizeof name, "control character U+%04X", static_cast<unsigned>(cp));
            return Fail(column, cp == '\t' ? "tab (use spaces)" : name);
        }
        int code = unicode_to_cp437(cp);
        if (code < 0) {
            std::snprintf(name, sizeof name, "U+%04X is not a CP437 glyph",
                          static_cast<unsigned>(cp));
            return Fail(column, name);
        }
        if (!Put(static_cast<uint8_t>(code)))
            return false;
        pos += length;
        ++column;
        return true;
    }

    bool Parse()
    {
        while (pos < line.size()) {
            bool ok;
            if (line[pos] == '{' && pos + 1 < line.size() && line[pos + 1] == '{') {
                ok = Put('{');
                pos += 2, column += 2;
            } else if (line[pos] == '{') {
                ok = Markup();
            } else {
                ok = Glyph();
            }
            if (!ok)
                return false;
        }
        while (cells < IMAGE_COLS)
            Put(' ');  // padding keeps the attribute current at the end
        return true;
    }
};

void AppendMarkup(std::string& out, uint8_t from, uint8_t to)
{
    int fg = to & 0x0F, bg = (to >> 4) & 0x07;
    // The short form is enough when background and blink stay: 0x1F to 0x1E writes {14}, 0x07 to
    // 0x9E writes {14/1*}.
    if ((from & 0xF0) == (to & 0xF0)) {
        out += "{" + std::to_string(fg) + "}";
    } else {
        out += "{" + std::to_string(fg) + "/" + std::to_string(bg) + ((to & 0x80) ? "*}" : "}");
    }
}

bool IsBlank(uint8_t code) { return code == ' ' || code == 0; }

}  // namespace

bool ParseCellText(std::string_view text, Image& image, TextError& error)
{
    image = {};
    // The loop below needs this: with a line feed at the end, find succeeds on every pass and end
    // is never npos. Empty text passes and gives zero rows.
    if (!text.empty() && text.back() != '\n') {
        size_t last = text.rfind('\n');
        int lines = 1;
        for (char c : text)
            lines += c == '\n';
        std::string_view tail = text.substr(last == std::string_view::npos ? 0 : last + 1);
        error = {lines, static_cast<int>(tail.size()) + 1, "no line feed at the end of the file"};
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Grown before the row pointer is taken, because a resize may move the cells. A line that
        // fails leaves its row in cells without counting it in rows, so the image is no use after
        // a failure.
        image.cells.resize(image.cells.size() + ROW_BYTES);
        LineParser parser{text.substr(start, end - start), image.rows + 1,
                          image.cells.data() + image.rows * ROW_BYTES, error};
        if (!parser.Parse())
            return false;
        ++image.rows;
        start = end + 1;
    }
    return true;
}

std::string FormatCellText(const Image& image)
{
    std::string out;
    for (int r = 0; r < image.rows; ++r) {
        const uint8_t* row = image.cells.data() + r * ROW_BYTES;
        // The trailing run of blanks in the last cell's attribute comes back from the padding.
        uint8_t tail_attr = row[ROW_BYTES - 1];
        int used = IMAGE_COLS;
        while (used > 0 && IsBlank(row[used * 2 - 2]) && row[used * 2 - 1] == tail_attr)
            --used;
        uint8_t attr = DEFAULT_ATTR;
        for (int c = 0; c < IMAGE_COLS; ++c) {
            uint8_t code = row[c * 2], cell_attr = row[c * 2 + 1];
            // Done before the break below, so that a blank tail in another attribute still gets
            // its colour code: text in 0x07 followed by blanks in 0x17 ends with {7/1} and no
            // spaces.
            if (cell_attr != attr)
                AppendMarkup(out, attr, cell_attr), attr = cell_attr;
            if (c >= used)
                break;
            if (code == '{') {
                out += "{{";
            } else {
                append_utf8(out, code == 0 ? U' ' : char32_t(CP437_TO_UNICODE[code]));
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace kob
