// The article viewer: an article scrolled through the 16-row window of the HEADER frame.
#pragma once
#include <cstdint>

namespace kob {

constexpr int WINDOW_FIRST_ROW = 6;
constexpr int WINDOW_ROWS = 16;
constexpr int TITLE_COL = 17;
constexpr int TITLE_ROW = 23;
constexpr int BYLINE_ROW = 24;

// Shows rows `top` on of an article (80 cells a row, `rows` rows, at least 16) until Escape.
// Fades in from the menu and leaves the article on screen, the attribute light grey on black.
void readarticle(const uint8_t* image, uint16_t rows, int top, const char* byline,
                 const char* title);

// Main menu entries 0-11: the article of that entry, from its first row.
void showarticle(int entry);

}  // namespace kob
