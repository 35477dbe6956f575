// The text console the program draws on: an 80x25 colour text screen with a 256-entry palette,
// a vertical retrace, a keyboard and a cursor, as on a PC in text mode. Columns and rows count
// from 1. The operations work on the screen model; a backend is handed the model and shows
// it, and supplies keys, the retrace and the clock (the terminal in the program, memory in
// the tests).
#pragma once
#include <cstdint>

#include "display/model/backend.h"
#include "display/model/screen.h"

namespace kob {

void console_use(const ConsoleBackend* backend);  // with a fresh screen model

// The backend for where the program runs (see choose_backend), installed with console_use.
// chosen ("window" or "terminal", from the command line) decides before KOB003_BACKEND. From
// here on keys typed are not echoed (see display/term/echo.h) until the way out.
void console_install(const char* chosen = nullptr);

enum class BackendKind { terminal, window };

// KOB003_BACKEND ("window" or "terminal") decides when it names one. Otherwise a terminal that
// can be opened and can place the cursor (not TERM=dumb) is used, else a window when there is
// a graphical display (DISPLAY or WAYLAND_DISPLAY, as for a desktop launcher), else the
// terminal, which then says why it cannot be used. *unknown is set when KOB003_BACKEND holds
// anything else, which is then left aside.
BackendKind choose_backend(const char* forced, bool terminal_usable, bool graphical_display,
                           bool* unknown);

Screen& console_screen();

// Takes the display and seeds the screen with what was printed before (see printed.h), placed
// so it ends on the row where the reader's cursor was. False when there is no display;
// console_no_display() then says why, in words for the reader.
bool console_take();
// Whether console_take would find a display, asked before the sound starts; when not,
// console_no_display() says why. Nothing is taken.
bool console_can_take();
const char* console_no_display();
void console_release();     // gives the display back and the echo; see leave.h for the way out
void console_hold_input();  // from now on, keys stay where they are (type-ahead for the shell)
int64_t now();              // the console's clock in nanoseconds; virtual in the tests

// Copies a rectangle of cells (two bytes each, row after row) to or from the screen.
void putcells(int left, int top, int right, int bottom, const uint8_t* src);
void getcells(int left, int top, int right, int bottom, uint8_t* dst);

void gotoxy(int col, int row);
void setfg(int colour);            // 0-15
void setbg(int colour);            // 0-7
void writetext(const char* text);  // at the cursor in the current attribute
void clearscreen();                // blanks in the current attribute, cursor to 1,1

// Writes text as a teletype would: line feeds start a new line, the screen scrolls at the
// bottom.
void teletype(const char* text);

enum class CursorShape { hidden, normal };
void setcursor(CursorShape shape);
int cursorcol();
int cursorrow();

void palread(uint8_t index, uint8_t* r, uint8_t* g, uint8_t* b);
void palwrite(uint8_t index, uint8_t r, uint8_t g, uint8_t b);

void waitretrace();

// One step of a polling loop's keyboard read: 0 when no key is waiting, else the key's code;
// extended keys give their scan code (display/model/keycodes.h). A quit signal noticed while
// waiting ends the program here, through the way out, and so does a display the reader closed
// (status 0, as a quit from the menu). waitretrace does the same.
uint16_t KeyCode();

}  // namespace kob
