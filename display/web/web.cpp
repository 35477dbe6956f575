#include "display/web/web.h"

#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/model/cp437.h"
#include "display/model/frame.h"
#include "display/model/keycodes.h"
#include "display/printed.h"
#include "display/vga/vga.h"
#include "display/window/keys.h"
#include "display/window/picture.h"

namespace kob {

// ================================================================ the page

// What the page (index.html) offers the program: the canvas, the page's state for the reader
// and the tests, and everything the run printed (standard output and error), since the page
// shows it when the run ends as a terminal would.

EM_JS(int, page_has_canvas, (), { return Module.kobPage && Module.kobPage.canvas ? 1 : 0; });

// Dots red, green, blue, opaque; `height` rows of them from row y of the picture.
EM_JS(void, page_show_picture, (const uint8_t* rgba, int width, int height, int y), {
    Module.kobPage.showPicture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, y);
});

EM_JS(void, page_set_state, (const char* state), { Module.kobPage.setState(UTF8ToString(state)); });

EM_JS(void, page_set_prompt, (const char* prompt),
      { Module.kobPage.prompt = UTF8ToString(prompt); });

EM_JS(int, page_needs_gesture, (), { return Module.kobPage.needsGesture() ? 1 : 0; });

EM_JS(void, page_toggle_fullscreen, (), { Module.kobPage.toggleFullscreen(); });

// A copy of the text printed so far, with malloc, for the ended screen.
EM_JS(char*, page_printed_text, (), {
    const text = Module.kobPage.printedText();
    const size = lengthBytesUTF8(text) + 1;
    const p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
});

// ================================================================ state

constexpr int KEY_QUEUE = 256;
constexpr int EVENT_ROOM = 32;  // codes one event can give

static uint32_t pixels[VGA_WIDTH * VGA_HEIGHT];
static uint8_t rgba[VGA_WIDTH * VGA_HEIGHT * 4];

static uint16_t keys[KEY_QUEUE];
static int key_first, key_count;
static bool input_held;  // the quit has begun: keys are no longer taken

// What the canvas shows, so an unchanged screen costs no drawing.
static ShownScreen shown;

// ================================================================ clock

// The console's frame clock. The waits sleep through emscripten_sleep: the program's call
// stack is put aside while the browser runs (events, audio, painting).
static FrameClock frames;

static int64_t now_ns() { return int64_t(emscripten_get_now() * 1e6); }

// Always lets the browser run, even when the deadline has passed.
static void sleep_until(int64_t deadline)
{
    int64_t left = deadline - now_ns();
    emscripten_sleep(left > 0 ? unsigned(std::ceil(double(left) / 1e6)) : 0);
}

// ================================================================ frames

static bool row_blinks(const Screen& s, int row)
{
    for (int i = row * SCREEN_COLS * 2 + 1; i < (row + 1) * SCREEN_COLS * 2; i += 2)
        if (s.cells[i] & 0x80)
            return true;
    return false;
}

// The text rows [*first, *last] (from 0) whose dots differ from what the canvas shows: all of
// them when the colours or the cursor changed. False when none did, so a still screen (or one
// where only a blinking star changes) costs next to no drawing.
static bool changed_rows(const Screen& s, BlinkPhase blink, int* first, int* last)
{
    *first = 0, *last = SCREEN_ROWS - 1;
    if (!shown.valid || s.cursor_visible || shown.cursor_visible ||
        std::memcmp(s.dac, shown.dac, sizeof shown.dac) != 0)
        return true;
    bool blink_turned = blink.text_shown != shown.blink.text_shown;
    *first = SCREEN_ROWS, *last = -1;
    for (int row = 0; row < SCREEN_ROWS; row++) {
        const uint8_t* now = s.cells + row * SCREEN_COLS * 2;
        if (std::memcmp(now, shown.cells + row * SCREEN_COLS * 2, SCREEN_COLS * 2) != 0 ||
            (blink_turned && row_blinks(s, row))) {
            *first = row < *first ? row : *first;
            *last = row;
        }
    }
    return *last >= 0;
}

