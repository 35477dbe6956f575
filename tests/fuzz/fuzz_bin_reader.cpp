// Arbitrary bytes as a .bin file: the reader must never misbehave, and whatever it accepts
// must survive the trip through cell text (the git diff driver) unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/artconv/celltext.h"
#include "tools/artconv/sauce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kob::Image image;
    kob::SauceInfo info;
    std::string error;
    if (!kob::ReadBin(std::string_view(reinterpret_cast<const char*>(data), size), image, info,
                      error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (image.rows < 1 || image.cells.size() != static_cast<size_t>(image.rows) * kob::ROW_BYTES)
        std::abort();
    kob::Image back;
    kob::TextError text_error;
    if (!kob::ParseCellText(kob::FormatCellText(image), back, text_error))
        std::abort();
    for (size_t i = 0; i < image.cells.size(); ++i) {
        uint8_t expected =
            (i % 2 == 0 && image.cells[i] == 0) ? ' ' : image.cells[i];  // NUL shows as a blank
        if (back.cells[i] != expected)
            std::abort();
    }
    return 0;
}
