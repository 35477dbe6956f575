// The text export: what a reader would copy off the screen, row by row.
#include "display/model/cp437.h"
#include "export/export.h"

namespace kob {

static std::string row_text(const unsigned char* row)
{
    std::string line;
    for (int col = 0; col < 80; col++) {
        char bytes[4];
        line.append(bytes, size_t(cp437_to_utf8(row[col * 2], bytes)));
    }
    // The blank codes (space, NUL, 0xFF) all come out as spaces.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string cells_text(const unsigned char* cells, int rows)
{
    std::string text;
    for (int row = 0; row < rows; row++)
        text += row_text(cells + row * 160) + "\n";
    return text;
}

}  // namespace kob
