// The UTF-8 reading the cell text format needs, on top of the program's CP437 table
// (display/model/cp437.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

// Reads one UTF-8 sequence at text[pos]. Returns its length (1-4) and sets cp, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates included).
int DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);

// Converts plain UTF-8 text (a label, a title) to CP437 bytes. Control characters and code
// points outside the code page fail: returns false with the 1-based character column.
bool Utf8ToCp437(std::string_view text, std::string& out, int& bad_column);

}  // namespace kob
