/*
 * Runs a private Xvfb server and the program under test as child processes, and drives the
 * program's window through Xlib and XTEST. A caller starts the server first, since the window
 * functions work on the display connection it opens, then spawns the program with that display's
 * name in its environment and polls for its window by title. Input is sent as faked keys and
 * buttons, and the result is read back as pixels in 8-bit RGB. Waiting is done by polling against
 * a deadline, so a child that hangs ends in a failure value.
 */
#include "tests/window/xdisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/pty.h"

extern char** environ;

namespace kob {

// Monotonic time, so that setting the system clock cannot stretch or cut short a deadline.
static int64_t ms_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

static void sleep_ms(int ms) { usleep(useconds_t(ms) * 1000); }

// A window that goes away while it is looked at is an answer, not a reason to end the tests
// (Xlib's own handler exits the process).
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// ================================================================ the server

bool xserver_start(XServer& server, int width, int height, std::string& why)
{
    int ready[2];
    if (pipe(ready) != 0) {
        why = "no pipe";
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The child inherits the pipe's write end under the same number through exec, so the number
    // can go on the command line as text.
    std::string fd = std::to_string(ready[1]);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that dies leaves no writer: read() then returns 0 and
    // the loop ends at once instead of at the 10-second limit.
    close(ready[1]);
    // Xvfb writes its display number on the descriptor once it takes connections.
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    for (int64_t limit = ms_now() + 10000;
         ms_now() < limit && number.find('\n') == std::string::npos;) {
        // Waits in slices of 100 ms so that the loop condition gets to check the deadline.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[16];
        ssize_t n = read(ready[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(ready[0]);
    // Set before the checks below, because their failure paths rely on xserver_stop() to end this
    // process.
    server.pid = pid;
    if (number.find('\n') == std::string::npos) {
        why = "Xvfb did not start (is the Debian package xvfb installed?)";
        xserver_stop(server);
        return false;
    }
    // The text "99\n" becomes the display name ":99".
    server.name = ":" + number.substr(0, number.find('\n'));
    server.display = XOpenDisplay(server.name.c_str());
    if (!server.display) {
        why = "cannot connect to Xvfb on " + server.name;
        xserver_stop(server);
        return false;
    }
    XSetErrorHandler(ignore_x_error);
    int event, error, major, minor;
    if (!XTestQueryExtension(server.display, &event, &error, &major, &minor)) {
        why = "Xvfb has no XTEST extension";
        xserver_stop(server);
        return false;
    }
    return true;
}

void xserver_stop(XServer& server)
{
    // The connection is closed while the server still runs; Xlib ends the whole process when it
    // finds its connection broken. The fields are reset so that a second call does nothing.
    if (server.display)
        XCloseDisplay(server.display);
    server.display = nullptr;
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        wait_child(server.pid, 5000);
    }
    server.pid = -1;
}

// ================================================================ windows

static bool has_title(Display* d, Window w, const char* title)
{
    char* name = nullptr;
    bool same = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return same;
}

// Looks at the root's direct children, where top-level windows stay when no window manager
// reparents them. An unmapped window does not count, even if its title matches.
static Window mapped_with_title(Display* d, const char* title)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            has_title(d, children[i], title))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

Window x_find_window(Display* d, const char* title, int timeout_ms)
{
    // The deadline is tested after the look, so even a timeout of 0 looks once.
    for (int64_t limit = ms_now() + timeout_ms;; sleep_ms(5)) {
        if (Window w = mapped_with_title(d, title))
            return w;
        if (ms_now() >= limit)
            return 0;
    }
}

bool x_window_exists(Display* d, Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) != 0;
}

bool x_window_size(Display* d, Window win, int* w, int* h)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a))
        return false;
    *w = a.width;
    *h = a.height;
    return true;
}

