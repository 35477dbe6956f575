// Arbitrary bytes as cell text: the parser either rejects them with a position inside the
// input or gives cells that format and parse back to themselves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/artconv/celltext.h"
#include "tools/artconv/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string plain;
    int column;
    kob::Utf8ToCp437(text, plain, column);

    kob::Image image;
    kob::TextError error;
    if (!kob::ParseCellText(text, image, error)) {
        if (error.line < 1 || error.column < 1 || error.message.empty())
            std::abort();
        if (static_cast<size_t>(error.line) > size + 1)
            std::abort();
        return 0;
    }
    if (image.cells.size() != static_cast<size_t>(image.rows) * kob::ROW_BYTES)
        std::abort();
    std::string formatted = kob::FormatCellText(image);
    kob::Image back;
    if (!kob::ParseCellText(formatted, back, error) || back.cells != image.cells)
        std::abort();
    if (kob::FormatCellText(back) != formatted)
        std::abort();
    return 0;
}