// The renderer's 0x00RRGGBB dots of text rows [first, last] handed to the canvas.
static void show_rows(int first, int last)
{
    int from = first * VGA_CELL_HEIGHT * VGA_WIDTH, to = (last + 1) * VGA_CELL_HEIGHT * VGA_WIDTH;
    for (int i = from; i < to; i++) {
        rgba[i * 4] = uint8_t(pixels[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(pixels[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(pixels[i]);
        rgba[i * 4 + 3] = 255;
    }
    page_show_picture(rgba + from * 4, VGA_WIDTH, (last - first + 1) * VGA_CELL_HEIGHT,
                      first * VGA_CELL_HEIGHT);
}

static void draw_picture(const Screen& s, BlinkPhase blink)
{
    vga_draw_screen(s, VgaBlink{blink.text_shown, blink.cursor_shown}, pixels);
    show_rows(0, SCREEN_ROWS - 1);
}

static void present_frame(const Screen& s)
{
    // The blink phases that make a difference to this screen: none without blinking text or a
    // cursor, so a still screen stays still.
    BlinkPhase blink = blink_shown(s, frames.index, true);
    int first, last;
    if (!changed_rows(s, blink, &first, &last))
        return;
    if (first == 0 && last == SCREEN_ROWS - 1) {
        draw_picture(s, blink);
    } else {
        vga_draw_cells(s.cells + first * SCREEN_COLS * 2, last - first + 1, s.dac, blink.text_shown,
                       pixels + first * VGA_CELL_HEIGHT * VGA_WIDTH);
        show_rows(first, last);
    }
    shown_remember(shown, s, blink);
}

// ================================================================ the page's screens

// Lines of text from row `first` on, as a teletype would, in the attribute given; the last
// `first..25` rows' worth is kept when there is more. Gives the row of the last line.
static int write_lines(Screen& s, const char* text, int first, int last, uint8_t attr)
{
    int lines = 1;
    for (const char* p = text; *p; p++)
        lines += *p == '\n';
    for (int skip = lines - (last - first + 1); skip > 0; skip--) {
        const char* next = std::strchr(text, '\n');
        text = next ? next + 1 : "";
    }
    int row = first, col = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p == '\n') {
            row++, col = 1;
        } else if (col <= SCREEN_COLS && *p >= 0x20 && *p < 0x80) {
            uint8_t* cell = screen_cell(s, col++, row);
            cell[0] = *p;
            cell[1] = attr;
        }
    }
    return row;
}

// A line in the highlight (bright white on cyan, as the chosen menu entry), a space
// either side.
static void write_highlight(Screen& s, int row, const char* text)
{
    int col = 1;
    auto put = [&](char c) {
        uint8_t* cell = screen_cell(s, col++, row);
        cell[0] = uint8_t(c);
        cell[1] = 0x3F;
    };
    put(' ');
    for (const char* p = text; *p && col < SCREEN_COLS; p++)
        put(*p);
    put(' ');
}

// The lines printed so far and, two rows below, what a key or click does now.
static int show_text_screen(const char* text, const char* prompt)
{
    static Screen s;
    screen_reset(s);
    s.cursor_visible = false;
    int row = write_lines(s, text, 1, SCREEN_ROWS - 2, 0x07);
    write_highlight(s, row + 2 <= SCREEN_ROWS ? row + 2 : SCREEN_ROWS, prompt);
    shown_forget(shown);
    draw_picture(s, BlinkPhase{true, false});
    page_set_prompt(prompt);
    return row;
}

static void drop_keys() { key_first = key_count = 0; }

// Browsers start sound only after a key or a click on the page: the start-up lines stay as
// they were printed until one comes, and that key only starts the issue. A run started again
// by a key has had its key.
static int wait_for_start()
{
    int row = show_text_screen(printed(), "press any key or click to start");
    page_set_state("banner");
    drop_keys();
    while (key_count == 0 && page_needs_gesture())
        emscripten_sleep(unsigned(FRAME_NS / 1e6));
    drop_keys();
    page_set_state("running");
    return row;
}

// The way out ends the program (its last step exits); the tab stays. What the run printed
// (the start-up lines, a message, the driver list) stays on the screen as in a terminal, and
// the page starts the issue again on a key or a click.
static void show_ended()
{
    std::fflush(stdout);
    std::fflush(stderr);
    char* text = page_printed_text();
    show_text_screen(text, "the issue has ended - press any key or click to read it again");
    std::free(text);
    page_set_state("ended");
}

// ================================================================ the page's events

static void queue_codes(const uint16_t* codes, int count)
{
    for (int i = 0; i < count && key_count < KEY_QUEUE; i++)
        keys[(key_first + key_count++) % KEY_QUEUE] = codes[i];
}

static bool input_taken() { return !input_held && KEY_QUEUE - key_count >= EVENT_ROOM; }

// The page maps a key's name to the window's key symbols (SDL's), so one table gives the DOS
// codes: ones the browser sends as text come through web_text instead. True when it was a
// key of the issue's.
extern "C" EMSCRIPTEN_KEEPALIVE int kob_web_key(int sym, int mod)
{
    SDL_Keysym key = {};
    key.sym = sym;
    key.mod = uint16_t(mod);
    if (window_toggles_fullscreen(key)) {
        page_toggle_fullscreen();
        return 1;
    }
    uint16_t codes[2];
    int count = window_key_codes(key, codes);
    if (input_taken())
        queue_codes(codes, count);
    return count > 0;
}

// A character typed, as a code point.
extern "C" EMSCRIPTEN_KEEPALIVE int kob_web_text(int code_point)
{
    char utf8[5] = {};
    uint32_t cp = uint32_t(code_point);
    if (cp < 0x80) {
        utf8[0] = char(cp);
    } else if (cp < 0x800) {
        utf8[0] = char(0xC0 | cp >> 6), utf8[1] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        utf8[0] = char(0xE0 | cp >> 12), utf8[1] = char(0x80 | (cp >> 6 & 0x3F));
        utf8[2] = char(0x80 | (cp & 0x3F));
    } else {
        return 0;
    }
    uint16_t codes[EVENT_ROOM];
    int count = window_text_codes(utf8, codes, EVENT_ROOM);
    if (input_taken())
        queue_codes(codes, count);
    return count > 0;
}

// The wheel moves as the arrow keys do, one row a notch (up is positive), as in the window.
extern "C" EMSCRIPTEN_KEEPALIVE void kob_web_wheel(int notches)
{
    uint16_t up[2] = {0, SCAN_UP}, down[2] = {0, SCAN_DOWN};
    for (int i = 0; i < notches && i < EVENT_ROOM / 2 && input_taken(); i++)
        queue_codes(up, 2);
    for (int i = 0; i < -notches && i < EVENT_ROOM / 2 && input_taken(); i++)
        queue_codes(down, 2);
}

static PixelAspect page_aspect(int square)
{
    return square ? PixelAspect::square : PixelAspect::crt;
}

// Where the picture goes in a tab of width x height (CSS pixels): x, y, w, h, as the window
// places it.
extern "C" EMSCRIPTEN_KEEPALIVE const int* kob_web_fit(int width, int height, int square)
{
    static int place[4];
    PictureRect r = picture_rect(width, height, page_aspect(square));
    place[0] = r.x, place[1] = r.y, place[2] = r.w, place[3] = r.h;
    return place;
}

// A click at x, y in a tab of width x height is a click on the cell under it; also before the
// start and after the end, where it is the key that goes on.
extern "C" EMSCRIPTEN_KEEPALIVE void kob_web_click(int x, int y, int width, int height, int square)
{
    int col, row;
    if (!input_taken())
        return;
    if (!picture_cell(picture_rect(width, height, page_aspect(square)), x, y, &col, &row))
        col = row = 1;
    uint16_t code = click_code(col, row);
    queue_codes(&code, 1);
}

// ================================================================ the backend

static bool b_take(int* cursor_row)
{
    *cursor_row = 0;
    if (!page_has_canvas())
        return false;
    input_held = false;
    shown_forget(shown);
    *cursor_row = wait_for_start();
    frame_start(frames, now_ns());
    return true;
}

static void b_give_back() {}
static void b_hold_input() { input_held = true; }

static bool b_key_ready() { return key_count > 0; }

// Returns at once when a key is there, else at the next frame, having shown it: each pass of
// a loop takes at most one frame and the browser runs between them. A page's key comes as an
// event, which only a return to the browser delivers, so the wait is never longer than a frame
// (the idle sleep of the terminal and the window, which a key wakes, has no match here).
static bool b_key_waiting(const Screen& s, int64_t)
{
    if (key_count == 0)
        sleep_until(frame_next(frames));
    if (frame_due(frames, now_ns()))
        present_frame(s);
    return key_count > 0;
}

static int b_read_key()
{
    if (key_count == 0)
        return 0;
    int code = keys[key_first];
    key_first = (key_first + 1) % KEY_QUEUE;
    key_count--;
    return code;
}

static void b_wait_retrace(const Screen& s)
{
    sleep_until(frame_next(frames));
    frame_due(frames, now_ns());
    present_frame(s);
}

static int64_t b_now() { return now_ns(); }
static int b_pending_signal() { return 0; }
static bool b_closed() { return false; }
static const char* b_no_display() { return "the page has no canvas to draw the issue in"; }
static bool b_can_take() { return page_has_canvas(); }

static const ConsoleBackend WEB = {b_take,           b_give_back, b_hold_input,   b_key_waiting,
                                   b_key_ready,      b_read_key,  b_wait_retrace, b_now,
                                   b_pending_signal, b_closed,    b_no_display,   b_can_take};

const ConsoleBackend* web_backend()
{
    static bool ended_registered;
    if (!ended_registered)
        std::atexit(show_ended);
    ended_registered = true;
    return &WEB;
}

}  // namespace kob
