// Code page 437: the 256 glyphs of the PC text screen and their Unicode code points, plus the
// UTF-8 reading and writing the cell text format needs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

// Unicode code point shown for each CP437 byte (0x01-0x1F and 0x7F are the ROM glyphs).
char32_t Cp437ToUnicode(uint8_t code);

// The CP437 byte for a code point, or -1 when the code page has no such glyph.
int Cp437FromUnicode(char32_t cp);

// Reads one UTF-8 sequence at text[pos]. Returns its length (1-4) and sets cp, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates included).
int DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);

// Converts plain UTF-8 text (a label, a title) to CP437 bytes. Control characters and code
// points outside the code page fail: returns false with the 1-based character column.
bool Utf8ToCp437(std::string_view text, std::string& out, int& bad_column);

}  // namespace kob
