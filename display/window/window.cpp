#include "display/window/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "display/model/keycodes.h"
#include "display/vga/vga.h"
#include "display/window/keys.h"
#include "display/window/picture.h"

namespace kob {

// ================================================================ state

// The VGA text mode refreshes at 70.086 Hz, as the terminal's frames do.
constexpr double FRAME_NS = 1e9 / 70.086;

constexpr int KEY_QUEUE = 256;
constexpr int EVENT_ROOM = 32;  // codes one event can give: a text event has up to 31 characters
constexpr int MIN_WIDTH = 360;  // the window is never made smaller than half the picture

static SDL_Window* window;
static SDL_Renderer* renderer;
static SDL_Texture* texture;
static bool video_started;
static int display_fd = -1;  // the window system's connection, where one can be waited on
static bool fullscreen;
static PixelAspect aspect;
static std::string no_window;  // why the window could not be opened

static uint32_t pixels[VGA_WIDTH * VGA_HEIGHT];

static uint16_t keys[KEY_QUEUE];
static int key_first, key_count;
static bool input_held;   // the quit has begun: keys are no longer read
static bool close_asked;  // the reader closed the window
static volatile sig_atomic_t quit_signal;

// Frame k begins at clock_start + k * FRAME_NS.
static int64_t clock_start;
static int64_t frame_index;

// What the window shows, so an unchanged screen costs no drawing; the window system asks for
// a repaint when it has lost the picture (exposed, resized).
struct Shown {
    uint8_t cells[SCREEN_BYTES];
    uint8_t dac[64][3];  // the entries the sixteen text colours show
    bool cursor_visible;
    int col, row;
    VgaBlink blink;
};
static Shown shown;
static bool shown_valid;
static bool repaint_needed;

// ================================================================ clock

static int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static int64_t frame_time(int64_t k) { return clock_start + int64_t(double(k) * FRAME_NS); }
static int64_t next_frame_time() { return frame_time(frame_index + 1); }

static void sleep_until(int64_t deadline)
{
    timespec t = {time_t(deadline / 1000000000), long(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR && !quit_signal) {
    }
}

// ================================================================ frames

// The blink phases that make a difference to this screen: none without blinking text or a
// cursor, so a still screen stays still.
static VgaBlink visible_blink(const Screen& s)
{
    VgaBlink blink = vga_blink_at((unsigned long)frame_index);
    bool any_blinking = false;
    for (int i = 1; i < SCREEN_BYTES && !any_blinking; i += 2)
        any_blinking = s.cells[i] & 0x80;
    if (!any_blinking)
        blink.text_shown = true;
    if (!s.cursor_visible)
        blink.cursor_shown = false;
    return blink;
}

static bool already_shown(const Screen& s, VgaBlink blink)
{
    return shown_valid && blink.text_shown == shown.blink.text_shown &&
           blink.cursor_shown == shown.blink.cursor_shown &&
           s.cursor_visible == shown.cursor_visible && s.col == shown.col && s.row == shown.row &&
           std::memcmp(s.cells, shown.cells, sizeof shown.cells) == 0 &&
           std::memcmp(s.dac, shown.dac, sizeof shown.dac) == 0;
}

static void remember_shown(const Screen& s, VgaBlink blink)
{
    std::memcpy(shown.cells, s.cells, sizeof shown.cells);
    std::memcpy(shown.dac, s.dac, sizeof shown.dac);
    shown.cursor_visible = s.cursor_visible;
    shown.col = s.col;
    shown.row = s.row;
    shown.blink = blink;
    shown_valid = true;
}

// The picture, scaled dot for dot (nearest, so every colour stays the DAC's), black around it.
static void repaint()
{
    int width, height;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        return;
    PictureRect r = picture_rect(width, height, aspect);
    SDL_Rect to = {r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &to);
    SDL_RenderPresent(renderer);
    repaint_needed = false;
}

// A frame is presented as it comes, without waiting for the monitor's own refresh: the
// console's clock keeps the VGA's 70 Hz whatever rate the monitor has.
static void present_frame(const Screen& s)
{
    VgaBlink blink = visible_blink(s);
    if (!already_shown(s, blink)) {
        vga_draw_screen(s, blink, pixels);
        SDL_UpdateTexture(texture, nullptr, pixels, VGA_WIDTH * int(sizeof pixels[0]));
        remember_shown(s, blink);
        repaint_needed = true;
    }
    if (repaint_needed)
        repaint();
}

// Called when a frame's time has come: show it and move to the next one. After a long stall
// the clock skips ahead instead of racing to catch up.
static void frame_due(const Screen& s, int64_t now)
{
    frame_index++;
    present_frame(s);
    if (now - frame_time(frame_index) > int64_t(4 * FRAME_NS))
        frame_index = int64_t(double(now - clock_start) / FRAME_NS);
}

// ================================================================ events

static int key_room() { return KEY_QUEUE - key_count; }

static void queue_codes(const uint16_t* codes, int count)
{
    for (int i = 0; i < count && key_count < KEY_QUEUE; i++)
        keys[(key_first + key_count++) % KEY_QUEUE] = codes[i];
}

static void toggle_fullscreen()
{
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    repaint_needed = true;
}

static void on_window_event(const SDL_Event& e)
{
    if (e.type == SDL_QUIT)
        close_asked = true;
    if (e.type != SDL_WINDOWEVENT)
        return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE: close_asked = true; break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: repaint_needed = true; break;
    }
}

// The wheel moves as the arrow keys do, one row a notch, as the terminal's does.
static void on_wheel(const SDL_MouseWheelEvent& w)
{
    int notches = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
    uint16_t up[2] = {0, SCAN_UP}, down[2] = {0, SCAN_DOWN};
    for (int i = 0; i < notches && i < EVENT_ROOM / 2; i++)
        queue_codes(up, 2);
    for (int i = 0; i < -notches && i < EVENT_ROOM / 2; i++)
        queue_codes(down, 2);
}

// A click of the first button on the picture is a click on the cell under it; the window's
// points are the renderer's pixels scaled (they differ on a high-density display).
static void on_button(const SDL_MouseButtonEvent& b)
{
    int win_w, win_h, out_w, out_h, col, row;
    if (b.button != SDL_BUTTON_LEFT || SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0)
        return;
    SDL_GetWindowSize(window, &win_w, &win_h);
    if (win_w <= 0 || win_h <= 0)
        return;
    int x = int(int64_t(b.x) * out_w / win_w), y = int(int64_t(b.y) * out_h / win_h);
    if (!picture_cell(picture_rect(out_w, out_h, aspect), x, y, &col, &row))
        return;
    uint16_t code = click_code(col, row);
    queue_codes(&code, 1);
}

static void on_input_event(const SDL_Event& e)
{
    if (input_held)
        return;
    uint16_t codes[EVENT_ROOM];
    if (e.type == SDL_KEYDOWN && window_toggles_fullscreen(e.key.keysym)) {
        if (!e.key.repeat)
            toggle_fullscreen();
    } else if (e.type == SDL_KEYDOWN) {
        queue_codes(codes, window_key_codes(e.key.keysym, codes));
    } else if (e.type == SDL_TEXTINPUT) {
        queue_codes(codes, window_text_codes(e.text.text, codes, EVENT_ROOM));
    } else if (e.type == SDL_MOUSEWHEEL) {
        on_wheel(e.wheel);
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
        on_button(e.button);
    }
}

// Window events are always taken; keys only while the queue has room for what one event can
// give, so none is dropped: the rest waits in SDL's queue until the loops have read these.
// What else comes (the mouse moving, buttons let go) the issue has no use for.
static void pump_events()
{
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_SYSWMEVENT) > 0)
        on_window_event(e);
    while (key_room() >= EVENT_ROOM &&
           SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL) > 0)
        on_input_event(e);
    // A renderer that lost its textures (a graphics device reset) gets the picture anew.
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET) > 0)
        shown_valid = false;
    SDL_FlushEvents(SDL_MOUSEWHEEL + 1, SDL_LASTEVENT);
}

