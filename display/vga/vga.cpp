#include "display/vga/vga.h"

#include "display/model/frame.h"
#include "display/vga/font.h"

namespace kob {

VgaBlink vga_blink_at(unsigned long frame)
{
    BlinkPhase b = blink_at(int64_t(frame));
    return VgaBlink{b.text_shown, b.cursor_shown};
}

// The nine dots of one scanline of a cell, bit 8 the leftmost. The ninth repeats the eighth for
// the line-drawing codes 0xC0-0xDF, so their lines join the next cell; for every other code it
// is blank, the gap between letters.
static unsigned scanline_dots(uint8_t code, int scanline)
{
    unsigned eight = VGA_FONT[code][scanline];
    bool line_drawing = code >= 0xC0 && code <= 0xDF;
    return eight << 1 | (line_drawing ? (eight & 1) : 0);
}

static void draw_cell(uint8_t code, uint32_t fg, uint32_t bg, uint32_t* at)
{
    for (int y = 0; y < VGA_CELL_HEIGHT; y++, at += VGA_WIDTH) {
        unsigned dots = scanline_dots(code, y);
        for (int x = 0; x < VGA_CELL_WIDTH; x++)
            at[x] = dots & (0x100u >> x) ? fg : bg;
    }
}

void vga_draw_cells(const uint8_t* cells, int rows, const uint8_t dac[256][3], bool text_shown,
                    uint32_t* pixels)
{
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < SCREEN_COLS; col++) {
            const uint8_t* cell = cells + (row * SCREEN_COLS + col) * 2;
            uint8_t attr = cell[1];
            uint32_t bg = dac_rgb(dac[COLOUR_DAC_INDEX[attr >> 4 & 7]]);
            bool hidden = (attr & 0x80) && !text_shown;
            uint32_t fg = hidden ? bg : dac_rgb(dac[COLOUR_DAC_INDEX[attr & 15]]);
            draw_cell(cell[0], fg, bg,
                      pixels + row * VGA_CELL_HEIGHT * VGA_WIDTH + col * VGA_CELL_WIDTH);
        }
    }
}

void vga_draw_screen(const Screen& s, VgaBlink blink, uint32_t* pixels)
{
    vga_draw_cells(s.cells, SCREEN_ROWS, s.dac, blink.text_shown, pixels);
    bool on_screen = s.col >= 1 && s.col <= SCREEN_COLS && s.row >= 1 && s.row <= SCREEN_ROWS;
    if (!s.cursor_visible || !blink.cursor_shown || !on_screen)
        return;
    // The card draws the cursor in the foreground even while blinking text is hidden.
    uint8_t attr = s.cells[((s.row - 1) * SCREEN_COLS + s.col - 1) * 2 + 1];
    uint32_t fg = dac_rgb(s.dac[COLOUR_DAC_INDEX[attr & 15]]);
    uint32_t* cell =
        pixels + (s.row - 1) * VGA_CELL_HEIGHT * VGA_WIDTH + (s.col - 1) * VGA_CELL_WIDTH;
    for (int y = VGA_CURSOR_FIRST; y <= VGA_CURSOR_LAST; y++)
        for (int x = 0; x < VGA_CELL_WIDTH; x++)
            cell[y * VGA_WIDTH + x] = fg;
}

}  // namespace kob
