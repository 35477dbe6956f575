// Whether the terminal TERM names can place the cursor anywhere on its screen, looked up in the
// terminfo database the way the curses library finds its entries, without the library: the
// issue draws with cursor addressing and nothing else.
#pragma once

namespace kob {

// False for "dumb" and for a terminal whose entry has no cursor addressing (cup). True when
// TERM is unset or empty (as before any check), and for a name the database has no entry for:
// many readers run with unusual TERM values that work.
bool terminal_places_cursor(const char* term);

}  // namespace kob
