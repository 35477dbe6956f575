// The VGA text mode in pixels: the screen model and its DAC drawn as the card drew them, 9x16
// dots a cell from the VGA font, 720x400 for the whole screen. Shared by everything that shows
// the issue as pixels, so a picture and a window of the same screen are the same dots.
//
// Pixels are 32-bit 0x00RRGGBB, row after row, VGA_WIDTH to a row.
#pragma once
#include <cstdint>

#include "display/model/screen.h"

namespace kob {

constexpr int VGA_CELL_WIDTH = 9;
constexpr int VGA_CELL_HEIGHT = 16;
constexpr int VGA_WIDTH = SCREEN_COLS * VGA_CELL_WIDTH;    // 720
constexpr int VGA_HEIGHT = SCREEN_ROWS * VGA_CELL_HEIGHT;  // 400

// Scanlines the cursor covers at the bottom of its cell.
constexpr int VGA_CURSOR_FIRST = 14;
constexpr int VGA_CURSOR_LAST = 15;

// Which half of their blink cycle the cursor and blinking text are in.
struct VgaBlink {
    bool text_shown;    // blinking foregrounds (attribute bit 7) are drawn, else hidden
    bool cursor_shown;  // the cursor is drawn, when the screen shows one
};

// The phases at frame `frame` of the 70 Hz refresh, as the card counts them: the cursor
// toggles every 8 frames, blinking text every 16; both start shown.
VgaBlink vga_blink_at(unsigned long frame);

// Draws `rows` rows of 80 cells (two bytes a cell: CP437 code, attribute) into `pixels`,
// VGA_WIDTH x rows * 16, with the colours of `dac` (256 entries of 6-bit red, green, blue).
// A hidden blinking foreground is drawn in its background.
void vga_draw_cells(const uint8_t* cells, int rows, const uint8_t dac[256][3], bool text_shown,
                    uint32_t* pixels);

// Draws the whole screen, VGA_WIDTH x VGA_HEIGHT, with its cursor as the card draws it: an
// underline on scanlines 14-15 of its cell in that cell's foreground, when the screen shows a
// cursor and the blink is in its shown half.
void vga_draw_screen(const Screen& s, VgaBlink blink, uint32_t* pixels);

}  // namespace kob
