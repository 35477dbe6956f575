// Keys typed while the program starts (the sound start-up can take seconds) are not echoed
// onto the reader's screen: they wait unseen in the kernel, for the menu or for the shell after
// the program, as they did on the machine the issue was written for. Only the echo is turned
// off; the terminal stays cooked until the screen is taken.
#pragma once
#include <signal.h>
#include <termios.h>

namespace kob {

// Turns the echo off on the controlling terminal (else on standard input's, when that is one),
// if the program runs in its foreground. Until the terminal backend takes the screen over,
// a signal that ends the program or stops it puts the echo back first; so does exit().
void echo_off();

// Puts the echo back as it was found, when the terminal is still as echo_off left it (the
// terminal backend's give-back, or a shell meanwhile, may have set it already). Never stops,
// and is safe in a signal handler.
void echo_back();

// The terminal backend takes the signals over: each one this module caught goes back to what
// it did before echo_off, so the backend sees them as the program was started with them (a
// signal the parent ignored stays ignored; one left at its default is the backend's to take).
void echo_signals_back();

// A fault the processor raised (not one sent with kill or raise): the instruction runs again on
// return and faults again, so a handler that passes it on returns instead of raising it. Shared
// by the terminal backend's crash handler.
bool signal_repeats_on_return(int sig, const siginfo_t* info);

// The settings as they were before echo_off, for a backend that saves the terminal's settings
// to give them back: t gets the echo flags as they were found.
void echo_as_found(termios* t);

}  // namespace kob
