// The CP437 character set: to Unicode for the terminal, and back for text that comes in.
#pragma once
#include <cstdint>
#include <string>

namespace kob {

extern const uint16_t CP437_TO_UNICODE[256];

// UTF-8 bytes of a CP437 code as the screen shows it (0x00 and 0xFF as a space); gives the length.
int cp437_to_utf8(uint8_t code, char out[4]);

// Appends code point cp to out as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// CP437 code of a Unicode code point, or -1 when the code page has no such character.
int unicode_to_cp437(uint32_t cp);

}  // namespace kob
