// audio_run DRIVER RECORD_COMMAND WARMUP_SECONDS -- PROGRAM [ARGS...]
//
// Runs kob003 in a pseudo-terminal until its main menu plays, waits WARMUP_SECONDS, runs
// RECORD_COMMAND (through sh) while the program keeps playing, then checks that the start-up
// report named DRIVER and that the screen was exactly the main menu the whole time (nothing a
// sound library printed landed on it), quits with Escape and expects status 0.
// Exit status: 0 all held, 1 a check failed, 2 the run itself could not be made.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/content.h"
#include "display/model/cp437.h"
#include "tests/support/kit.h"
#include "tests/support/pty.h"

using namespace kob;

namespace {

constexpr int kLimitMs = 15000;

// The main menu as the terminal shows it: INTRO's glyphs (blank for the codes the screen
// shows as a blank) with entry 0's label from the label table.
std::vector<std::string> MenuRows()
{
    std::vector<std::string> rows;
    for (int r = 0; r < 25; r++) {
        std::string text;
        for (int c = 0; c < 80; c++) {
            uint8_t code = INTRO[r * ROW_BYTES + c * 2];
            if (r == kMenuRow && c >= kMenuCol && c < kMenuCol + LABEL_WIDTH)
                code = uint8_t(LABELS[0][c - kMenuCol]);
            bool blank = code == 0 || code == 0xFF || code == 0xDB;
            append_utf8(text, blank ? U' ' : char32_t(CP437_TO_UNICODE[code]));
        }
        rows.push_back(text);
    }
    return rows;
}

// The first row that differs from the menu, or -1.
int RowOffMenu(const VtScreen& s, const std::vector<std::string>& menu)
{
    for (int r = 0; r < 25; r++)
        if (s.RowText(r) != menu[size_t(r)])
            return r;
    return -1;
}

// Reads the program's output for this long, whatever arrives meanwhile.
void PumpFor(PtyRun& run, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        run.Pump(20);
}

bool Fail(const char* what, const PtyRun& run, int row)
{
    std::fprintf(stderr, "audio_run: %s\n", what);
    if (row >= 0)
        std::fprintf(stderr, "  row %d shows [%s]\n", row + 1, run.screen.RowText(row).c_str());
    return false;
}

// Pumps the program's output until the recorder ends, the screen checked after every read.
bool RecordWhilePlaying(PtyRun& run, const std::string& record,
                        const std::vector<std::string>& menu)
{
    pid_t recorder = fork();
    if (recorder == 0) {
        execl("/bin/sh", "sh", "-c", record.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool screen_ok = true;
    int bad_row = -1;
    while (waitpid(recorder, &status, WNOHANG) == 0) {
        PumpFor(run, 20);
        if (screen_ok && (bad_row = RowOffMenu(run.screen, menu)) >= 0)
            screen_ok = Fail("the screen left the menu while the music played", run, bad_row);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "audio_run: the recorder failed: %s\n", record.c_str());
        return false;
    }
    return screen_ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || std::string(argv[4]) != "--") {
        std::fputs("usage: audio_run DRIVER RECORD_COMMAND WARMUP_SECONDS -- PROGRAM [ARGS...]\n",
                   stderr);
        return 2;
    }
    std::string driver = argv[1], record = argv[2];
    double warmup = std::atof(argv[3]);
    RunOptions o;
    o.argv.assign(argv + 5, argv + argc);
    PtyRun run(o);
    if (!run.Started()) {
        std::fputs("audio_run: could not start the program\n", stderr);
        return 2;
    }
    const std::vector<std::string> menu = MenuRows();
    bool ok = true;
    if (!run.WaitFor([&](const VtScreen& s) { return RowOffMenu(s, menu) < 0; }, kLimitMs)) {
        Fail("the main menu never showed", run, RowOffMenu(run.screen, menu));
        return 1;
    }
    std::string report = "using " + driver + " for ";
    size_t taken = run.output.find("\x1b[?1049h");
    if (run.output.substr(0, taken).find(report) == std::string::npos) {
        std::fprintf(stderr, "audio_run: no \"%s...\" before the screen was taken:\n%s\n",
                     report.c_str(), run.output.substr(0, taken).c_str());
        ok = false;
    }
    PumpFor(run, int(warmup * 1000));
    ok = RecordWhilePlaying(run, record, menu) && ok;

    run.Write("\x1b");
    ExitStatus st = run.WaitExit(kLimitMs);
    if (!st.exited || st.code != 0) {
        std::fprintf(stderr, "audio_run: the program did not quit with status 0\n");
        ok = false;
    }
    // What the libraries said, shown by the program on the normal screen after it quit.
    size_t left = run.output.rfind("\x1b[?1049l");
    if (left != std::string::npos && run.output.size() > left + 8)
        std::printf("after quitting:%s\n", run.output.substr(left + 8).c_str());
    return ok ? 0 : 1;
}
