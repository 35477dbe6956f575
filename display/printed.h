// What the program prints on the reader's normal screen: the start-up lines before the screen
// is taken (kept, so the taken screen starts out showing them and fades them away where the
// reader saw them), and what has to wait until the screen is given back (a final message, and
// whatever libraries write on standard error meanwhile).
#pragma once

namespace kob {

void say(const char* text);  // standard output now, and into the record
const char* printed();       // everything said so far

// Standard error goes to a temporary file from now on, so no library message lands on the
// taken screen; show_deferred puts it back. What was caught is kept in the log,
// $XDG_STATE_HOME/kob003/kob003.log (else ~/.local/state/kob003/kob003.log), replaced each
// run. An exit that is no way out (a library's own) shows it as well.
void catch_stderr();

// For a crash handler, once the display is given back: standard error put back and what it
// caught written there, so the crash's own message (glibc's, a sanitizer's report, which
// follows) reaches the reader. Only async-signal-safe calls; does nothing when not caught.
void stderr_back_on_crash();

void say_later(const char* text);  // standard output, once the screen is given back

// A step of the way out, after the display is given back: the last start-up line ended, what
// was caught on standard error (shown only when the status is not 0), then what was said for
// later.
void show_deferred(int status);

void printed_reset();  // forgets the record (for tests)

}  // namespace kob
