// The virtual console: the console over memory, for tests. Keys come from a script, the
// retrace is counted instead of waited for (the clock moves one frame per retrace), and every
// cell and palette entry can be read back through console_screen().
#pragma once
#include <initializer_list>

namespace kob {

void vconsole_use();  // installs the virtual console with a fresh screen and an empty script

// Appends key codes as a PC keyboard delivers them: an ordinary key is its character code, an
// extended key is 0 followed by its scan code (Up is 0, 72).
void vconsole_keys(std::initializer_list<int> codes);
int vconsole_keys_left();

int vconsole_retraces();                 // retrace waits so far
void vconsole_on_retrace(void (*fn)());  // called at each retrace wait, before it returns
void vconsole_on_poll(void (*fn)());     // called each time a loop looks for a key
void vconsole_cursor_row(int row);       // where take reports the reader's cursor (0 unknown)
void vconsole_signal(int sig);           // a quit signal the backend has noted
void vconsole_close();                   // the reader closed the display
bool vconsole_input_held();              // hold_input was called
int vconsole_releases();                 // give_back calls so far

}  // namespace kob
