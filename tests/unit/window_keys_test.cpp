// The window's keyboard and picture geometry: SDL's events to the DOS codes the loops read,
// and where the 720x400 picture goes in a window of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/window/keys.h"
#include "display/window/picture.h"

namespace {

using kob::PictureRect;
using kob::PixelAspect;

// Gives the codes as a list, empty when the press yields none. Two places are enough for the
// longest answer, a 0 and the key's second code.
std::vector<int> key_codes(SDL_Keycode sym, uint16_t mod)
{
    SDL_Keysym key{};
    key.sym = sym;
    key.mod = mod;
    uint16_t out[2];
    int n = kob::window_key_codes(key, out);
    return std::vector<int>(out, out + n);
}

// An empty codes list means the press must give nothing.
struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    uint16_t mod;
    std::vector<int> codes;
};

TEST(WindowKeys, KeyPressesGiveTheDosCodes)
{
    // Keys without a character give 0 and a second code, the others a single one. Modifiers decide
    // several cases: Shift turns Tab from 9 into 0, 15, Ctrl with C gives 3, and Num Lock decides
    // whether keypad 8 is Up or left to the text event. If a typing key gave a code here as well,
    // one press would be read twice.
    const KeyCase cases[] = {
        {"Up", SDLK_UP, KMOD_NONE, {0, 72}},
        {"Down", SDLK_DOWN, KMOD_NONE, {0, 80}},
        {"Left", SDLK_LEFT, KMOD_NONE, {0, 75}},
        {"Right", SDLK_RIGHT, KMOD_NONE, {0, 77}},
        {"Page Up", SDLK_PAGEUP, KMOD_NONE, {0, 73}},
        {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
        {"Home", SDLK_HOME, KMOD_NONE, {0, 71}},
        {"End", SDLK_END, KMOD_NONE, {0, 79}},
        {"Insert", SDLK_INSERT, KMOD_NONE, {0, 82}},
        {"Delete", SDLK_DELETE, KMOD_NONE, {0, 83}},
        {"Down with Shift", SDLK_DOWN, KMOD_LSHIFT, {0, 80}},
        {"F1", SDLK_F1, KMOD_NONE, {0, 59}},
        {"F10", SDLK_F10, KMOD_NONE, {0, 68}},
        {"F12", SDLK_F12, KMOD_NONE, {0, 134}},
        {"Enter", SDLK_RETURN, KMOD_NONE, {13}},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, {13}},
        {"Escape", SDLK_ESCAPE, KMOD_NONE, {27}},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, {8}},
        {"Tab", SDLK_TAB, KMOD_NONE, {9}},
        {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, {0, 15}},
        {"Ctrl+C", SDLK_c, KMOD_LCTRL, {3}},
        {"keypad 8 without Num Lock is Up", SDLK_KP_8, KMOD_NONE, {0, 72}},
        {"keypad 3 without Num Lock is Page Down", SDLK_KP_3, KMOD_NONE, {0, 81}},
        // What is typed comes as text, so the key press itself gives nothing.
        {"keypad 8 with Num Lock types", SDLK_KP_8, KMOD_NUM, {}},
        {"a letter types", SDLK_h, KMOD_LSHIFT, {}},
        {"a digit types", SDLK_1, KMOD_NONE, {}},
        {"AltGr (Ctrl+Alt) and a letter types", SDLK_q, KMOD_LCTRL | KMOD_RALT, {}},
        {"Alt+Enter is the full-screen switch", SDLK_RETURN, KMOD_LALT, {}},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(key_codes(c.sym, c.mod), c.codes) << c.name;
}

// room is the number of codes the function under test may write, and must not exceed the 32 places
// of the array.
std::vector<int> text_codes(const char* utf8, int room = 32)
{
    uint16_t out[32];
    int n = kob::window_text_codes(utf8, out, room);
    return std::vector<int>(out, out + n);
}

