// The checks a song file passes before the loader sees it: the issue's own songs pass whole
// and cut exactly after their last sample, and each way of claiming more than the file holds
// is turned away with its reason.
#include "music/songcheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace kob {
namespace {

std::string read_song(const char* name)
{
    std::ifstream in(std::string(KOB_BUILD_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put16(std::string& s, size_t at, unsigned v)
{
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
unsigned get16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; }

// Where things are in an S3M: instrument i's header (from 0), and its sample's data.
size_t instrument_at(const std::string& s, unsigned i)
{
    return get16(s, 0x60 + get16(s, 0x20) + 2 * i) * 16;
}
size_t sample_data_at(const std::string& s, unsigned i)
{
    size_t h = instrument_at(s, i);
    return (size_t(uint8_t(s[h + 0x0D])) << 16 | get16(s, h + 0x0E)) * 16;
}
size_t sample_end(const std::string& s, unsigned i)
{
    size_t h = instrument_at(s, i);
    return sample_data_at(s, i) + (get16(s, h + 0x10) | get16(s, h + 0x12) << 16);
}
unsigned instruments(const std::string& s) { return get16(s, 0x22); }

bool plausible(const std::string& s, std::string& why)
{
    return song_plausible(reinterpret_cast<const unsigned char*>(s.data()), s.size(), why);
}

TEST(SongCheck, TheIssuesSongsPassWholeAndCutRightAfterTheirLastSample)
{
    for (const char* name : {"fuxored.s3m", "kob-tech.s3m"}) {
        std::string song = read_song(name), why;
        ASSERT_GT(song.size(), 0x60u) << name;
        EXPECT_TRUE(plausible(song, why)) << name << ": " << why;
        size_t end = sample_end(song, instruments(song) - 1);  // its data comes last
        EXPECT_TRUE(plausible(song.substr(0, end), why)) << name << ": " << why;
        EXPECT_FALSE(plausible(song.substr(0, end - 1), why)) << name;
    }
}

// Files that claim to be no S3M are the loader's to refuse; only the size limit holds for them.
TEST(SongCheck, FilesThatAreNoS3mPassForTheLoaderToName)
{
    std::string why;
    EXPECT_TRUE(plausible("", why));
    EXPECT_TRUE(plausible("not a song at all", why));
    EXPECT_TRUE(plausible(std::string(0x2C, 'x') + "SCRX" + std::string(100, '\0'), why));
    EXPECT_TRUE(song_size_plausible(SONG_SIZE_LIMIT, why));
    EXPECT_FALSE(song_size_plausible(SONG_SIZE_LIMIT + 1, why));
    EXPECT_EQ(why, "the song file is 8388609 bytes: a song has at most 8 MB");
    EXPECT_FALSE(plausible(std::string(size_t(SONG_SIZE_LIMIT) + 1, 'x'), why));
}

struct Implausible {
    const char* name;
    std::function<void(std::string& song)> spoil;
    const char* why;  // the start of the reason
};

TEST(SongCheck, SongsThatClaimMoreThanTheFileHoldsAreTurnedAway)
{
    // fuxored's last instrument, whose data ends the file; the reasons name it and what it
    // claims, so they follow the song as it is written.
    const std::string fuxored = read_song("fuxored.s3m");
    const unsigned last = instruments(fuxored) - 1;
    ASSERT_GT(last, 3u);
    const std::string last_sample = "sample " + std::to_string(last + 1) + " claims ";
    const Implausible cases[] = {
        {"header cut short", [](std::string& s) { s.resize(0x50); },
         "the song header is cut short (80 of 96 bytes)"},
        {"tables cut short", [](std::string& s) { s.resize(0x70); },
         "the order and pointer tables run past the end of the file"},
        {"too many instruments", [](std::string& s) { put16(s, 0x22, 256); },
         "the song header claims 256 instruments (at most 255)"},
        {"too many orders", [](std::string& s) { put16(s, 0x20, 300); },
         "the song header claims 300 orders (at most 255)"},
        {"instrument header beyond the file",
         [](std::string& s) { put16(s, 0x60 + get16(s, 0x20) + 2 * 3, 0xFFFF); },
         "instrument 4's header lies beyond the end of the file"},
        {"pattern beyond the file",
         [](std::string& s) { put16(s, 0x60 + get16(s, 0x20) + 2 * (instruments(s) + 2), 0xFFF0); },
         "pattern 3 lies beyond the end of the file"},
        {"a huge claimed length",
         [](std::string& s) { put32(s, instrument_at(s, 0) + 0x10, 1u << 28); },
         "sample 1 claims 268435456 bytes, past the end of the file"},
        {"the largest length there is",
         [](std::string& s) { put32(s, instrument_at(s, 0) + 0x10, 0xFFFFFFFF); },
         "sample 1 claims 4294967295 bytes, past the end of the file"},
        {"sample data beyond the file",
         [](std::string& s) {
             s[instrument_at(s, 1) + 0x0D] = 1;  // the high byte of its paragraph: 1 MB further
         },
         "sample 2 claims "},
        {"16-bit samples take two bytes a sample",
         [last](std::string& s) { s[instrument_at(s, last) + 0x1F] |= 4; },
         last_sample.c_str()},
        {"samples sharing the file's data",
         [](std::string& s) {
             for (unsigned i = 0; i < instruments(s); i++) {
                 put16(s, instrument_at(s, i) + 0x0E, 0x60 / 16);
                 put32(s, instrument_at(s, i) + 0x10, uint32_t(s.size() / 2));
             }
         },
         "the samples claim "},
    };
    for (const Implausible& c : cases) {
        std::string song = fuxored, why;
        c.spoil(song);
        EXPECT_FALSE(plausible(song, why)) << c.name;
        EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << c.name;
    }
}

// The loader reads no sample from an instrument without the "SCRS" tag (an AdLib one, say), so
// what that claims is no danger and the song passes.
TEST(SongCheck, UntaggedInstrumentsClaimNothing)
{
    std::string song = read_song("fuxored.s3m"), why;
    size_t h = instrument_at(song, 0);
    put32(song, h + 0x10, 1u << 28);
    song.replace(h + 0x4C, 4, "SCRI");
    EXPECT_TRUE(plausible(song, why)) << why;
}

}  // namespace
}  // namespace kob
