// The frame encoder: screen model -> bytes -> a terminal emulator -> the same cells and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "display/model/cp437.h"
#include "display/model/screen.h"
#include "display/term/encoder.h"
#include "tests/support/vtscreen.h"

namespace kob {
namespace {

// How the emulator shows an xterm-256 index (its cube and grey ramp are its own).
Rgb emulator_rgb(int index)
{
    static VtScreen probe(1, 256);
    static bool filled = false;
    if (!filled) {
        for (int i = 0; i < 256; i++)
            probe.Feed("\x1b[48;5;" + std::to_string(i) + "m ");
        filled = true;
    }
    return probe.Cell(0, index).bg;
}

Rgb rgb_of(uint32_t c) { return Rgb{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

Rgb expected_colour(const Screen& s, int colour, bool truecolor)
{
    uint32_t c = dac_rgb(s, COLOUR_DAC_INDEX[colour]);
    return truecolor ? rgb_of(c) : emulator_rgb(nearest_xterm256(c));
}

// Checks every screen cell as the emulator shows it at the given offset: the glyph (blanks
// as spaces), the background, and the foreground where the glyph shows one.
void expect_same(const Screen& s, const VtScreen& vt, bool blink_on, bool truecolor, int col0 = 0,
                 int row0 = 0)
{
    for (int row = 0; row < SCREEN_ROWS; row++)
        for (int col = 0; col < SCREEN_COLS; col++) {
            const uint8_t* cell = &s.cells[(row * SCREEN_COLS + col) * 2];
            uint8_t code = cell[0], attr = cell[1];
            Rgb fg = expected_colour(s, attr & 15, truecolor);
            Rgb bg = expected_colour(s, attr >> 4 & 7, truecolor);
            uint32_t raw_fg = dac_rgb(s, COLOUR_DAC_INDEX[attr & 15]);
            uint32_t raw_bg = dac_rgb(s, COLOUR_DAC_INDEX[attr >> 4 & 7]);
            bool same_colour =
                truecolor ? raw_fg == raw_bg : nearest_xterm256(raw_fg) == nearest_xterm256(raw_bg);
            bool blank = code == 0 || code == ' ' || code == 0xFF || same_colour ||
                         ((attr & 0x80) && !blink_on);
            VtCell got = vt.Cell(row0 + row, col0 + col);
            SCOPED_TRACE("row " + std::to_string(row + 1) + " col " + std::to_string(col + 1));
            // A full block is sent as a blank in its own colour, so no font leaves seams.
            if (code == 0xDB && !blank) {
                ASSERT_EQ(got.ch, U' ');
                ASSERT_EQ(got.bg, fg);
                continue;
            }
            ASSERT_EQ(got.ch, blank ? U' ' : char32_t(CP437_TO_UNICODE[code]));
            ASSERT_EQ(got.bg, bg);
            if (!blank) {
                ASSERT_EQ(got.fg, fg);
            }
        }
}

void random_screen(Screen& s, std::mt19937& rng)
{
    screen_reset(s);
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        s.cells[i] = uint8_t(rng());
        s.cells[i + 1] = uint8_t(rng() & 0x7F);
    }
}

void dim_palette(Screen& s, int level)
{
    Screen full;
    screen_reset(full);
    for (int e = 0; e < 64; e++)
        for (int k = 0; k < 3; k++)
            s.dac[e][k] = uint8_t((level * full.dac[e][k] + 32) / 64);
}

struct Mode {
    bool truecolor, sync;
};

TEST(Encoder, FramesReproduceTheScreenInBothColourModes)
{
    for (Mode mode : {Mode{true, true}, Mode{false, false}}) {
        SCOPED_TRACE(mode.truecolor ? "truecolor" : "256 colours");
        std::mt19937 rng(7);
        Screen s;
        random_screen(s, rng);
        s.cursor_visible = false;
        Encoder e;
        encoder_init(e, mode.truecolor, mode.sync);
        VtScreen vt(25, 80);
        std::string out;
        encode_frame(e, s, true, out);
        EXPECT_EQ(out.rfind("\x1b[?2026h", 0) == 0, mode.sync);
        vt.Feed(out);
        expect_same(s, vt, true, mode.truecolor);

        // Later frames send only what changed, on top of what the terminal already shows.
        for (int level : {40, 12, 1}) {
            dim_palette(s, level);
            for (int k = 0; k < 50; k++) {
                int i = int(rng() % (SCREEN_BYTES / 2)) * 2;
                s.cells[i] = uint8_t(rng());
            }
            out.clear();
            encode_frame(e, s, true, out);
            vt.Feed(out);
            expect_same(s, vt, true, mode.truecolor);
        }
    }
}

TEST(Encoder, UnchangedScreenSendsNothing)
{
    std::mt19937 rng(3);
    Screen s;
    random_screen(s, rng);
    Encoder e;
    encoder_init(e, true, true);
    std::string out;
    encode_frame(e, s, true, out);
    out.clear();
    encode_frame(e, s, true, out);
    EXPECT_EQ(out, "");
}

TEST(Encoder, BlinkHidesTheForegroundHalfTheTime)
{
    Screen s;
    screen_reset(s);
    s.cursor_visible = false;
    s.cells[0] = 'A';
    s.cells[1] = 0x8F;  // blinking white on black
    s.cells[2] = 'B';
    s.cells[3] = 0x0F;
    Encoder e;
    encoder_init(e, true, false);
    VtScreen vt(25, 80);
    for (bool on : {true, false, true}) {
        std::string out;
        encode_frame(e, s, on, out);
        vt.Feed(out);
        EXPECT_EQ(vt.Cell(0, 0).ch, on ? U'A' : U' ');
        EXPECT_EQ(vt.Cell(0, 1).ch, U'B');
    }
}

TEST(Encoder, LargerTerminalGetsTheScreenCentredInColourZero)
{
    std::mt19937 rng(11);
    Screen s;
    random_screen(s, rng);
    s.dac[0][2] = 20;  // a dark blue colour 0, so the margin is told from the default
    s.cursor_visible = true;
    s.col = 10;
    s.row = 3;
    Encoder e;
    encoder_init(e, true, true);
    encoder_set_origin(e, 10, 2);
    VtScreen vt(30, 100);
    std::string out;
    encode_frame(e, s, true, out);
    vt.Feed(out);
    expect_same(s, vt, true, true, 10, 2);
    Rgb margin = rgb_of(dac_rgb(s, 0));
    for (auto [row, col] : {std::pair{0, 0}, {29, 99}, {10, 5}, {10, 95}, {28, 50}})
        EXPECT_EQ(vt.Cell(row, col).bg, margin) << row << "," << col;
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_EQ(vt.Cursor(), (VtPos{2 + 2, 10 + 9}));
}

TEST(Encoder, XtermColourApproximation)
{
    struct Case {
        uint32_t rgb;
        int index;
    } cases[] = {{0x000000, 16},  {0xFFFFFF, 231}, {0xAA0000, 124},
                 {0x808080, 244}, {0x00AAAA, 37},  {0xFF5555, 203}};
    for (const Case& c : cases)
        EXPECT_EQ(nearest_xterm256(c.rgb), c.index) << std::hex << c.rgb;
}

// The colour xterm (and VTE, kitty, alacritty, foot, tmux) shows for an index of 16-255.
Rgb xterm_rgb(int index)
{
    static const uint8_t cube[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        uint8_t v = uint8_t(8 + 10 * (index - 232));
        return Rgb{v, v, v};
    }
    int i = index - 16;
    return Rgb{cube[i / 36], cube[i / 6 % 6], cube[i % 6]};
}

// HSV hue in degrees, or -1 for a grey.
double hue_of(Rgb c)
{
    int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    if (hi == lo)
        return -1;
    double range = hi - lo, h;
    if (hi == c.r)
        h = (c.g - c.b) / range;
    else if (hi == c.g)
        h = 2 + (c.b - c.r) / range;
    else
        h = 4 + (c.r - c.g) / range;
    return h < 0 ? h * 60 + 360 : h * 60;
}

double hue_apart(double h1, double h2)
{
    double d = std::fabs(h1 - h2);
    return d > 180 ? 360 - d : d;
}

// Every attribute colour through the 64 fade levels, as the palette module scales the DAC:
// above 20% of its level a colour shows its own hue within 15 degrees, never grey, and no
// near-black frame of a colour turns grey; the greys stay grey; level 0 is black.
TEST(Encoder, Xterm256FadesKeepTheirHue)
{
    // Distinct non-black entries a fade shows, at least, as measured. The cube has few entries
    // in one hue below a colour's lightness (blue three, brown two), and taking more of the
    // paler ones would make a fade pulse between pale and full, so only the greys reach 16.
    const int min_steps[16] = {0, 3, 3, 4, 3, 5, 2, 16, 9, 8, 9, 11, 7, 12, 13, 16};
    Screen full;
    screen_reset(full);
    double worst = 0;
    std::string steps_line;
    for (int colour = 0; colour < 16; colour++) {
        SCOPED_TRACE("colour " + std::to_string(colour));
        const uint8_t* dac = full.dac[COLOUR_DAC_INDEX[colour]];
        bool grey = dac[0] == dac[1] && dac[1] == dac[2];
        std::set<int> seen;
        for (int level = 0; level < 64; level++) {
            SCOPED_TRACE("level " + std::to_string(level));
            uint8_t faded[3];
            for (int k = 0; k < 3; k++)
                faded[k] = uint8_t((level * dac[k] + 32) / 64);
            Rgb want = rgb_of(dac_rgb(faded));
            int index = nearest_xterm256(dac_rgb(faded));
            Rgb got = xterm_rgb(index);
            ASSERT_GE(index, 16);
            bool black = got == Rgb{0, 0, 0};
            if (!black)
                seen.insert(index);
            if (level == 0) {
                EXPECT_TRUE(black);
            } else if (grey) {
                EXPECT_LE(std::max({got.r, got.g, got.b}) - std::min({got.r, got.g, got.b}), 8);
            } else {
                double h = hue_of(got);
                EXPECT_TRUE(black || h >= 0) << "grey for a colour";
                if (level >= 13) {
                    ASSERT_GE(h, 0) << "black or grey above 20%";
                    double apart = hue_apart(h, hue_of(want));
                    worst = std::max(worst, apart);
                    EXPECT_LE(apart, 15.0) << int(got.r) << "," << int(got.g) << "," << int(got.b);
                }
            }
        }
        EXPECT_GE(int(seen.size()), min_steps[colour]);
        steps_line += " " + std::to_string(seen.size());
    }
    std::printf("[ figures  ] 256-colour fades: worst hue error %.1f degrees; steps per colour%s\n",
                worst, steps_line.c_str());
}

// ---------------------------------------------------------------- palette frames

// What a terminal given palette frames shows: the entries as OSC 4 set them, and each cell's
// palette entries as the SGR colours the emulator was given (it does not keep OSC 4 itself).
struct PaletteTerm {
    VtScreen vt{25, 80};
    uint32_t entries[16];
    bool entry_set[16] = {};
    int sets = 0;  // OSC 4 sequences in the last frame

    // Feeds a frame to the emulator with its OSC 4 sequences taken out and applied here.
    void Feed(const std::string& out)
    {
        std::string rest;
        sets = 0;
        for (size_t i = 0; i < out.size();) {
            if (out.compare(i, 4, "\x1b]4;") != 0) {
                rest += out[i++];
                continue;
            }
            size_t end = out.find('\a', i);
            ASSERT_NE(end, std::string::npos);
            unsigned entry, r, g, b;
            ASSERT_EQ(std::sscanf(out.substr(i, end - i).c_str(), "\x1b]4;%u;rgb:%2x/%2x/%2x",
                                  &entry, &r, &g, &b),
                      4);
            ASSERT_LT(entry, 16u);
            entries[entry] = r << 16 | g << 8 | b;
            entry_set[entry] = true;
            sets++;
            i = end + 1;
        }
        vt.Feed(rest);
    }
};

// The emulator's own colour for palette entry c, drawn with the SGR the encoder uses.
Rgb indexed_rgb(int c, bool foreground)
{
    VtScreen probe(1, 2);
    int sgr = (foreground ? 30 : 40) + (c < 8 ? c : 60 + c - 8);
    probe.Feed("\x1b[" + std::to_string(sgr) + "mX");
    return foreground ? probe.Cell(0, 0).fg : probe.Cell(0, 0).bg;
}

void expect_palette_shown(const Screen& s, const PaletteTerm& t, bool blink_on)
{
    for (int c = 0; c < 16; c++) {
        ASSERT_TRUE(t.entry_set[c]) << "entry " << c;
        ASSERT_EQ(t.entries[c], dac_rgb(s, COLOUR_DAC_INDEX[c])) << "entry " << c;
    }
    for (int row = 0; row < SCREEN_ROWS; row++)
        for (int col = 0; col < SCREEN_COLS; col++) {
            const uint8_t* cell = &s.cells[(row * SCREEN_COLS + col) * 2];
            uint8_t code = cell[0], attr = cell[1];
            int fg = attr & 15, bg = attr >> 4 & 7;
            bool blank = code == 0 || code == ' ' || code == 0xFF || fg == bg ||
                         ((attr & 0x80) && !blink_on);
            VtCell got = t.vt.Cell(row, col);
            SCOPED_TRACE("row " + std::to_string(row + 1) + " col " + std::to_string(col + 1));
            if (code == 0xDB && !blank) {
                ASSERT_EQ(got.ch, U' ');
                ASSERT_EQ(got.bg, indexed_rgb(fg, false));
                continue;
            }
            ASSERT_EQ(got.ch, blank ? U' ' : char32_t(CP437_TO_UNICODE[code]));
            ASSERT_EQ(got.bg, indexed_rgb(bg, false));
            if (!blank) {
                ASSERT_EQ(got.fg, indexed_rgb(fg, true));
            }
        }
}

// The frame with its OSC 4 sequences, synchronized output and cursor moves taken out: what
// is left draws cells.
std::string without_palette_and_moves(const std::string& out)
{
    std::string rest;
    for (size_t i = 0; i < out.size();) {
        size_t end = std::string::npos;
        if (out.compare(i, 4, "\x1b]4;") == 0)
            end = out.find('\a', i) + 1;
        else if (out.compare(i, 8, "\x1b[?2026h") == 0 || out.compare(i, 8, "\x1b[?2026l") == 0)
            end = i + 8;
        else if (out.compare(i, 2, "\x1b[") == 0) {
            size_t k = out.find_first_not_of("0123456789;", i + 2);
            if (k != std::string::npos && out[k] == 'H')
                end = k + 1;
        }
        if (end == std::string::npos)
            rest += out[i++];
        else
            i = end;
    }
    return rest;
}

TEST(EncoderPalette, CellsNameEntriesAndEntriesShowTheDac)
{
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "synchronized" : "unsynchronized");
        std::mt19937 rng(11);
        Screen s;
        random_screen(s, rng);
        s.cursor_visible = false;
        Encoder e;
        encoder_init(e, false, sync);
        encoder_use_palette(e, true);
        PaletteTerm t;
        std::string out;
        encode_frame(e, s, true, out);
        t.Feed(out);
        expect_palette_shown(s, t, true);
        EXPECT_EQ(out.find("38;"), std::string::npos) << "an RGB or 256 colour in palette mode";

        // A cell change sends the cell (and no palette entry), a fade only the entries.
        s.cells[0] = 'Q';
        s.cells[1] = 0x1E;
        out.clear();
        encode_frame(e, s, true, out);
        t.Feed(out);
        EXPECT_EQ(t.sets, 0);
        EXPECT_NE(out.find('Q'), std::string::npos);
        expect_palette_shown(s, t, true);
        for (int level = 63; level >= 0; level--) {
            SCOPED_TRACE("level " + std::to_string(level));
            dim_palette(s, level);
            out.clear();
            encode_frame(e, s, true, out);
            t.Feed(out);
            expect_palette_shown(s, t, true);
            EXPECT_EQ(without_palette_and_moves(out), "") << "a cell re-sent by a fade";
            EXPECT_LE(t.sets, 16);
            EXPECT_LE(out.size(), 300u);
        }
    }
}

TEST(EncoderPalette, OnlyEntriesWhoseColourChangedAreSent)
{
    Screen s;
    screen_reset(s);
    Encoder e;
    encoder_init(e, false, true);
    encoder_use_palette(e, true);
    std::string out;
    encode_frame(e, s, true, out);
    EXPECT_EQ(out.find("\x1b]4;16"), std::string::npos);

    // Brown is DAC entry 20, not 6: the entry the attribute colour shows is what counts.
    s.dac[20][0] = 10;
    s.dac[56][2] = 5;  // dark grey, attribute colour 8
    out.clear();
    encode_frame(e, s, true, out);
    EXPECT_EQ(out, "\x1b]4;6;rgb:28/55/00\a\x1b]4;8;rgb:55/55/14\a");

    // A DAC entry no attribute colour shows costs nothing.
    s.dac[6][1] = 1;
    out.clear();
    encode_frame(e, s, true, out);
    EXPECT_EQ(out, "");
}

// xterm shows a palette change only when more output follows it.
TEST(EncoderPalette, UnsynchronizedPaletteFrameEndsWithOutputThatDrawsNothing)
{
    Screen s;
    screen_reset(s);
    Encoder e;
    encoder_init(e, false, false);
    encoder_use_palette(e, true);
    std::string out;
    encode_frame(e, s, true, out);
    dim_palette(s, 30);
    out.clear();
    encode_frame(e, s, true, out);
    ASSERT_GT(out.size(), 0u);
    EXPECT_NE(out.back(), '\a');
    EXPECT_EQ(without_palette_and_moves(out), "");
}

// After a stop the terminal's palette is its own again: every entry is set afresh.
TEST(EncoderPalette, InvalidateSetsEveryEntryAgain)
{
    Screen s;
    screen_reset(s);
    Encoder e;
    encoder_init(e, false, true);
    encoder_use_palette(e, true);
    std::string out;
    encode_frame(e, s, true, out);
    encoder_invalidate(e);
    PaletteTerm t;
    out.clear();
    encode_frame(e, s, true, out);
    t.Feed(out);
    EXPECT_EQ(t.sets, 16);
}

}  // namespace
}  // namespace kob
