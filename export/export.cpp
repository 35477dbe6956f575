/*
 * Writes each piece of the issue twice under one base name, as a PNG picture and as a text file.
 * export_pieces() fixes the list and the names, and export_issue() makes the directory before
 * walking it. The first failure ends the run with its message in error; files written before it
 * stay.
 */
#include "export/export.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "content/content.h"
#include "display/model/screen.h"
#include "display/vga/vga.h"
#include "tools/fileio/fileio.h"

namespace kob {

// "who we are/how to get in touch" -> "who-we-are-how-to-get-in-touch"; "it's" -> "its".
static std::string file_slug(const char* title)
{
    std::string slug;
    // A gap is only noted here and becomes one dash before the next kept character, so runs
    // collapse and none leads or trails.
    bool gap = false;
    for (const char* p = title; *p; p++) {
        // isalnum and tolower are undefined for negative values, which a plain char may hold.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\'')
            continue;
        if (!std::isalnum(c)) {
            gap = !slug.empty();
            continue;
        }
        if (gap)
            slug += '-';
        slug += char(std::tolower(c));
        gap = false;
    }
    return slug;
}

std::vector<ExportPiece> export_pieces()
{
    std::vector<ExportPiece> pieces = {
        {"intro", INTRO, 25},
        {"header", HEADER, 25},
        {"music", MUSIC, 25},
    };
    // The number counts from 01 and keeps names distinct even where two titles give the same slug.
    for (int i = 0; i < ARTICLE_COUNT; i++) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", i + 1);
        pieces.push_back({std::string("article") + number + "-" + file_slug(ARTICLES[i].title),
                          ARTICLES[i].image, ARTICLES[i].rows});
    }
    return pieces;
}

// The pictures use the palette the card has at power-on, the colours the art was drawn in.
static bool export_picture(const ExportPiece& piece, const std::string& path, std::string& error)
{
    static Screen power_on;
    screen_reset(power_on);
    // A 25-row piece takes 720 x 400 pixels; longer articles make taller pictures.
    std::vector<uint32_t> pixels(size_t(VGA_WIDTH) * piece.rows * VGA_CELL_HEIGHT);
    vga_draw_cells(piece.cells, piece.rows, power_on.dac, true, pixels.data());
    return write_png(path, pixels.data(), VGA_WIDTH, piece.rows * VGA_CELL_HEIGHT, error);
}

static bool export_text(const ExportPiece& piece, const std::string& path, std::string& error)
{
    return WriteFileAtomic(path, cells_text(piece.cells, piece.rows), error);
}

bool export_issue(const std::string& dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Tested through ec, since create_directories also returns false when the directory already
    // exists.
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    for (const ExportPiece& piece : export_pieces()) {
        std::string base = (std::filesystem::path(dir) / piece.name).string();
        if (!export_picture(piece, base + ".png", error) ||
            !export_text(piece, base + ".txt", error))
            return false;
    }
    return true;
}

}  // namespace kob
