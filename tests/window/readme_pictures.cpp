// The README's two pictures of the window: the main menu and the first article, as the window
// shows them on a 1024x768 desktop (4:3). Run by the window-readme-pictures target:
//   readme_pictures KOB003 BUILD_DIR OUT_DIR
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "export/export.h"
#include "tests/window/xdisplay.h"

namespace {

// Waits out the fades (a change of screen takes about two seconds), then writes the window.
bool take(Display* d, Window w, const std::string& path)
{
    sleep(3);
    kob::Picture shot;
    std::string error = "the window's pixels cannot be read";
    if (!kob::x_capture(d, w, shot) ||
        !kob::write_png(path, shot.pixels.data(), shot.width, shot.height, error)) {
        std::fprintf(stderr, "readme_pictures: %s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: readme_pictures KOB003 BUILD_DIR OUT_DIR\n");
        return 2;
    }
    std::string out = argv[3], why;
    kob::XServer server;
    if (!kob::xserver_start(server, 1024, 768, why)) {
        std::fprintf(stderr, "readme_pictures: %s\n", why.c_str());
        return 1;
    }
    std::string log = out + "/.readme-pictures.log";
    pid_t pid = kob::spawn_child({argv[1], "/s"},
                                 {"DISPLAY=" + server.name, "WAYLAND_DISPLAY",
                                  "KOB003_BACKEND=window"},
                                 argv[2], log, false);
    Window w = kob::x_find_window(server.display, "kob issue number three", 10000);
    bool ok = w != 0 && take(server.display, w, out + "/window-main-menu.png");
    if (ok) {
        kob::x_press(server.display, w, {XK_Return});
        ok = take(server.display, w, out + "/window-article.png");
        kob::x_press(server.display, w, {XK_Escape});
        sleep(2);
        kob::x_press(server.display, w, {XK_Escape});
    }
    if (!ok)
        std::fprintf(stderr, "readme_pictures: no window came:\n%s", kob::read_file(log).c_str());
    kob::wait_child(pid, 5000);
    std::remove(log.c_str());
    kob::xserver_stop(server);
    return ok ? 0 : 1;
}
