// Where the 720x400 VGA picture goes in the window: scaled as large as it fits, its shape
// kept, the rest black. A VGA monitor showed those 720x400 dots on a 4:3 tube, so each dot was
// taller than wide; square dots show the picture as the card drew it, flatter.
#pragma once

namespace kob {

enum class PixelAspect { crt, square };  // 4:3 as a monitor showed it, or 720x400 flat

// KOB003_ASPECT: "square" (or "1:1") for square dots; unset, empty or "4:3" the monitor's
// shape. False for anything else, which leaves *aspect as the monitor's.
bool parse_aspect(const char* value, PixelAspect* aspect);

struct PictureRect {
    int x, y, w, h;
};

// The picture's place in an output of width x height pixels: centred, as large as its shape
// allows, the margins (letterbox or pillarbox) left to the black around it.
PictureRect picture_rect(int width, int height, PixelAspect aspect);

// The text cell (1-80, 1-25) under the output pixel x, y when the picture sits at r: false in
// the black around it.
bool picture_cell(const PictureRect& r, int x, int y, int* col, int* row);

// The window's first size: the picture at the largest of 2, 1.5 and 1 times 720 dots wide that
// fits in the usable desktop of usable_w x usable_h (at least once 720 wide when none fits).
void initial_window_size(PixelAspect aspect, int usable_w, int usable_h, int* w, int* h);

}  // namespace kob
