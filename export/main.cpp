// kob003-export DIR: every screen and article of the issue as PNG and UTF-8 text.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "export/export.h"
#include "tools/fileio/fileio.h"

static const char USAGE[] =
    "usage: kob003-export DIR\n"
    "Writes every screen and article of kob issue number three into DIR (created when\n"
    "missing): NAME.png in the VGA text-mode look and NAME.txt as plain UTF-8 text.\n";

// Interrupted, the export leaves every file whole: the ones it finished new, the others as the
// run before left them, and the temporary copy of the one being written removed. Then the
// signal ends the program as it would have.
static void interrupted(int sig)
{
    kob::RemoveUnfinishedTemp();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

static void remove_temp_when_interrupted()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, interrupted);
}

// What went to standard output must have arrived: one that cannot be written (a full disk) is a
// failed run to the script that called us.
static int output_written()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "kob003-export: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return 1;
}

int main(int argc, char** argv)
{
    remove_temp_when_interrupted();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return output_written();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kob003-export %s\n", KOB_VERSION);
        return output_written();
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
    return output_written();
}
