/*
 * Converts a UTF-8 label or title one character at a time through the code page table, stopping at
 * the first that is invalid, a control character or unmapped.
 */
#include "tools/artconv/cp437.h"

#include "display/model/cp437.h"

namespace kob {

bool Utf8ToCp437(std::string_view text, std::string& out, int& bad_column)
{
    out.clear();
    bad_column = 1;
    for (size_t pos = 0; pos < text.size(); ++bad_column) {
        char32_t cp;
        int length = utf8_decode(text, pos, cp);
        int code = length == 0 || cp < 0x20 || cp == 0x7F ? -1 : unicode_to_cp437(cp);
        if (code < 0)
            return false;
        out += static_cast<char>(code);
        pos += length;
    }
    return true;
}

}  // namespace kob
