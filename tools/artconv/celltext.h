// Cell text: the hand-editable form of a picture (see content/FORMAT.md). One line is one row
// of 80 cells; glyphs are UTF-8 in the CP437 repertoire; {N}, {N/M} and {N/M*} set colours.
#pragma once
#include <string>
#include <string_view>

#include "tools/artconv/image.h"

namespace kob {

struct TextError {
    int line = 0;    // 1-based
    int column = 0;  // 1-based, counted in characters
    std::string message;
};

// Parses cell text into an image. On failure returns false and says where and why.
bool ParseCellText(std::string_view text, Image& image, TextError& error);

// Writes an image as cell text that ParseCellText reads back into the same cells. Runs of
// spaces at a row's end are left to the padding rule; a NUL cell is written as a space.
std::string FormatCellText(const Image& image);

}  // namespace kob
