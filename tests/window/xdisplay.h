// An X server of the tests' own (Xvfb, started and stopped by its pid) and what a reader does
// with a window on it: find it, look at its pixels, type on it, resize it, close it. Also the
// program started as a child with its output in a file. Shared by the window tests and the
// window benchmark.
#pragma once
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/picture.h"

namespace kob {

struct XServer {
    pid_t pid = -1;
    std::string name;  // ":N", for DISPLAY
    Display* display = nullptr;
};

// Starts Xvfb with one screen of width x height in 24-bit colour on a free display number and
// connects to it. False, saying why, when it cannot (no Xvfb installed, it fails to start).
bool xserver_start(XServer& server, int width, int height, std::string& why);
void xserver_stop(XServer& server);  // disconnects, then ends the server by its pid

// The mapped top-level window of that title, waited for up to timeout_ms; 0 when none came.
Window x_find_window(Display* d, const char* title, int timeout_ms);
bool x_window_exists(Display* d, Window w);

// The window's pixels as the server shows them (all of it when w or h is 0). False when the
// window is gone.
bool x_capture(Display* d, Window win, Picture& out, int x = 0, int y = 0, int w = 0, int h = 0);
bool x_window_size(Display* d, Window win, int* w, int* h);

// Gives the window the keyboard and presses the keys of chord together, then lets them go
// (XTest, as a real keyboard would).
void x_press(Display* d, Window win, std::vector<unsigned long> chord);
// Turns the mouse wheel over the window, notches up (positive) or down (negative).
void x_scroll(Display* d, Window win, int notches);
// Clicks the first mouse button at x, y of the window (pressed, then let go).
void x_click(Display* d, Window win, int x, int y);
void x_resize(Display* d, Window win, int w, int h);  // and moves it to the top left
// What a window manager sends when the reader clicks the window's close button.
void x_close(Display* d, Window win);

// The program as a child: env entries ("NAME=value", or a bare "NAME" to remove it) added to
// this process's environment, stdout and stderr into output_path, stdin from /dev/null. With
// new_session it has no controlling terminal.
pid_t spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& cwd, const std::string& output_path, bool new_session);

// Waits for the child to end; past timeout_ms it is killed by its pid. Gives the exit status,
// 128 + signal when killed by one, -1 when it had to be killed.
int wait_child(pid_t pid, int timeout_ms);

std::string read_file(const std::string& path);

}  // namespace kob
