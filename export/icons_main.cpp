// kob003-icons DIR: the program's icon in the sizes the desktop's hicolor theme asks for, as
// DIR/NxN/apps/kob003.png. Run by the build; not installed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "export/export.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: kob003-icons DIR\n", stderr);
        return 2;
    }
    for (int size : {16, 32, 48, 128, 256}) {
        std::string n = std::to_string(size);
        std::filesystem::path dir = std::filesystem::path(argv[1]) / (n + "x" + n) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string error;
        if (ec) {
            std::fprintf(stderr, "kob003-icons: %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
        if (!kob::write_logo_icon((dir / "kob003.png").string(), size, error)) {
            std::fprintf(stderr, "kob003-icons: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
