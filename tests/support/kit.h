// What the end-to-end tests, the other program-running tests and the benches share: how a run
// ended, where the main menu sits, and the looks at the test terminal's screen they all take.
#pragma once
#include <string>

#include "tests/support/pty.h"
#include "tests/support/vtscreen.h"

namespace kob {

constexpr int kMenuRow = 4, kMenuCol = 49;  // 0-based: entry 0's label on the 80x25 screen

// How the run ended, in words for a failure message.
std::string Describe(const ExitStatus& st);

std::string Repeat(const std::string& s, int n);

// The first row of the screen that holds text, or -1.
int RowWith(const VtScreen& s, const std::string& text);

// Within by of r, g, b on each component (the fades leave colours a little under full).
bool Near(Rgb c, int r, int g, int b, int by = 16);
bool Cyan(Rgb c);   // the highlight's background
bool Black(Rgb c);  // the menu's background

// The main menu with entry highlighted: every label reads as the table says, on black, but
// entry's, which is on cyan. row0 and col0 are where the 80x25 screen's top left cell is.
bool MenuAt(const VtScreen& s, int entry, int row0 = 0, int col0 = 0);

// Bytes as text, escapes shown as \e and other controls as \xNN, for failure messages.
std::string Visible(const std::string& bytes);

}  // namespace kob
