// The README's two pictures of the window: the main menu and the first article, as the window
// shows them on a 1024x768 desktop (4:3). Run by the window-readme-pictures target:
//   readme_pictures KOB003 BUILD_DIR OUT_DIR
#include <X11/keysym.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/window/xdisplay.h"

namespace {

using kob::Picture;

bool write_png(const std::string& path, const Picture& p)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(p.width) * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            uint32_t rgb = p.at(x, y);
            row[size_t(x) * 3] = png_byte(rgb >> 16);
            row[size_t(x) * 3 + 1] = png_byte(rgb >> 8);
            row[size_t(x) * 3 + 2] = png_byte(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Waits out the fades (a change of screen takes about two seconds), then writes the window.
bool take(Display* d, Window w, const std::string& path)
{
    sleep(3);
    Picture shot;
    if (!kob::x_capture(d, w, shot) || !write_png(path, shot)) {
        std::fprintf(stderr, "readme_pictures: cannot write %s\n", path.c_str());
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
