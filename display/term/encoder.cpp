#include "display/term/encoder.h"

#include <algorithm>
#include <cmath>

#include "display/model/cp437.h"

namespace kob {

// ---------------------------------------------------------------- colours

static const int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

static uint32_t xterm256_rgb(int index)
{
    if (index >= 232) {
        uint32_t v = 8 + 10 * (index - 232);
        return v << 16 | v << 8 | v;
    }
    int i = index - 16;
    return uint32_t(CUBE_LEVELS[i / 36]) << 16 | uint32_t(CUBE_LEVELS[i / 6 % 6]) << 8 |
           uint32_t(CUBE_LEVELS[i % 6]);
}

// OKLab, with the lightness given its toe so near-black colours sit as close to black as the
// eye puts them. A fade is judged in it, not in RGB, where dim colours collapse into grey.
struct Lab {
    double L, a, b;
};

static double linear(int v)
{
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

static Lab oklab(uint32_t rgb)
{
    double r = linear(rgb >> 16 & 255), g = linear(rgb >> 8 & 255), b = linear(rgb & 255);
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double k1 = 0.206, k2 = 0.03, k3 = (1 + k1) / (1 + k2);
    double toe = (k3 * L - k1 + std::sqrt((k3 * L - k1) * (k3 * L - k1) + 4 * k2 * k3 * L)) / 2;
    return Lab{toe, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
               0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// What the eye follows in a fade is the lightness, so it counts four times; a hue shift
// counts twice as much as a loss of chroma.
static double fade_distance(const Lab& x, const Lab& y)
{
    double dl = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    double dc = std::hypot(x.a, x.b) - std::hypot(y.a, y.b);
    double dh2 = std::max(0.0, da * da + db * db - dc * dc);
    return 4 * dl * dl + dc * dc + 2 * dh2;
}

// The hue of the HSV model in degrees, or -1 for a grey.
static double rgb_hue(uint32_t rgb)
{
    int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    if (hi == lo)
        return -1;
    double range = hi - lo, h;
    if (hi == r)
        h = (g - b) / range;
    else if (hi == g)
        h = 2 + (b - r) / range;
    else
        h = 4 + (r - g) / range;
    return h < 0 ? h * 60 + 360 : h * 60;
}

static double hue_difference(double h1, double h2)
{
    double d = std::fabs(h1 - h2);
    return d > 180 ? 360 - d : d;
}

// Entries 16-255 as OKLab and hue, worked out once.
struct Palette256 {
    Lab lab[256];
    double hue[256];
};

static const Palette256& palette256()
{
    static Palette256 table = [] {
        Palette256 t{};
        for (int i = 16; i < 256; i++) {
            t.lab[i] = oklab(xterm256_rgb(i));
            t.hue[i] = rgb_hue(xterm256_rgb(i));
        }
        return t;
    }();
    return table;
}

// Entries within this many degrees of a colour's hue keep it (the cube has one within 7.5
// degrees of every hue, though often lighter or paler than wanted).
static const double HUE_BOUND = 14.5;

// Below this brightest component (20% of the EGA's 170, as the DAC's 42 of 63 widens) a
// colour may go black: the cube's darkest colours start at 95, far brighter.
static const int BLACK_BELOW = 36;

// Whether entry i may show a colour whose brightest and dimmest components are hi and lo. A
// grey shows as a grey. A colour whose spread is a quarter of its brightest component or more
// keeps its hue, never grey, and goes black only once it is nearly black. Pale tints between
// the two may take any entry.
static bool may_show_as(const Palette256& p, int i, int hi, int lo, double hue)
{
    if (hi == lo)
        return p.hue[i] < 0;
    if (4 * (hi - lo) < hi)
        return true;
    if (i == 16)
        return hi < BLACK_BELOW;
    return p.hue[i] >= 0 && hue_difference(p.hue[i], hue) <= HUE_BOUND;
}

static int choose_xterm256(uint32_t rgb)
{
    const Palette256& p = palette256();
    int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    double hue = rgb_hue(rgb);
    Lab want = oklab(rgb);
    int best = 16;
    double best_d = HUGE_VAL;
    for (int i = 16; i < 256; i++) {
        if (!may_show_as(p, i, hi, lo, hue))
            continue;
        double d = fade_distance(want, p.lab[i]);
        if (d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Entries 0-15 are left out: terminals theme them, so they would not show the DAC's colour.
// The choice takes over a microsecond; a frame asks for the same few colours thousands of
// times, so answers are kept in a small cache keyed by the colour. Any 24-bit colour may be
// asked; the top byte is ignored.
int nearest_xterm256(uint32_t rgb)
{
    static uint32_t keys[1024];  // the colour plus one; 0 is an empty slot
    static uint8_t answers[1024];
    uint32_t slot = (rgb ^ rgb >> 10 ^ rgb >> 20) & 1023;
    if (keys[slot] != rgb + 1) {
        keys[slot] = rgb + 1;
        answers[slot] = uint8_t(choose_xterm256(rgb));
    }
    return answers[slot];
}

// ---------------------------------------------------------------- cells

static bool is_blank(uint8_t code) { return code == ' ' || code == 0x00 || code == 0xFF; }

// In palette mode a cell's colours are palette entry numbers: two entries that show the same
// colour now may not after the next palette change, so they count as different.
static ShownCell shown_cell(const Encoder& e, const Screen& s, int i, bool blink_on)
{
    uint8_t code = s.cells[i * 2], attr = s.cells[i * 2 + 1];
    ShownCell c;
    if (e.palette) {
        c.fg = attr & 15;
        c.bg = attr >> 4 & 7;
    } else {
        c.fg = dac_rgb(s, COLOUR_DAC_INDEX[attr & 15]);
        c.bg = dac_rgb(s, COLOUR_DAC_INDEX[attr >> 4 & 7]);
    }
    if (!e.palette && !e.truecolor) {
        c.fg = xterm256_rgb(nearest_xterm256(c.fg));
        c.bg = xterm256_rgb(nearest_xterm256(c.bg));
    }
    bool hidden = (attr & 0x80) && !blink_on;
    c.glyph = code;
    // A glyph drawn in its own background colour looks blank, and a blank shows no foreground.
    if (is_blank(code) || hidden || c.fg == c.bg) {
        c.glyph = ' ';
        c.fg = ANY_COLOUR;
    } else if (code == 0xDB) {
        // A font's full block may not fill the cell (xterm leaves seams of whatever
        // background was sent last): a blank in the block's colour fills it in every font.
        c.glyph = ' ';
        c.bg = c.fg;
        c.fg = ANY_COLOUR;
    }
    return c;
}

static bool same_cell(const ShownCell& a, const ShownCell& b)
{
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
}

// ---------------------------------------------------------------- output

struct Glyphs {
    char bytes[256][3];
    uint8_t len[256];
};

static const Glyphs& glyph_table()
{
    static Glyphs table = [] {
        Glyphs t;
        for (int code = 0; code < 256; code++) {
            char buf[4];
            t.len[code] = uint8_t(cp437_to_utf8(uint8_t(code), buf));
            for (int k = 0; k < t.len[code]; k++)
                t.bytes[code][k] = buf[k];
        }
        return t;
    }();
    return table;
}

static void put_number(std::string& out, unsigned v)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

static void put_colour(std::string& out, const Encoder& e, bool foreground, uint32_t rgb)
{
    if (e.palette) {
        // A full block's bright colour is a background too: SGR 100-107 for entries 8-15.
        unsigned base = foreground ? (rgb < 8 ? 30 : 90 - 8) : (rgb < 8 ? 40 : 100 - 8);
        put_number(out, base + rgb);
        return;
    }
    out += foreground ? "38;" : "48;";
    if (!e.truecolor) {
        out += "5;";
        put_number(out, unsigned(nearest_xterm256(rgb)));
        return;
    }
    out += "2;";
    put_number(out, rgb >> 16 & 255);
    out += ';';
    put_number(out, rgb >> 8 & 255);
    out += ';';
    put_number(out, rgb & 255);
}

// Sends SGR for the colours this cell shows that the terminal's pen does not have yet.
static void set_pen(Encoder& e, const ShownCell& c, std::string& out)
{
    bool fg = c.fg != ANY_COLOUR && c.fg != e.pen_fg;
    bool bg = c.bg != ANY_COLOUR && c.bg != e.pen_bg;
    if (!fg && !bg)
        return;
    out += "\x1b[";
    if (fg)
        put_colour(out, e, true, c.fg);
    if (fg && bg)
        out += ';';
    if (bg)
        put_colour(out, e, false, c.bg);
    out += 'm';
    if (fg)
        e.pen_fg = c.fg;
    if (bg)
        e.pen_bg = c.bg;
}

static void move_to(const Encoder& e, int col0, int row0, std::string& out)
{
    out += "\x1b[";
    put_number(out, unsigned(e.origin_row + row0 + 1));
    out += ';';
    put_number(out, unsigned(e.origin_col + col0 + 1));
    out += 'H';
}

static void move_right(int cells, std::string& out)
{
    out += "\x1b[";
    if (cells > 1)
        put_number(out, unsigned(cells));
    out += 'C';
}

static void put_glyph(const ShownCell& c, std::string& out)
{
    const Glyphs& g = glyph_table();
    out.append(g.bytes[c.glyph], g.len[c.glyph]);
}

// Repaints the whole terminal in colour 0: the margin around the screen, and every screen
// cell that is a blank in colour 0 already (the front is set to match, so they are skipped).
static void clear_all(Encoder& e, uint32_t margin, std::string& out)
{
    out += "\x1b[0;";
    put_colour(out, e, false, margin);
    out += "m\x1b[2J";
    e.pen_fg = UNKNOWN_COLOUR;
    e.pen_bg = margin;
    e.margin = margin;
    for (ShownCell& c : e.front)
        c = ShownCell{' ', ANY_COLOUR, margin};
    e.front_valid = true;
}

// A short gap of unchanged cells is cheaper to write again than to jump over, as long as
// writing it needs no colour change.
static bool cheap_to_rewrite(const Encoder& e, const ShownCell* cells, int n)
{
    if (n > 3)
        return false;
    for (int i = 0; i < n; i++) {
        const ShownCell& c = cells[i];
        if (c.glyph >= 0x80 || (c.fg != ANY_COLOUR && c.fg != e.pen_fg) ||
            (c.bg != ANY_COLOUR && c.bg != e.pen_bg))
            return false;
    }
    return true;
}

static void encode_row(Encoder& e, const ShownCell* now, int row, std::string& out)
{
    ShownCell* front = &e.front[row * SCREEN_COLS];
    int cursor = -1;  // column the terminal's cursor is at on this row, -1 if elsewhere
    for (int col = 0; col < SCREEN_COLS; col++) {
        if (same_cell(front[col], now[col]))
            continue;
        if (cursor < 0)
            move_to(e, col, row, out);
        else if (cursor < col && cheap_to_rewrite(e, &now[cursor], col - cursor))
            for (int k = cursor; k < col; k++)
                put_glyph(now[k], out);
        else if (cursor < col)
            move_right(col - cursor, out);
        set_pen(e, now[col], out);
        put_glyph(now[col], out);
        front[col] = now[col];
        // With autowrap off the cursor stays on the last column; treat it as unknown there.
        cursor = col + 1 < SCREEN_COLS ? col + 1 : -1;
    }
}

static void encode_cursor(Encoder& e, const Screen& s, bool moved, std::string& out)
{
    if (s.cursor_visible) {
        int col0 = s.col - 1, row0 = s.row - 1;
        if (moved || !e.cursor_shown || col0 != e.cursor_col || row0 != e.cursor_row)
            move_to(e, col0, row0, out);
        e.cursor_col = col0;
        e.cursor_row = row0;
        if (!e.cursor_shown)
            out += "\x1b[?25h";
    } else if (e.cursor_shown) {
        out += "\x1b[?25l";
    }
    e.cursor_shown = s.cursor_visible;
}

static void put_hex(std::string& out, unsigned v)
{
    const char* digits = "0123456789abcdef";
    out += digits[v >> 4 & 15];
    out += digits[v & 15];
}

// Sets the palette entries whose colour the DAC changed, one short OSC 4 each. True when any
// was sent.
static bool encode_palette(Encoder& e, const Screen& s, std::string& out)
{
    bool sent = false;
    for (unsigned c = 0; c < 16; c++) {
        uint32_t rgb = dac_rgb(s, COLOUR_DAC_INDEX[c]);
        if (e.entries[c] == rgb)
            continue;
        out += "\x1b]4;";
        put_number(out, c);
        out += ";rgb:";
        put_hex(out, rgb >> 16);
        out += '/';
        put_hex(out, rgb >> 8);
        out += '/';
        put_hex(out, rgb);
        out += '\a';
        e.entries[c] = rgb;
        sent = true;
    }
    return sent;
}

void encoder_init(Encoder& e, bool truecolor, bool synchronized)
{
    e.palette = false;
    e.truecolor = truecolor;
    e.synchronized = synchronized;
    e.origin_col = 0;
    e.origin_row = 0;
    e.cursor_shown = false;
    e.cursor_col = e.cursor_row = 0;
    encoder_invalidate(e);
}

void encoder_invalidate(Encoder& e)
{
    e.front_valid = false;
    e.pen_fg = e.pen_bg = UNKNOWN_COLOUR;
    e.margin = UNKNOWN_COLOUR;
    for (uint32_t& entry : e.entries)
        entry = UNKNOWN_COLOUR;
}

void encoder_use_palette(Encoder& e, bool on)
{
    e.palette = on;
    encoder_invalidate(e);
}

void encoder_set_origin(Encoder& e, int col0, int row0)
{
    if (col0 != e.origin_col || row0 != e.origin_row)
        encoder_invalidate(e);
    e.origin_col = col0;
    e.origin_row = row0;
}

void encode_frame(Encoder& e, const Screen& s, bool blink_on, std::string& out)
{
    size_t start = out.size();
    if (e.synchronized)
        out += "\x1b[?2026h";
    size_t body = out.size();

    bool palette_set = e.palette && encode_palette(e, s, out);
    size_t cells = out.size();
    uint32_t margin = e.palette ? 0 : dac_rgb(s, COLOUR_DAC_INDEX[0]);
    if (!e.palette && !e.truecolor)
        margin = xterm256_rgb(nearest_xterm256(margin));
    if (!e.front_valid || margin != e.margin)
        clear_all(e, margin, out);

    ShownCell now[SCREEN_COLS];
    for (int row = 0; row < SCREEN_ROWS; row++) {
        for (int col = 0; col < SCREEN_COLS; col++)
            now[col] = shown_cell(e, s, row * SCREEN_COLS + col, blink_on);
        encode_row(e, now, row, out);
    }
    encode_cursor(e, s, out.size() != cells, out);
    // A frame of palette entries alone arrives in one short write and needs no synchronized
    // output. xterm shows a palette change only when more output follows it: such a frame ends
    // with the cursor put back where it is, which draws nothing.
    if (palette_set && out.size() == cells) {
        out.erase(start, body - start);
        if (!e.synchronized)
            move_to(e, e.cursor_col, e.cursor_row, out);
        return;
    }

    if (out.size() == body)
        out.resize(start);
    else if (e.synchronized)
        out += "\x1b[?2026l";
}

}  // namespace kob
