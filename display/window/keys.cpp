#include "display/window/keys.h"

#include <iterator>
#include <string_view>

#include "display/model/cp437.h"
#include "display/model/keycodes.h"

namespace kob {

struct ExtendedKey {
    SDL_Keycode sym;
    uint8_t scan;
};

static const ExtendedKey EXTENDED[] = {
    {SDLK_UP, SCAN_UP},       {SDLK_DOWN, SCAN_DOWN},   {SDLK_LEFT, SCAN_LEFT},
    {SDLK_RIGHT, SCAN_RIGHT}, {SDLK_PAGEUP, SCAN_PGUP}, {SDLK_PAGEDOWN, SCAN_PGDN},
    {SDLK_HOME, SCAN_HOME},   {SDLK_END, SCAN_END},     {SDLK_INSERT, SCAN_INS},
    {SDLK_DELETE, SCAN_DEL},  {SDLK_F11, SCAN_F11},     {SDLK_F12, SCAN_F12},
};

// The keypad without Num Lock is the cursor block, as on the PC; with it, its digits come as
// text.
static const ExtendedKey KEYPAD[] = {
    {SDLK_KP_8, SCAN_UP},       {SDLK_KP_2, SCAN_DOWN}, {SDLK_KP_4, SCAN_LEFT},
    {SDLK_KP_6, SCAN_RIGHT},    {SDLK_KP_9, SCAN_PGUP}, {SDLK_KP_3, SCAN_PGDN},
    {SDLK_KP_7, SCAN_HOME},     {SDLK_KP_1, SCAN_END},  {SDLK_KP_0, SCAN_INS},
    {SDLK_KP_PERIOD, SCAN_DEL},
};

static int extended(uint8_t scan, uint16_t out[2])
{
    out[0] = 0;
    out[1] = scan;
    return 2;
}

static int ordinary(uint16_t code, uint16_t out[2])
{
    out[0] = code;
    return 1;
}

static int scan_of(const ExtendedKey* table, int count, SDL_Keycode sym)
{
    for (int i = 0; i < count; i++)
        if (table[i].sym == sym)
            return table[i].scan;
    return -1;
}

int window_key_codes(const SDL_Keysym& key, uint16_t out[2])
{
    SDL_Keycode sym = key.sym;
    bool ctrl = key.mod & KMOD_CTRL, alt = key.mod & (KMOD_ALT | KMOD_MODE);
    if (int scan = scan_of(EXTENDED, int(std::size(EXTENDED)), sym); scan >= 0)
        return extended(uint8_t(scan), out);
    if (!(key.mod & KMOD_NUM))
        if (int scan = scan_of(KEYPAD, int(std::size(KEYPAD)), sym); scan >= 0)
            return extended(uint8_t(scan), out);
    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return extended(uint8_t(SCAN_F1 + (sym - SDLK_F1)), out);
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return alt ? 0 : ordinary(KEY_ENTER, out);
    case SDLK_ESCAPE: return ordinary(KEY_ESCAPE, out);
    case SDLK_BACKSPACE: return ordinary(8, out);
    case SDLK_TAB: return key.mod & KMOD_SHIFT ? extended(SCAN_SHIFT_TAB, out) : ordinary(9, out);
    }
    // Ctrl and a letter give its control code, as on the PC; the text input has none for them.
    // With Alt as well it is AltGr on many layouts, which types text.
    if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z)
        return ordinary(uint16_t(sym - SDLK_a + 1), out);
    return 0;
}

int window_text_codes(const char* utf8, uint16_t* out, int room)
{
    int count = 0;
    std::string_view text(utf8);
    for (size_t pos = 0; pos < text.size() && count < room;) {
        char32_t cp;
        int length = utf8_decode(text, pos, cp);
        pos += length ? length : 1;  // a malformed byte is skipped on its own
        int code = length ? unicode_to_cp437(cp) : -1;
        // 0 would announce an extended key; the control codes come from key presses.
        if (code >= 0x20 && code != 0x7F)
            out[count++] = uint16_t(code);
    }
    return count;
}

bool window_toggles_fullscreen(const SDL_Keysym& key)
{
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT);
}

}  // namespace kob
