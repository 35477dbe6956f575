#include "display/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/leave.h"
#include "display/printed.h"
#include "display/term/echo.h"
#include "display/term/terminfo.h"
#include "display/term/tty.h"
#ifdef KOB_WITH_WINDOW
#include "display/window/window.h"
#endif

namespace kob {

static Screen screen;
static const ConsoleBackend* backend;

void console_use(const ConsoleBackend* b)
{
    after_crash_restore = stderr_back_on_crash;
    backend = b;
    screen_reset(screen);
}

BackendKind choose_backend(const char* forced, bool terminal_usable, bool graphical_display,
                           bool* unknown)
{
    *unknown = false;
    if (forced && std::strcmp(forced, "window") == 0)
        return BackendKind::window;
    if (forced && std::strcmp(forced, "terminal") == 0)
        return BackendKind::terminal;
    *unknown = forced && *forced;
    if (!terminal_usable && graphical_display)
        return BackendKind::window;
    return BackendKind::terminal;
}

// A terminal that cannot place the cursor is no use: a window is taken instead, where there can
// be one.
static bool terminal_usable()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return terminal_places_cursor(std::getenv("TERM"));
}

static bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A build without SDL2 has no window; the terminal is then the one backend there is.
static const ConsoleBackend* backend_of(BackendKind kind)
{
#ifdef KOB_WITH_WINDOW
    if (kind == BackendKind::window)
        return window_backend();
#else
    if (kind == BackendKind::window)
        std::fprintf(stderr, "kob003: built without a window of its own; using the terminal\n");
#endif
    return term_backend();
}

void console_install(const char* chosen)
{
    echo_off();
    const char* forced = chosen ? chosen : std::getenv("KOB003_BACKEND");
    bool unknown;
    BackendKind kind = choose_backend(forced, terminal_usable(),
                                      set("DISPLAY") || set("WAYLAND_DISPLAY"), &unknown);
    if (unknown)
        std::fprintf(stderr,
                     "kob003: KOB003_BACKEND=%s is neither \"window\" nor \"terminal\"; "
                     "choosing by itself\n",
                     forced);
    console_use(backend_of(kind));
}

Screen& console_screen() { return screen; }

// The printed lines end on the cursor's row, as the reader saw them; lines that would sit
// above the top have scrolled away.
static void seed_printed(int cursor_row)
{
    const char* text = printed();
    int lines = 1;
    for (const char* p = text; *p; p++)
        lines += *p == '\n';
    int first = cursor_row > 0 ? cursor_row - lines + 1 : 1;
    for (; first < 1; first++) {
        const char* next = std::strchr(text, '\n');
        text = next ? next + 1 : "";
    }
    gotoxy(1, first);
    teletype(text);
}

// A quit signal that came while a backend waited ends the run here, in the program's own flow;
// so does a display the reader closed, which ends it as a quit does. Nothing is shown on the
// way out then: the reader has asked for the display to go.
static void leave_when_asked()
{
    if (int sig = backend->pending_signal())
        console_leave(128 + sig);
    if (backend->closed())
        console_leave(0);
}

bool console_take()
{
    int cursor_row = 0;
    if (!backend->take(&cursor_row)) {
        leave_when_asked();
        return false;
    }
    seed_printed(cursor_row);
    return true;
}

bool console_can_take() { return backend->can_take(); }
const char* console_no_display() { return backend->no_display(); }

void console_release()
{
    backend->give_back();
    echo_back();
}
void console_hold_input() { backend->hold_input(); }
int64_t now() { return backend->now(); }

void putcells(int left, int top, int right, int bottom, const uint8_t* src)
{
    int width = (right - left + 1) * 2;
    for (int row = top; row <= bottom; row++, src += width)
        std::memcpy(screen_cell(screen, left, row), src, size_t(width));
}

void getcells(int left, int top, int right, int bottom, uint8_t* dst)
{
    int width = (right - left + 1) * 2;
    for (int row = top; row <= bottom; row++, dst += width)
        std::memcpy(dst, screen_cell(screen, left, row), size_t(width));
}

void gotoxy(int col, int row)
{
    screen.col = col;
    screen.row = row;
}

void setfg(int colour) { screen.attr = uint8_t((screen.attr & 0xF0) | (colour & 15)); }
void setbg(int colour) { screen.attr = uint8_t((screen.attr & 0x8F) | (colour & 7) << 4); }

void writetext(const char* text)
{
    for (; *text && screen.col <= SCREEN_COLS; text++, screen.col++) {
        uint8_t* cell = screen_cell(screen, screen.col, screen.row);
        cell[0] = uint8_t(*text);
        cell[1] = screen.attr;
    }
}

void clearscreen()
{
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        screen.cells[i] = ' ';
        screen.cells[i + 1] = screen.attr;
    }
    gotoxy(1, 1);
}

static void scroll_up()
{
    std::memmove(screen.cells, screen.cells + SCREEN_COLS * 2, SCREEN_BYTES - SCREEN_COLS * 2);
    for (int i = SCREEN_BYTES - SCREEN_COLS * 2; i < SCREEN_BYTES; i += 2) {
        screen.cells[i] = ' ';
        screen.cells[i + 1] = screen.attr;
    }
}

static void new_line()
{
    screen.col = 1;
    if (screen.row < SCREEN_ROWS)
        screen.row++;
    else
        scroll_up();
}

void teletype(const char* text)
{
    for (; *text; text++) {
        if (*text == '\n') {
            new_line();
            continue;
        }
        if (screen.col > SCREEN_COLS)
            new_line();
        uint8_t* cell = screen_cell(screen, screen.col++, screen.row);
        cell[0] = uint8_t(*text);
        cell[1] = screen.attr;
    }
}

void setcursor(CursorShape shape) { screen.cursor_visible = shape == CursorShape::normal; }
int cursorcol() { return screen.col; }
int cursorrow() { return screen.row; }

void palread(uint8_t index, uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = screen.dac[index][0];
    *g = screen.dac[index][1];
    *b = screen.dac[index][2];
}

// The DAC keeps six bits per component, as the VGA does.
void palwrite(uint8_t index, uint8_t r, uint8_t g, uint8_t b)
{
    screen.dac[index][0] = r & 63;
    screen.dac[index][1] = g & 63;
    screen.dac[index][2] = b & 63;
}

void waitretrace()
{
    backend->wait_retrace(screen);
    leave_when_asked();
}

// The second look for the scan code of an extended key must not wait another frame: it is
// already queued behind its 0 when there is one.
uint16_t KeyCode()
{
    uint16_t code = 0;
    bool waiting = backend->key_waiting(screen);
    leave_when_asked();
    if (waiting)
        code = uint16_t(backend->read_key());
    if (code == 0 && backend->key_ready())
        code = uint16_t(backend->read_key());
    return code;
}

}  // namespace kob
