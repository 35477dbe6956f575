// The UTF-8 reading the cell text format needs, on top of the program's CP437 table
// (display/model/cp437.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

// Converts plain UTF-8 text (a label, a title) to CP437 bytes. Control characters and code
// points outside the code page fail: returns false with the 1-based character column.
bool Utf8ToCp437(std::string_view text, std::string& out, int& bad_column);

}  // namespace kob
