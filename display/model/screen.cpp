#include "display/model/screen.h"

#include <cstring>

namespace kob {

const uint8_t COLOUR_DAC_INDEX[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

uint32_t dac_rgb(const uint8_t entry[3])
{
    auto widen = [](uint8_t v) { return uint32_t(((v & 63) << 2) | ((v & 63) >> 4)); };
    return widen(entry[0]) << 16 | widen(entry[1]) << 8 | widen(entry[2]);
}

// Index bits r g b R G B (bit 5 to bit 0): the capitals are the primaries worth 42, the
// lower-case ones the secondaries worth 21.
static uint8_t ega_component(int index, int primary_bit, int secondary_bit)
{
    return uint8_t(42 * ((index >> primary_bit) & 1) + 21 * ((index >> secondary_bit) & 1));
}

void screen_reset(Screen& s)
{
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        s.cells[i] = ' ';
        s.cells[i + 1] = 0x07;
    }
    s.attr = 0x07;
    s.col = 1;
    s.row = 1;
    s.cursor_visible = true;
    std::memset(s.dac, 0, sizeof s.dac);
    for (int i = 0; i < 64; i++) {
        s.dac[i][0] = ega_component(i, 2, 5);
        s.dac[i][1] = ega_component(i, 1, 4);
        s.dac[i][2] = ega_component(i, 0, 3);
    }
}

}  // namespace kob