// One colour component of a pixel by its mask, as 8 bits.
static uint32_t component(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    // For the mask 0xF800 the shift is 11 and max is 31, so a component of 16 gives 16 * 255 / 31
    // = 131 and a full one gives 255. A zero mask has returned already, as __builtin_ctzl(0) is
    // undefined.
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return uint32_t(((pixel & mask) >> shift) * 255 / max);
}

bool x_capture(Display* d, Window win, Picture& out, int x, int y, int w, int h)
{
    // A zero width or height asks for the whole window, and x and y are then ignored.
    if (w == 0 || h == 0) {
        x = y = 0;
        if (!x_window_size(d, win, &w, &h))
            return false;
    }
    XImage* image = XGetImage(d, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    // The window may have gone or shrunk since its size was read; the failed request then gives
    // null here and leaves `out` as it was.
    if (!image)
        return false;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            unsigned long p = XGetPixel(image, col, row);
            out.pixels[size_t(row) * size_t(w) + size_t(col)] =
                component(p, image->red_mask) << 16 | component(p, image->green_mask) << 8 |
                component(p, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// Keys go down in the order given and up in reverse, so a modifier listed first is held around the
// rest: Shift, p gives Shift down, p down, p up, Shift up.
void x_press(Display* d, Window win, std::vector<unsigned long> chord)
{
    // Faked keys go to whichever window has the focus, so it is set first.
    XSetInputFocus(d, win, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    for (unsigned long sym : chord)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    // Returns once the server has handled the events; the program may not have reacted yet, so
    // callers must wait for the effect.
    XSync(d, False);
}

void x_scroll(Display* d, Window win, int notches)
{
    // Wheel events go to the window under the pointer, so it is moved inside first.
    XWarpPointer(d, None, win, 0, 0, 0, 0, 10, 10);
    unsigned button = notches > 0 ? 4 : 5;  // X's wheel buttons
    for (int i = 0; i < (notches > 0 ? notches : -notches); i++) {
        XTestFakeButtonEvent(d, button, True, 0);
        XTestFakeButtonEvent(d, button, False, 0);
    }
    XSync(d, False);
}

void x_click(Display* d, Window win, int x, int y)
{
    XWarpPointer(d, None, win, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
}

void x_resize(Display* d, Window win, int w, int h)
{
    // Moved to the corner: a window's pixels can only be read where it is on the screen.
    XMoveResizeWindow(d, win, 0, 0, unsigned(w), unsigned(h));
    XSync(d, False);
}

// Sends the message a window manager sends for its close button, so the program gets to shut down
// by itself instead of losing its window.
void x_close(Display* d, Window win)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &e);
    XSync(d, False);
}

// ================================================================ the program as a child

static void set_env(std::vector<std::string>& env, const std::string& entry)
{
    // Without a '=' the name is the whole entry: "DISPLAY" just removes the variable, while
    // "DISPLAY=:5" replaces it. Matching includes the '=', so DISPLAY does not hit DISPLAY_X.
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(
        env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (entry.find('=') != std::string::npos)
        env.push_back(entry);
}

// The pointers lead into the given strings, which must outlive the result unchanged. The closing
// null is what execve() expects.
static std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn_child(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in,
                  const std::string& cwd, const std::string& output_path, bool new_session)
{
    std::vector<std::string> args = argv_in, env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& entry : env_in)
        set_env(env, entry);
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    ResetSignals();
    if (new_session)
        setsid();
    int null = open("/dev/null", O_RDONLY);
    // Opened before the chdir() below, so a relative path counts from the parent's directory.
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    // No PATH search happens here. Status 127 means the program could not be run, 126 that its
    // directory could not be entered.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Gives the exit status, or 128 plus the signal number (SIGTERM, 15, gives 143), or -1 if the
// child had to be killed. With a timeout of 0 the loop never runs and the child is killed at once.
int wait_child(pid_t pid, int timeout_ms)
{
    int status = 0;
    for (int64_t limit = ms_now() + timeout_ms; ms_now() < limit; sleep_ms(10)) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kob
