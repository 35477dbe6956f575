// What a click does, the same in every backend: a backend only says which cell was clicked (a
// click code, keycodes.h), and this one table says what a click there means on the screen the
// loop shows. A click on a main menu label picks its entry; on the music menu a click on a
// choice ("[1]", "[2]", "[3]", "[esc]" and the words beside it) is that choice's key.
#pragma once
#include <cstdint>

namespace kob {

enum class ClickScreen : uint8_t { main_menu, music_menu };

// The code a loop acts on: a click inside one of the screen's areas becomes that area's key, a
// click anywhere else 0 (nothing), every other code stays as it is.
uint16_t click_key(ClickScreen screen, uint16_t code);

}  // namespace kob
