// The one strict UTF-8 reader (display/model/cp437.h), whole and a byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "display/model/cp437.h"

namespace kob {
namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    int length;  // 0: refused
    char32_t cp;
};

const DecodeCase DECODE_CASES[] = {
    {"ascii", "A", 1, 'A'},
    {"nul", std::string(1, '\0'), 1, 0},
    {"first two-byte", "\xc2\x80", 2, 0x80},
    {"last two-byte", "\xdf\xbf", 2, 0x7FF},
    {"first three-byte", "\xe0\xa0\x80", 3, 0x800},
    {"last before surrogates", "\xed\x9f\xbf", 3, 0xD7FF},
    {"first after surrogates", "\xee\x80\x80", 3, 0xE000},
    {"last three-byte", "\xef\xbf\xbf", 3, 0xFFFF},
    {"first four-byte", "\xf0\x90\x80\x80", 4, 0x10000},
    {"last code point", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
    {"overlong slash, two bytes", "\xc0\xaf", 0, 0},
    {"overlong two-byte C1", "\xc1\xbf", 0, 0},
    {"overlong slash, three bytes", "\xe0\x80\xaf", 0, 0},
    {"overlong 7FF, three bytes", "\xe0\x9f\xbf", 0, 0},
    {"overlong slash, four bytes", "\xf0\x80\x80\xaf", 0, 0},
    {"overlong FFFF, four bytes", "\xf0\x8f\xbf\xbf", 0, 0},
    {"surrogate", "\xed\xa0\x80", 0, 0},
    {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
    {"F5 never starts", "\xf5\x80\x80\x80", 0, 0},
    {"stray continuation", "\x80", 0, 0},
    {"ends inside", "\xe2\x96", 0, 0},
    {"broken by ascii", "\xc3x", 0, 0},
};

TEST(Utf8, DecodesWellFormedAndRefusesTheRest)
{
    for (const DecodeCase& c : DECODE_CASES) {
        char32_t cp = 0xFFFFFFFF;
        std::string text = "." + c.bytes;  // read from the middle of a text
        EXPECT_EQ(utf8_decode(text, 1, cp), c.length) << c.name;
        if (c.length) {
            EXPECT_EQ(cp, c.cp) << c.name;
        }
    }
}

// Fed a byte at a time, the reader gives the same characters and says which byte to read
// again: the one that broke a character off.
TEST(Utf8, ByteAtATimeReadsAgainTheByteThatBrokeACharacter)
{
    std::string bytes =
        "\xe2\x96"
        "A"
        "\xc0\xaf"
        "\xe2\x96\x91"
        "\xed\xa0\x80"
        "\xc3\xa9";
    std::u32string got;
    int read_again = 0;
    Utf8Reader r;
    for (size_t i = 0; i < bytes.size(); i++) {
        char32_t cp;
        Utf8Step step = utf8_step(r, uint8_t(bytes[i]), cp);
        if (step == Utf8Step::broken) {
            read_again++;
            step = utf8_step(r, uint8_t(bytes[i]), cp);
        }
        if (step == Utf8Step::character)
            got += cp;
    }
    EXPECT_EQ(got, U"A\u2591\u00e9");
    // "A" after the cut E2 96, and the A0 that may not follow ED (a surrogate).
    EXPECT_EQ(read_again, 2);
}

}  // namespace
}  // namespace kob
