#include "display/term/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kob {

// A compiled entry starts with six little-endian 16-bit numbers: the magic (0432 with 16-bit
// numbers, 01036 with 32-bit ones), the sizes of the names, the booleans, the numbers, the
// string offsets and the string table. cursor_address is the eleventh string; an offset
// below zero means the terminal has none.
constexpr int MAGIC_16BIT = 0432, MAGIC_32BIT = 01036;
constexpr int CURSOR_ADDRESS = 10;
// The string offsets come before the string table, well within this much of any entry.
constexpr size_t ENTRY_HEAD = 4096;

enum class Entry { none, without_cup, with_cup };

static int short_at(const unsigned char* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

static Entry parse_entry(const unsigned char* e, size_t len)
{
    if (len < 12)
        return Entry::none;
    int magic = short_at(e);
    int names = short_at(e + 2), bools = short_at(e + 4), numbers = short_at(e + 6),
        strings = short_at(e + 8);
    if ((magic != MAGIC_16BIT && magic != MAGIC_32BIT) || names < 0 || bools < 0 || numbers < 0 ||
        strings < 0)
        return Entry::none;
    size_t at = 12 + size_t(names) + size_t(bools);
    at += at % 2;  // the numbers start on an even byte
    at += size_t(numbers) * (magic == MAGIC_32BIT ? 4 : 2);
    if (strings <= CURSOR_ADDRESS)
        return Entry::without_cup;
    at += CURSOR_ADDRESS * 2;
    if (at + 2 > len)
        return Entry::none;
    return short_at(e + at) < 0 ? Entry::without_cup : Entry::with_cup;
}

// The entry is dir/t/term (or dir/74/term, the first letter in hex, where the file system
// cannot tell t from T).
static Entry read_entry(const std::string& dir, const char* term)
{
    if (dir.empty())
        return Entry::none;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", (unsigned char)term[0]);
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
        int fd = open((dir + "/" + sub + "/" + term).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned char buf[ENTRY_HEAD];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        return n > 0 ? parse_entry(buf, size_t(n)) : Entry::none;
    }
    return Entry::none;
}

static std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The curses library's order: $TERMINFO, ~/.terminfo, each folder of $TERMINFO_DIRS (an empty
// one standing for the system's), then the system's own.
static Entry find_entry(const char* term)
{
    const char* system_dirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    Entry e = read_entry(env("TERMINFO"), term);
    if (e == Entry::none && !env("HOME").empty())
        e = read_entry(env("HOME") + "/.terminfo", term);
    std::string dirs = env("TERMINFO_DIRS");
    for (size_t start = 0; e == Entry::none && !dirs.empty() && start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty())
            for (const char* d : system_dirs)
                e = e == Entry::none ? read_entry(d, term) : e;
        else
            e = read_entry(dir, term);
        start = end == std::string::npos ? dirs.size() + 1 : end + 1;
    }
    for (const char* d : system_dirs)
        e = e == Entry::none ? read_entry(d, term) : e;
    return e;
}

bool terminal_places_cursor(const char* term)
{
    if (!term || !*term)
        return true;
    if (std::strcmp(term, "dumb") == 0)
        return false;
    // A name that would lead out of the database's folders is no name of an entry.
    if (std::strchr(term, '/') || term[0] == '.' || std::strlen(term) > 255)
        return true;
    return find_entry(term) != Entry::without_cup;
}

}  // namespace kob
