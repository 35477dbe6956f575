// Whether TERM names a terminal that can place the cursor, from the terminfo database: the
// system's entries, and entries of the test's own in a folder named by TERMINFO.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/term/terminfo.h"

namespace kob {
namespace {

namespace fs = std::filesystem;

// A compiled entry as tic writes it: the header, the names, the booleans, the numbers (16 or
// 32 bits), the string offsets, the string table. cup_at is the cursor_address offset, -1 for
// none; strings is how many string offsets the entry holds.
std::string Entry(const std::string& names, int strings, int cup_at, bool wide_numbers = false)
{
    std::vector<uint8_t> e;
    auto put16 = [&](int v) {
        e.push_back(uint8_t(v & 255));
        e.push_back(uint8_t((v >> 8) & 255));
    };
    const int bools = 3, numbers = 2;
    // The cursor's string sits at 128 in a longer table: an offset's bytes read one off (the
    // padding before the numbers missed) would then look negative.
    std::string table = std::string(128, 'x') + "\x1b[%i%p1%d;%p2%dH";
    put16(wide_numbers ? 01036 : 0432);
    put16(int(names.size() + 1));
    put16(bools);
    put16(numbers);
    put16(strings);
    put16(int(table.size() + 1));
    for (char c : names)
        e.push_back(uint8_t(c));
    e.push_back(0);
    for (int i = 0; i < bools; i++)
        e.push_back(1);
    if (e.size() % 2)
        e.push_back(0);
    for (int i = 0; i < numbers; i++) {
        put16(80);
        if (wide_numbers)
            put16(0);
    }
    for (int i = 0; i < strings; i++)
        put16(i == 10 ? cup_at : -1);
    e.insert(e.end(), table.begin(), table.end());
    e.push_back(0);
    return std::string(e.begin(), e.end());
}

class Terminfo : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kob003-terminfo-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        Keep("TERMINFO");
        Keep("TERMINFO_DIRS");
        Keep("HOME");
        setenv("TERMINFO", dir.c_str(), 1);
        unsetenv("TERMINFO_DIRS");
        setenv("HOME", dir.c_str(), 1);
    }
    void TearDown() override
    {
        for (auto& [name, value] : kept)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void Keep(const std::string& name)
    {
        const char* v = getenv(name.c_str());
        kept.emplace_back(name, v ? v : "");
    }
    void Write(const std::string& sub, const std::string& name, const std::string& bytes)
    {
        fs::create_directories(dir / sub);
        std::ofstream(dir / sub / name, std::ios::binary) << bytes;
    }

    fs::path dir;
    std::vector<std::pair<std::string, std::string>> kept;
};

TEST_F(Terminfo, OwnEntriesSayWhetherTheCursorCanBePlaced)
{
    Write("k", "kob-cup", Entry("kob-cup|places the cursor", 40, 128));
    Write("k", "kob-nocup", Entry("kob-nocup|a glass teletype", 40, -1));
    Write("k", "kob-cancelled", Entry("kob-cancelled|cup cancelled", 40, -2));
    Write("k", "kob-short", Entry("kob-short|few strings", 5, 128));
    Write("k", "kob-wide", Entry("kob-wide|32-bit numbers", 40, 128, true));
    Write("k", "kob-wide-nocup", Entry("kob-wide-nocup|32-bit numbers", 40, -1, true));
    Write("6b", "kob-hex", Entry("kob-hex|in the hex folder", 40, -1));
    Write("k", "kob-garbage", "not a terminfo entry at all");
    struct Case {
        const char* term;
        bool places;
    };
    const Case cases[] = {
        {"kob-cup", true},        {"kob-nocup", false},  {"kob-cancelled", false},
        {"kob-short", false},     {"kob-wide", true},    {"kob-wide-nocup", false},
        {"kob-hex", false},       {"kob-garbage", true}, {"kob-no-such-entry", true},
        {"../k/kob-nocup", true}, {"dumb", false},       {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_places_cursor(c.term), c.places) << "TERM=" << c.term;
    EXPECT_TRUE(terminal_places_cursor(nullptr)) << "TERM unset";
}

// The folders are searched in the curses library's order: the first entry of that name wins.
TEST_F(Terminfo, FirstFolderWithTheEntryDecides)
{
    Write("k", "kob-both", Entry("kob-both|in TERMINFO", 40, -1));
    fs::path second = dir / "second";
    fs::create_directories(second / "k");
    std::ofstream(second / "k" / "kob-both", std::ios::binary) << Entry("kob-both", 40, 128);
    std::ofstream(second / "k" / "kob-only", std::ios::binary) << Entry("kob-only", 40, -1);
    setenv("TERMINFO_DIRS", (second.string() + ":").c_str(), 1);
    EXPECT_FALSE(terminal_places_cursor("kob-both"));
    EXPECT_FALSE(terminal_places_cursor("kob-only")) << "TERMINFO_DIRS not searched";
}

// The system's own entries (Debian's ncurses-base), every one of them with cursor addressing:
// read wrong, they would look like terminals without it.
TEST_F(Terminfo, SystemEntriesPlaceTheCursor)
{
    for (const char* term : {"xterm", "xterm-256color", "linux", "vt100", "screen", "rxvt"})
        EXPECT_TRUE(terminal_places_cursor(term)) << term;
}

}  // namespace
}  // namespace kob
