#include "tools/artconv/cp437.h"

#include "display/model/cp437.h"

namespace kob {

int DecodeUtf8(std::string_view text, size_t pos, char32_t& cp)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    int length;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool Utf8ToCp437(std::string_view text, std::string& out, int& bad_column)
{
    out.clear();
    bad_column = 1;
    for (size_t pos = 0; pos < text.size(); ++bad_column) {
        char32_t cp;
        int length = DecodeUtf8(text, pos, cp);
        int code = length == 0 || cp < 0x20 || cp == 0x7F ? -1 : unicode_to_cp437(cp);
        if (code < 0)
            return false;
        out += static_cast<char>(code);
        pos += length;
    }
    return true;
}

}  // namespace kob
