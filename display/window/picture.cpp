/*
 * Fits the picture into an output and maps output pixels back to text cells. The placing and the
 * first window size both take their ratio from shape(), and picture_cell needs the rectangle that
 * picture_rect gave for the same output.
 */
#include "display/window/picture.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "display/model/screen.h"
#include "display/vga/vga.h"

namespace kob {

bool parse_aspect(const char* value, PixelAspect* aspect)
{
    *aspect = PixelAspect::crt;
    if (!value || !*value || std::strcmp(value, "4:3") == 0)
        return true;
    if (std::strcmp(value, "square") == 0 || std::strcmp(value, "1:1") == 0) {
        *aspect = PixelAspect::square;
        return true;
    }
    return false;
}

// The picture's shape as a fraction, width over height.
static void shape(PixelAspect aspect, int* num, int* den)
{
    *num = aspect == PixelAspect::crt ? 4 : VGA_WIDTH;
    *den = aspect == PixelAspect::crt ? 3 : VGA_HEIGHT;
}

PictureRect picture_rect(int width, int height, PixelAspect aspect)
{
    int num, den;
    shape(aspect, &num, &den);
    // Starts as the whole output, then only the side with room to spare shrinks: 1920x1080 at 4:3
    // keeps its height, gets width 1440 and x 240.
    PictureRect r{0, 0, width, height};
    // Rounded to the nearest pixel, so an output of exactly the picture's shape is filled.
    if (int64_t(width) * den > int64_t(height) * num)
        r.w = int((int64_t(height) * num * 2 + den) / (2 * den));
    else
        r.h = int((int64_t(width) * den * 2 + num) / (2 * num));
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

bool picture_cell(const PictureRect& r, int x, int y, int* col, int* row)
{
    // The empty-size test also guards the divisions below; the far edges are exclusive, so columns
    // end at 80, not 81.
    if (r.w <= 0 || r.h <= 0 || x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
        return false;
    *col = int(int64_t(x - r.x) * SCREEN_COLS / r.w) + 1;
    *row = int(int64_t(y - r.y) * SCREEN_ROWS / r.h) + 1;
    return true;
}

void initial_window_size(PixelAspect aspect, int usable_w, int usable_h, int* w, int* h)
{
    int num, den;
    shape(aspect, &num, &den);
    // At 4:3 this tries 1440x1080, 1080x810, then 720x540, which stays set even when too large.
    for (int half_steps : {4, 3, 2}) {  // 2, 1.5 and 1 times
        *w = VGA_WIDTH * half_steps / 2;
        *h = *w * den / num;
        if (*w <= usable_w && *h <= usable_h)
            return;
    }
}

}  // namespace kob
