// kob003-export DIR: every screen and article of the issue as PNG and UTF-8 text.
#include <cstdio>
#include <cstring>
#include <string>

#include "export/export.h"

static const char USAGE[] =
    "usage: kob003-export DIR\n"
    "Writes every screen and article of kob issue number three into DIR (created when\n"
    "missing): NAME.png in the VGA text-mode look and NAME.txt as plain UTF-8 text.\n";

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kob003-export %s\n", KOB_VERSION);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string error;
    if (!kob::export_issue(argv[1], error)) {
        std::fprintf(stderr, "kob003-export: %s\n", error.c_str());
        return 1;
    }
    size_t count = kob::export_pieces().size();
    std::printf("kob003-export: %zu pictures and %zu texts written to %s\n", count, count, argv[1]);
    return 0;
}
