// Drawing helpers on top of the console.
#pragma once
#include <cstdint>

namespace kob {

// Puts rows first .. first+rows-1 of a picture (80 cells a row) on screen rows 1 .. rows.
void showansi(int first, const uint8_t* image, int rows);

// Writes text at column, row in the given colours; the colours stay set afterwards.
void showstring(int col, int row, int fg, int bg, const char* text);

}  // namespace kob
