// The text console the program draws on: an 80x25 colour text screen with a 256-entry palette,
// a vertical retrace, a keyboard and a cursor, as on a PC in text mode. Columns and rows count
// from 1. The operations work on the screen model; a backend shows it and supplies keys and
// the retrace (the terminal in the program, memory in the tests).
#pragma once
#include <cstdint>

#include "display/screen.h"

namespace kob {

struct ConsoleBackend {
    bool (*key_waiting)();  // may wait up to the next frame for a key
    bool (*key_ready)();    // never waits
    int (*read_key)();      // waits for a key
    bool (*in_retrace)();
    void (*wait_retrace)();  // returns as the next retrace begins; the frame is shown then
};

void console_use(const ConsoleBackend* backend);
Screen& console_screen();

// Copies a rectangle of cells (two bytes each, row after row) to or from the screen.
void putcells(int left, int top, int right, int bottom, const uint8_t* src);
void getcells(int left, int top, int right, int bottom, uint8_t* dst);

void gotoxy(int col, int row);
void setfg(int colour);  // 0-15
void setbg(int colour);  // 0-7
void writetext(const char* text);  // at the cursor in the current attribute
void clearscreen();      // blanks in the current attribute, cursor to 1,1

// Writes text as a teletype would: line feeds start a new line, the screen scrolls at the
// bottom. Used to show what was printed before the screen was taken.
void teletype(const char* text);

enum class CursorShape { hidden, normal };
void setcursor(CursorShape shape);
int cursorcol();
int cursorrow();

bool keywaiting();
int readkey();

void palread(uint8_t index, uint8_t* r, uint8_t* g, uint8_t* b);
void palwrite(uint8_t index, uint8_t r, uint8_t g, uint8_t b);

bool inretrace();
void waitretrace();

// One step of a polling loop's keyboard read: 0 when no key is waiting, else the key's code;
// extended keys give their scan code (72 Up, 80 Down, 73 Page Up, 81 Page Down).
uint16_t KeyCode();

}  // namespace kob
