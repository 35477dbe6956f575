// kob003-export: the issue's screens and articles as PNG pictures in the VGA look and as plain
// UTF-8 text, for readers who want to keep or share them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kob {

// One picture of the issue and the file name it is exported under (without extension).
struct ExportPiece {
    std::string name;
    const unsigned char* cells;  // rows of 80 cells, two bytes a cell
    int rows;
};

// The three screens (intro, header, music) and the twelve articles in menu order, named
// "articleNN-" and the title in lower case with dashes.
std::vector<ExportPiece> export_pieces();

// The cells' characters as UTF-8 through the CP437 table, one line per row ended by a line
// feed, with the blanks at the end of each row left out.
std::string cells_text(const unsigned char* cells, int rows);

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG, in place of the file only once it is whole. On
// failure gives false and a message naming the file and the reason.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height,
               std::string& error);

// Writes name.png and name.txt of every piece into dir, creating it when missing. Each file
// replaces the one before it only once it is whole. On failure gives false and a message naming
// the file and the reason.
bool export_issue(const std::string& dir, std::string& error);

// Where the KOB logo sits on the INTRO screen, in cells: the three letters and their shadow.
constexpr int LOGO_TOP = 1;
constexpr int LOGO_ROWS = 8;
constexpr int LOGO_LEFT = 3;
constexpr int LOGO_COLS = 41;

// The logo as a size x size picture (0x00RRGGBB): drawn by the VGA renderer from the INTRO
// screen's cells in the power-on palette, shown 4:3 as on a VGA monitor, scaled to the width
// less a margin of a sixteenth each side, centred by its ink on the screen's black.
std::vector<uint32_t> logo_icon(int size);

// Writes logo_icon(size) as a PNG. On failure gives false and a message naming the file.
bool write_logo_icon(const std::string& path, int size, std::string& error);

}  // namespace kob
