// The program's icon: the KOB logo as the main menu shows it, drawn from the INTRO screen's
// own cells by the VGA renderer and scaled down into a square.
#include <algorithm>
#include <cmath>
#include <vector>

#include "content/content.h"
#include "display/model/screen.h"
#include "display/vga/vga.h"
#include "export/export.h"

namespace kob {

// The logo's pixels at the VGA's 9x16 dots a cell, in the power-on palette, cut to its ink:
// the shadow's half blocks leave black dots at the bottom of its cells.
struct Logo {
    std::vector<uint32_t> pixels;
    int width, height;
};

static Logo logo_pixels()
{
    static Screen power_on;
    screen_reset(power_on);
    std::vector<uint32_t> rows(size_t(VGA_WIDTH) * LOGO_ROWS * VGA_CELL_HEIGHT);
    vga_draw_cells(INTRO + LOGO_TOP * SCREEN_COLS * 2, LOGO_ROWS, power_on.dac, true, rows.data());
    int left = VGA_WIDTH, right = -1, top = LOGO_ROWS * VGA_CELL_HEIGHT, bottom = -1;
    for (int y = 0; y < LOGO_ROWS * VGA_CELL_HEIGHT; y++)
        for (int x = LOGO_LEFT * VGA_CELL_WIDTH; x < (LOGO_LEFT + LOGO_COLS) * VGA_CELL_WIDTH; x++)
            if (rows[size_t(y) * VGA_WIDTH + x] != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    Logo logo{{}, right - left + 1, bottom - top + 1};
    for (int y = top; y <= bottom; y++)
        logo.pixels.insert(logo.pixels.end(), rows.begin() + y * VGA_WIDTH + left,
                           rows.begin() + y * VGA_WIDTH + right + 1);
    return logo;
}

// One of red, green, blue as a number, for averaging.
static double channel(uint32_t pixel, int shift) { return double(pixel >> shift & 0xff); }

// Every destination pixel is the average of the source area it covers, partly covered source
// pixels counted by how much of them it covers, so thin strokes fade instead of vanishing.
static uint32_t area_average(const std::vector<uint32_t>& src, int sw, double x0, double x1,
                             double y0, double y1)
{
    double sum[3] = {0, 0, 0}, total = 0;
    for (int y = int(y0); y < int(std::ceil(y1)); y++) {
        double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = int(x0); x < int(std::ceil(x1)); x++) {
            double w = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
            uint32_t p = src[size_t(y) * sw + x];
            for (int c = 0; c < 3; c++)
                sum[c] += w * channel(p, 16 - 8 * c);
            total += w;
        }
    }
    uint32_t out = 0;
    for (int c = 0; c < 3; c++)
        out |= uint32_t(std::lround(sum[c] / total)) << (16 - 8 * c);
    return out;
}

std::vector<uint32_t> logo_icon(int size)
{
    Logo logo = logo_pixels();
    int sw = logo.width, sh = logo.height;
    // As a VGA monitor showed the 720x400 dots at 4:3: each dot 1.35 times as tall as wide.
    double shown_height = sh * (VGA_WIDTH * 3.0 / 4.0) / VGA_HEIGHT;
    int margin = size / 16;
    int w = size - 2 * margin, h = std::max(1, int(std::lround(w * shown_height / sw)));
    int top = (size - h) / 2;
    std::vector<uint32_t> icon(size_t(size) * size, 0);  // the screen's black around it
    double sx = double(sw) / w, sy = double(sh) / h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            icon[size_t(top + y) * size + margin + x] =
                area_average(logo.pixels, sw, x * sx, (x + 1) * sx, y * sy, (y + 1) * sy);
    return icon;
}

bool write_logo_icon(const std::string& path, int size, std::string& error)
{
    std::vector<uint32_t> icon = logo_icon(size);
    if (write_png(path, icon.data(), size, size, error))
        return true;
    error = path + ": " + error;
    return false;
}

}  // namespace kob