// The connection to the X server, so the wait for the next frame is one poll on it, to the
// nanosecond; elsewhere (Wayland) SDL's own wait serves.
static int connection_fd(SDL_Window* w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info))
        return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

// Sleeps until the deadline or until the window system has something for us. With the key
// queue full the events would not be taken, so then only time is waited for.
static void wait_for_events(int64_t deadline)
{
    int64_t left = deadline - now_ns();
    if (key_room() < EVENT_ROOM) {
        sleep_until(deadline);
    } else if (display_fd >= 0) {
        timespec timeout = {time_t(left / 1000000000), long(left % 1000000000)};
        pollfd p = {display_fd, POLLIN, 0};
        ppoll(&p, 1, &timeout, nullptr);
    } else if (left > 2000000) {
        SDL_WaitEventTimeout(nullptr, int(left / 1000000) - 1);  // whole milliseconds
    } else {
        sleep_until(deadline);
    }
}

// ================================================================ signals

static void on_quit_signal(int sig) { quit_signal = sig; }

// The same quit signals as in a terminal end the run through the console's way out. SDL's own
// handlers (which would turn them into a close) stay out: it only sets its own where none is.
static void install_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_quit_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}

// ================================================================ taking and giving back

static void w_give_back()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    display_fd = -1;
    if (video_started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

static bool give_up(const char* what)
{
    no_window = std::string(what) + " (" + SDL_GetError() + ")";
    w_give_back();
    return false;
}

// SDL falls back on drivers that draw into memory when there is no display at all: a window
// there would run unseen.
static bool shows_anything(const char* video_driver)
{
    for (const char* unseen : {"offscreen", "dummy", "evdev"})
        if (video_driver && std::strcmp(video_driver, unseen) == 0)
            return false;
    return video_driver != nullptr;
}

static void read_aspect()
{
    const char* value = std::getenv("KOB003_ASPECT");
    if (!parse_aspect(value, &aspect))
        std::fprintf(stderr,
                     "kob003: KOB003_ASPECT=%s is neither \"4:3\" nor \"square\"; "
                     "showing 4:3\n",
                     value);
}

static void set_hints()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A compositing desktop keeps compositing the window, so no frame is ever shown torn.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A reader is no player: the screen saver may come while one reads.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

static SDL_Window* open_window()
{
    SDL_Rect usable = {0, 0, VGA_WIDTH, VGA_HEIGHT};
    SDL_GetDisplayUsableBounds(0, &usable);
    int width, height;
    initial_window_size(aspect, usable.w, usable.h, &width, &height);
    SDL_Window* w = SDL_CreateWindow(
        "kob issue number three", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (w) {
        PictureRect least = picture_rect(MIN_WIDTH, MIN_WIDTH, aspect);
        SDL_SetWindowMinimumSize(w, least.w, least.h);
    }
    return w;
}

static void reset_state()
{
    key_first = key_count = 0;
    input_held = close_asked = fullscreen = false;
    shown_valid = false;
    repaint_needed = true;
    clock_start = now_ns();
    frame_index = 0;
}

// The connection to the window system, kept from the first look on for the window.
static bool start_video()
{
    if (video_started)
        return true;
    set_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return give_up("no window can be opened");
    video_started = true;
    if (!shows_anything(SDL_GetCurrentVideoDriver())) {
        SDL_SetError("there is no graphical display");
        return give_up("no window can be opened");
    }
    return true;
}

static bool w_can_take() { return start_video(); }

static bool w_take(int* cursor_row)
{
    *cursor_row = 0;  // a new window has no reader's cursor: the printed lines start at the top
    install_handlers();
    read_aspect();
    if (!start_video())
        return false;
    window = open_window();
    if (!window)
        return give_up("the window cannot be opened");
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        return give_up("the window cannot be drawn in");
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                VGA_WIDTH, VGA_HEIGHT);
    if (!texture)
        return give_up("the window cannot be drawn in");
    // Shown only now: a renderer may have to make the window anew for its kind of drawing,
    // which would otherwise flash a first window on the desktop and take it away again.
    SDL_ShowWindow(window);
    display_fd = connection_fd(window);
    SDL_StartTextInput();
    reset_state();
    std::memset(pixels, 0, sizeof pixels);
    SDL_UpdateTexture(texture, nullptr, pixels, VGA_WIDTH * int(sizeof pixels[0]));
    repaint();
    return true;
}

// ================================================================ the backend

// Waits until the time given, or until a key can be read when for_key is set, taking events
// meanwhile. Returns early when the window is closed or a quit signal comes.
static void wait_until(int64_t deadline, bool for_key)
{
    while (!quit_signal && !close_asked && !(for_key && key_count > 0) && now_ns() < deadline) {
        wait_for_events(deadline);
        pump_events();
    }
}

static bool w_key_ready()
{
    pump_events();
    return key_count > 0;
}

// Returns at once when a key is there, else at the next frame, having shown it, as in a
// terminal: each pass of a loop takes at most one frame and an idle window sleeps.
static bool w_key_waiting(const Screen& s)
{
    if (!w_key_ready())
        wait_until(next_frame_time(), true);
    int64_t now = now_ns();
    if (now >= next_frame_time())
        frame_due(s, now);
    return key_count > 0;
}

static int w_read_key()
{
    if (key_count == 0)
        return 0;
    int code = keys[key_first];
    key_first = (key_first + 1) % KEY_QUEUE;
    key_count--;
    return code;
}

static void w_wait_retrace(const Screen& s)
{
    wait_until(next_frame_time(), false);
    frame_due(s, now_ns());
}

static void w_hold_input() { input_held = true; }
static int64_t w_now() { return now_ns(); }
static int w_pending_signal() { return quit_signal; }
static bool w_closed() { return close_asked; }
static const char* w_no_display()
{
    static std::string message;
    message = no_window + "; start it on a graphical desktop, or in a terminal of at least 80x25";
    return message.c_str();
}

static const ConsoleBackend WINDOW = {w_take,           w_give_back, w_hold_input,   w_key_waiting,
                                      w_key_ready,      w_read_key,  w_wait_retrace, w_now,
                                      w_pending_signal, w_closed,    w_no_display,   w_can_take};

const ConsoleBackend* window_backend() { return &WINDOW; }

}  // namespace kob
