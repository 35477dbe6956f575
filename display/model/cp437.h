// The CP437 character set: to Unicode for the terminal, and back for text that comes in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

extern const uint16_t CP437_TO_UNICODE[256];

// UTF-8 bytes of a CP437 code as the screen shows it (0x00 and 0xFF as a space); gives the length.
int cp437_to_utf8(uint8_t code, char out[4]);

// Appends code point cp to out as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// CP437 code of a Unicode code point, or -1 when the code page has no such character.
int unicode_to_cp437(uint32_t cp);

// The one UTF-8 reader of the program and its tools, strict as Unicode's table of well-formed
// sequences: overlong forms, surrogates and code points past U+10FFFF are refused. It takes one
// byte at a time, so a character split across reads (keys from a terminal) is still one.
struct Utf8Reader {
    uint32_t cp = 0;
    uint8_t need = 0;                    // continuation bytes still to come
    uint8_t lower = 0x80, upper = 0xBF;  // the range the next continuation byte must be in
};

enum class Utf8Step : uint8_t {
    more,       // the byte is part of a character still to finish
    character,  // the byte finished a character: cp holds it
    malformed,  // the byte can start no character: drop it
    broken,     // the byte cannot go on the character begun: drop that, read the byte afresh
};

Utf8Step utf8_step(Utf8Reader& reader, uint8_t byte, char32_t& cp);

// Reads one UTF-8 character at text[pos]: its length (1-4) with cp set, or 0 when the bytes
// there are not a well-formed character (or the text ends inside one).
int utf8_decode(std::string_view text, size_t pos, char32_t& cp);

}  // namespace kob
