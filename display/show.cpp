/*
 * Draws picture rows and coloured text through the console's own calls.
 */
#include "display/show.h"

#include "display/console.h"

namespace kob {

void showansi(int first, const uint8_t* image, int rows)
{
    // A row is 160 bytes, so first = 2 skips 320.
    putcells(1, 1, SCREEN_COLS, rows, image + first * SCREEN_COLS * 2);
}

void showstring(int col, int row, int fg, int bg, const char* text)
{
    gotoxy(col, row);
    setfg(fg);
    setbg(bg);
    writetext(text);
}

}  // namespace kob
