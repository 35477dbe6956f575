#include "display/printed.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kob {

static std::string record;
static std::string later;
static FILE* caught;        // where standard error goes while caught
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

static void release_stderr()
{
    if (!caught)
        return;
    std::fflush(stderr);
    dup2(real_stderr, STDERR_FILENO);
    close(real_stderr);
    real_stderr = -1;
    std::rewind(caught);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, caught)) > 0)
        std::fwrite(buf, 1, n, stderr);
    std::fflush(stderr);
    std::fclose(caught);
    caught = nullptr;
}

void show_deferred(int)
{
    release_stderr();
    std::fputs(later.c_str(), stdout);
    std::fflush(stdout);
    later.clear();
}

void printed_reset()
{
    record.clear();
    later.clear();
}

}  // namespace kob
