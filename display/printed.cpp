#include "display/printed.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kob {

static std::string record;
static std::string later;
static FILE* caught;  // where standard error goes while caught
static int real_stderr = -1;

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    record += text;
}

const char* printed() { return record.c_str(); }

void catch_stderr()
{
    if (caught)
        return;
    std::fflush(stderr);
    caught = std::tmpfile();
    if (!caught)
        return;  // nowhere to put it: messages show as they come rather than get lost
    real_stderr = dup(STDERR_FILENO);
    if (real_stderr < 0 || dup2(fileno(caught), STDERR_FILENO) < 0) {
        std::fclose(caught);
        caught = nullptr;
    }
}

void say_later(const char* text) { later += text; }

// What standard error took while caught, back on the real one. The normal screen's cursor is
// still after the last start-up line, so what follows starts on a line of its own.
static void release_stderr()
{
    if (!caught)
        return;
    std::fflush(stderr);
    dup2(real_stderr, STDERR_FILENO);
    close(real_stderr);
    real_stderr = -1;
    bool first = true;
    std::rewind(caught);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, caught)) > 0; first = false) {
        if (first)
            std::fputc('\n', stderr);
        std::fwrite(buf, 1, n, stderr);
    }
    std::fflush(stderr);
    std::fclose(caught);
    caught = nullptr;
}

void show_deferred(int)
{
    release_stderr();
    std::fflush(stderr);
    if (!later.empty())
        std::printf("\n%s", later.c_str());
    std::fflush(stdout);
    later.clear();
}

void printed_reset()
{
    record.clear();
    later.clear();
}

}  // namespace kob
