/*
 * Finds the key for a clicked cell: the first matching area wins, its edges included.
 */
#include "display/clicks.h"

#include "display/model/keycodes.h"

namespace kob {

uint16_t click_key(const ClickArea* areas, size_t count, uint16_t code)
{
    if (!is_click(code))
        return code;
    int col = click_col(code), row = click_row(code);
    for (size_t i = 0; i < count; i++) {
        const ClickArea& a = areas[i];
        if (col < a.left || col > a.right || row < a.top || row > a.bottom)
            continue;
        // With per_row, key '1' and top 5, row 7 gives '3'.
        return a.per_row ? uint16_t(a.key + row - a.top) : a.key;
    }
    return 0;
}

}  // namespace kob
