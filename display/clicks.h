// What a click does, the same in every backend: a backend only says which cell was clicked (a
// click code, display/model/keycodes.h), and the loop that shows a screen turns it into a key
// through that screen's own table of areas. The menus keep their tables beside the pictures
// they know (shell/menu.cpp, music/menu.cpp); this layer only matches a cell against one.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kob {

// A rectangle of cells and the key a click in it gives; with per_row, the key of the first row
// and one more for each row below (the main menu's entries, one a row).
struct ClickArea {
    uint8_t left, top, right, bottom;
    uint16_t key;
    bool per_row;
};

// The code a loop acts on: a click inside one of the areas becomes that area's key, a click
// anywhere else 0 (nothing), every other code stays as it is.
uint16_t click_key(const ClickArea* areas, size_t count, uint16_t code);

template <size_t N>
uint16_t click_key(const ClickArea (&areas)[N], uint16_t code)
{
    return click_key(areas, N, code);
}

}  // namespace kob
