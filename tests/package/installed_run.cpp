// installed_run KOB003: runs an installed kob003 the way a reader does, from an empty folder in
// an 80x25 pseudo-terminal: the main menu must appear, the default song must load (a song that
// cannot be found ends the run with "mikmod error" and status 255), and Escape must end it
// with status 0. Prints what went wrong and exits 1 on any failure.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "content/content.h"
#include "tests/support/pty.h"

namespace fs = std::filesystem;

static int failed(const std::string& why, const kob::PtyRun& run)
{
    std::fprintf(stderr, "installed_run: %s\n", why.c_str());
    for (int row = 0; row < 25; row++)
        std::fprintf(stderr, "  |%s\n", run.screen.RowText(row).c_str());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: installed_run PATH-TO-KOB003\n");
        return 2;
    }
    fs::path empty = fs::temp_directory_path() / ("kob003-empty-" + std::to_string(getpid()));
    fs::create_directories(empty);

    kob::RunOptions options;
    options.argv = {argv[1], "/d", "3"};  // the silent driver: the song loads, nothing sounds
    options.cwd = empty.string();
    kob::PtyRun run(options);
    if (!run.Started())
        return failed(std::string("cannot start ") + argv[1], run);

    std::string first = kob::LABELS[0];
    bool menu = run.WaitFor([&](const kob::VtScreen& s) { return s.Text(4, 49, 30) == first; });
    // The default song starts right after the menu's fade-in; give it time to fail.
    run.Pump(1500);
    run.Write("\x1b");
    kob::ExitStatus status = run.WaitExit(10000);
    fs::remove_all(empty);

    if (run.output.find("mikmod error") != std::string::npos)
        return failed("a song did not load from the data directory", run);
    if (!menu)
        return failed("the main menu did not appear", run);
    if (!status.exited || status.code != 0)
        return failed("Escape did not end the run with status 0 (" +
                          (status.exited ? "status " + std::to_string(status.code)
                                         : std::string("killed or timed out")) +
                          ")",
                      run);
    std::printf(
        "installed_run: %s: menu shown from an empty folder, no song missing, Escape quits with "
        "0\n",
        argv[1]);
    return 0;
}
