// A picture as the tests look at it, read from a PNG (the export's, the icon) or grabbed from
// the window's X server (tests/window/xdisplay.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kob {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// False when the file is missing or not a PNG libpng can read.
bool ReadPng(const std::string& path, Picture& out);

}  // namespace kob