TEST(WindowKeys, TypedTextGivesItsCodePageCodes)
{
    // Capital H and P are Up and Down wherever those are read, as on the PC.
    EXPECT_EQ(text_codes("H"), (std::vector<int>{72}));
    // The same number follows a 0 when the real Down key is pressed, as the key table above shows.
    EXPECT_EQ(text_codes("P"), (std::vector<int>{80}));
    EXPECT_EQ(text_codes("123"), (std::vector<int>{49, 50, 51}));
    // Four bytes of UTF-8 are two characters and give two codes.
    EXPECT_EQ(text_codes("\xc3\xa4\xc3\x9f"), (std::vector<int>{0x84, 0xE1}))
        << "a-umlaut, sharp s";
    // A character without a code is skipped and the text after it is still read.
    EXPECT_EQ(text_codes("\xe2\x82\xac!"), (std::vector<int>{'!'}))
        << "the euro sign is not in CP437";
    // The literal is split because a hex escape takes in every hex digit that follows, so an 'a'
    // straight after \xff would become part of it. The closing \xc3 starts a character that the
    // text ends inside.
    EXPECT_EQ(text_codes("\xff"
                         "a\xc3"),
              (std::vector<int>{'a'}))
        << "malformed bytes are left out";
    EXPECT_EQ(text_codes("\xc0\xaf"
                         "\xe0\x80\xaf"
                         "b"),
              (std::vector<int>{'b'}))
        << "overlong forms of '/' are refused";
    // With room for two codes the third character is dropped.
    EXPECT_EQ(text_codes("abc", 2), (std::vector<int>{'a', 'b'}));
}

// The counterpart of the Alt+Enter row in the key table: the press that switches gives no codes,
// so the loops do not also read an Enter. The right and the left Alt are both tried, and neither
// Enter nor Alt is enough without the other.
TEST(WindowKeys, AltEnterSwitchesFullScreen)
{
    SDL_Keysym key{};
    key.sym = SDLK_RETURN;
    key.mod = KMOD_RALT;
    EXPECT_TRUE(kob::window_toggles_fullscreen(key));
    key.mod = KMOD_NONE;
    EXPECT_FALSE(kob::window_toggles_fullscreen(key));
    key.sym = SDLK_a;
    key.mod = KMOD_LALT;
    EXPECT_FALSE(kob::window_toggles_fullscreen(key));
}

struct RectCase {
    int width, height;
    PixelAspect aspect;
    PictureRect expected;
};

TEST(WindowPicture, FitsCentredInItsShapeWithBlackAround)
{
    // The picture takes the largest size of its shape and is centred in what is left. For 4:3 in
    // 1920x1080 the height decides: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 at the
    // left. With square pixels the width decides: 1920 * 400 / 720 is 1066.7, rounded to 1067, and
    // the 13 spare rows put 6 above. In a 1x1 window the height of 0.75 still comes out as 1.
    const RectCase cases[] = {
        {720, 400, PixelAspect::square, {0, 0, 720, 400}},
        {720, 540, PixelAspect::crt, {0, 0, 720, 540}},
        {960, 720, PixelAspect::crt, {0, 0, 960, 720}},
        {720, 540, PixelAspect::square, {0, 70, 720, 400}},    // letterbox
        {1920, 1080, PixelAspect::crt, {240, 0, 1440, 1080}},  // pillarbox
        {1920, 1080, PixelAspect::square, {0, 6, 1920, 1067}},
        {1000, 1000, PixelAspect::crt, {0, 125, 1000, 750}},
        {1, 1, PixelAspect::crt, {0, 0, 1, 1}},
    };
    for (const RectCase& c : cases) {
        PictureRect r = kob::picture_rect(c.width, c.height, c.aspect);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.width << "x" << c.height << (c.aspect == PixelAspect::crt ? " 4:3" : " square");
    }
}

