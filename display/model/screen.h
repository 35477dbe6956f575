// The emulated PC text screen: 80x25 cells, the current attribute, the cursor and the VGA
// colour DAC. Everything the program draws lands here first; a backend decides how it
// reaches the reader (a terminal, or memory in the tests).
#pragma once
#include <cstdint>

namespace kob {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_BYTES = SCREEN_COLS * SCREEN_ROWS * 2;

struct Screen {
    uint8_t cells[SCREEN_BYTES];  // row-major, two bytes a cell: CP437 code, attribute
    uint8_t attr;                 // current attribute for text output and clearing
    int col, row;                 // cursor, 1-based
    bool cursor_visible;
    uint8_t dac[256][3];  // 6-bit red, green, blue
};

// The DAC entry that attribute colour 0-15 shows in VGA text mode.
extern const uint8_t COLOUR_DAC_INDEX[16];

// 8-bit 0xRRGGBB of a DAC entry: its 6-bit components widened as v<<2 | v>>4.
uint32_t dac_rgb(const uint8_t entry[3]);

inline uint32_t dac_rgb(const Screen& s, int dac_index) { return dac_rgb(s.dac[dac_index]); }

// Power-on state: blank screen in light grey on black, cursor at the top left and shown,
// DAC entries 0-63 in the EGA layout (component = 42 * primary + 21 * secondary).
void screen_reset(Screen& s);

inline uint8_t* screen_cell(Screen& s, int col, int row)
{
    return &s.cells[((row - 1) * SCREEN_COLS + (col - 1)) * 2];
}

}  // namespace kob
