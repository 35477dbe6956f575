// Frame encoder: turns the screen model into the bytes that update a terminal.
//
// It keeps a copy of what the terminal shows (the front) and sends only cells whose glyph or
// visible colour changed, each row run placed with one cursor move, colours re-sent only when
// they change along the way. Palette changes therefore cost exactly the cells they recolour,
// except in palette mode: there cells name the terminal's 16 palette entries and a palette
// change only sets the entries whose colour changed.
#pragma once
#include <cstdint>
#include <string>

#include "display/model/screen.h"

namespace kob {

// A cell as the terminal shows it: glyph and 24-bit colours. A colour the glyph does not
// show (the foreground of a blank) is ANY_COLOUR, so changing it costs nothing. A full block
// is sent as a blank in its colour.
constexpr uint32_t ANY_COLOUR = 0xFF000000u;
constexpr uint32_t UNKNOWN_COLOUR = 0xFE000000u;

struct ShownCell {
    uint8_t glyph;
    uint32_t fg, bg;
};

struct Encoder {
    ShownCell front[SCREEN_ROWS * SCREEN_COLS];
    bool front_valid;            // false: the next frame repaints everything
    uint32_t pen_fg, pen_bg;     // the terminal's current SGR colours
    uint32_t margin;             // colour the margin was painted in
    int origin_col, origin_row;  // 0-based terminal position of the screen's top left cell
    bool truecolor;              // 24-bit SGR; otherwise the nearest xterm-256 colour
    bool palette;                // cells in the 16 indexed colours, the DAC as OSC 4
    uint32_t entries[16];        // what each palette entry was last set to, or UNKNOWN_COLOUR
    bool synchronized;           // wrap frames in synchronized output
    bool cursor_shown;
    int cursor_col, cursor_row;
};

void encoder_init(Encoder& e, bool truecolor, bool synchronized);

// Palette mode on or off: attribute colour c is drawn as palette entry c (SGR 30-37, 90-97,
// 40-47), and the entries are set to the DAC's colours with OSC 4. Repaints all on the next
// frame.
void encoder_use_palette(Encoder& e, bool on);

// The terminal's contents are unknown (start, resize, resume): repaint all on the next frame.
void encoder_invalidate(Encoder& e);

void encoder_set_origin(Encoder& e, int col0, int row0);

// Appends to out the bytes that bring the terminal up to date with s. blink_on tells whether
// blinking foregrounds are in their visible half. Appends nothing when nothing changed.
void encode_frame(Encoder& e, const Screen& s, bool blink_on, std::string& out);

// The xterm-256 colour (from the 6x6x6 cube and the grey ramp) that shows a 24-bit colour
// best in a fade: nearest in OKLab, lightness first, and a coloured colour keeps its hue
// (no grey, no neighbouring hue) until it is nearly black, where it goes black.
int nearest_xterm256(uint32_t rgb);

}  // namespace kob
