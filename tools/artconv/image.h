// A picture of text cells as the program stores it: rows of 80 cells, two bytes a cell
// (CP437 code, attribute: bits 0-3 foreground, 4-6 background, 7 blink).
#pragma once
#include <cstdint>
#include <vector>

#include "content/content.h"

namespace kob {

constexpr uint8_t DEFAULT_ATTR = 0x07;  // light grey on black

struct Image {
    int rows = 0;
    std::vector<uint8_t> cells;  // rows * ROW_BYTES bytes
};

}  // namespace kob
