// Keys from SDL's keyboard events to the DOS codes KeyCode reads (display/model/keycodes.h), so the
// window's keyboard works like the PC's: arrows and page keys as 0 and their scan code,
// Enter 13, Escape 27, and everything typed as text (letters, digits, "H" and "P") as its
// CP437 character code.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>

namespace kob {

// The codes a key press gives, at most two (an extended key is 0, then its scan code): 0 codes
// for keys that arrive as text instead, for modifiers alone and for keys the PC has not.
int window_key_codes(const SDL_Keysym& key, uint16_t out[2]);

// The codes of typed text (SDL's UTF-8 text input), one per character the code page has;
// others are left out. Gives the count, at most room.
int window_text_codes(const char* utf8, uint16_t* out, int room);

// Alt+Enter: the window goes to full screen or back; it is no key for the program.
bool window_toggles_fullscreen(const SDL_Keysym& key);

}  // namespace kob