// A click's pixel to the cell under it, through the scaling and past the black around.
TEST(WindowPicture, APixelIsOnTheCellUnderIt)
{
    struct Pixel {
        PictureRect r;
        int x, y;
        int col, row;  // 0, 0 for none
    };
    // Unscaled cells are 9 by 16 pixels, so pixel 8, 15 is the last of cell 1, 1 and 9, 16 the
    // first of cell 2, 2. At 540 high a row takes 21.6 pixels, and y 162 falls in row 8. The right
    // and bottom edges are outside: 240 + 1440 = 1680 is already off the picture. An empty picture
    // has no cells.
    const Pixel cases[] = {
        {{0, 0, 720, 400}, 0, 0, 1, 1},         {{0, 0, 720, 400}, 8, 15, 1, 1},
        {{0, 0, 720, 400}, 9, 16, 2, 2},        {{0, 0, 720, 400}, 719, 399, 80, 25},
        {{0, 0, 720, 540}, 535, 162, 60, 8},    {{240, 0, 1440, 1080}, 240, 1079, 1, 25},
        {{240, 0, 1440, 1080}, 239, 500, 0, 0}, {{240, 0, 1440, 1080}, 1680, 500, 0, 0},
        {{0, 70, 720, 400}, 100, 69, 0, 0},     {{0, 70, 720, 400}, 100, 470, 0, 0},
        {{0, 70, 720, 400}, 100, 469, 12, 25},  {{0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Pixel& c : cases) {
        // A miss has to leave both at 0, by not writing them or by writing 0.
        int col = 0, row = 0;
        bool on = kob::picture_cell(c.r, c.x, c.y, &col, &row);
        // Columns count from 1, so 0 in the table can stand for a miss.
        EXPECT_EQ(on, c.col != 0) << c.x << "," << c.y;
        EXPECT_EQ((std::vector<int>{col, row}), (std::vector<int>{c.col, c.row}))
            << c.x << "," << c.y;
    }
}

TEST(WindowPicture, FirstSizeIsTheLargestStepThatFits)
{
    // The expected sizes are 1, 1.5 and 2 times the base of 720x540 or 720x400. On 1920x1050
    // double size would need 1080 rows, so 1.5 times, 1080x810, is taken. On 1024x768 the square
    // picture at 1.5 times would be 1080 wide, so it stays at 720x400.
    int w, h;
    kob::initial_window_size(PixelAspect::crt, 1920, 1050, &w, &h);
    // Width and height are joined into one number, so a single check covers both: 1080 by 810 is
    // 1080810.
    EXPECT_EQ(w * 1000 + h, 1080 * 1000 + 810);
    kob::initial_window_size(PixelAspect::crt, 1600, 1200, &w, &h);
    EXPECT_EQ(w * 1000 + h, 1440 * 1000 + 1080);
    kob::initial_window_size(PixelAspect::square, 1024, 768, &w, &h);
    EXPECT_EQ(w * 1000 + h, 720 * 1000 + 400);
    kob::initial_window_size(PixelAspect::crt, 640, 480, &w, &h);
    EXPECT_EQ(w * 1000 + h, 720 * 1000 + 540) << "never smaller than the picture's own size";
}

TEST(WindowPicture, AspectSetting)
{
    const std::pair<const char*, PixelAspect> good[] = {{nullptr, PixelAspect::crt},
                                                        {"", PixelAspect::crt},
                                                        {"4:3", PixelAspect::crt},
                                                        {"square", PixelAspect::square},
                                                        {"1:1", PixelAspect::square}};
    for (auto [value, aspect] : good) {
        // Starting from square shows that the default of 4:3 is really written, for an unset and
        // for an empty value.
        PixelAspect got = PixelAspect::square;
        EXPECT_TRUE(kob::parse_aspect(value, &got)) << (value ? value : "(unset)");
        EXPECT_EQ(got, aspect) << (value ? value : "(unset)");
    }
    // An unknown value is reported as false, yet the result is still set to 4:3, so a caller that
    // goes on has a usable shape.
    PixelAspect got = PixelAspect::square;
    EXPECT_FALSE(kob::parse_aspect("wide", &got));
    EXPECT_EQ(got, PixelAspect::crt);
}

}  // namespace
