#include "music/songcheck.h"

#include <cstring>

namespace kob {

// Offsets in an S3M file (little-endian throughout).
constexpr size_t S3M_HEADER = 0x60;  // the header; the order list follows it
constexpr size_t S3M_MAGIC = 0x2C;   // "SCRM"
constexpr size_t S3M_ORDERS = 0x20, S3M_INSTRUMENTS = 0x22, S3M_PATTERNS = 0x24;
constexpr size_t S3M_PAN_FLAG = 0x35;  // 252: a 32-byte pan table follows the pointers
constexpr size_t INSTRUMENT_SIZE = 80;
constexpr size_t SAMPLE_SEGMENT_HIGH = 0x0D, SAMPLE_SEGMENT_LOW = 0x0E, SAMPLE_LENGTH = 0x10;
constexpr size_t SAMPLE_FLAGS = 0x1F, SAMPLE_TAG = 0x4C;  // tag "SCRS"
constexpr unsigned SAMPLE_16_BITS = 4;
constexpr size_t PATTERN_SMALLEST = 2 + 64;  // the length word and 64 empty rows
constexpr unsigned MOST_ENTRIES = 255;       // the loader refuses larger counts

static unsigned u16(const unsigned char* p) { return p[0] | p[1] << 8; }
static uint64_t u32(const unsigned char* p) { return u16(p) | uint64_t(u16(p + 2)) << 16; }

bool song_size_plausible(int64_t size, std::string& why)
{
    if (size <= SONG_SIZE_LIMIT)
        return true;
    why = "the song file is " + std::to_string(size) + " bytes: a song has at most " +
          std::to_string(SONG_SIZE_LIMIT >> 20) + " MB";
    return false;
}

// The counts and the tables after the header: orders, instrument and pattern pointers, and the
// pan table when the header says one is there.
static bool tables_plausible(const unsigned char* s3m, size_t size, std::string& why)
{
    const char* names[] = {"orders", "instruments", "patterns"};
    size_t counts[3] = {u16(s3m + S3M_ORDERS), u16(s3m + S3M_INSTRUMENTS), u16(s3m + S3M_PATTERNS)};
    for (int i = 0; i < 3; i++) {
        if (counts[i] > MOST_ENTRIES) {
            why = "the song header claims " + std::to_string(counts[i]) + " " + names[i] +
                  " (at most 255)";
            return false;
        }
    }
    size_t end =
        S3M_HEADER + counts[0] + 2 * (counts[1] + counts[2]) + (s3m[S3M_PAN_FLAG] == 252 ? 32 : 0);
    if (end > size) {
        why = "the order and pointer tables run past the end of the file";
        return false;
    }
    return true;
}

static size_t parapointer(const unsigned char* s3m, size_t index)
{
    return size_t(u16(s3m + S3M_HEADER + u16(s3m + S3M_ORDERS) + 2 * index)) * 16;
}

// Where a sample's data is and how many bytes it claims. The loader reads the data of every
// instrument tagged "SCRS", 16-bit ones at two bytes a sample.
static bool sample_claims(const unsigned char* instrument, uint64_t& offset, uint64_t& bytes)
{
    if (std::memcmp(instrument + SAMPLE_TAG, "SCRS", 4) != 0)
        return false;
    offset =
        (uint64_t(instrument[SAMPLE_SEGMENT_HIGH]) << 16 | u16(instrument + SAMPLE_SEGMENT_LOW)) *
        16;
    bytes = u32(instrument + SAMPLE_LENGTH) * (instrument[SAMPLE_FLAGS] & SAMPLE_16_BITS ? 2 : 1);
    return bytes > 0;
}

static bool instruments_plausible(const unsigned char* s3m, size_t size, std::string& why)
{
    unsigned count = u16(s3m + S3M_INSTRUMENTS);
    uint64_t claimed = 0;
    for (unsigned i = 0; i < count; i++) {
        size_t at = parapointer(s3m, i);
        if (at + INSTRUMENT_SIZE > size) {
            why =
                "instrument " + std::to_string(i + 1) + "'s header lies beyond the end of the file";
            return false;
        }
        uint64_t offset, bytes;
        if (!sample_claims(s3m + at, offset, bytes))
            continue;
        if (offset > size || bytes > size - offset) {
            why = "sample " + std::to_string(i + 1) + " claims " + std::to_string(bytes) +
                  " bytes, past the end of the file";
            return false;
        }
        claimed += bytes;
    }
    if (claimed > size) {
        why = "the samples claim " + std::to_string(claimed) + " bytes, more than the file holds";
        return false;
    }
    return true;
}

static bool patterns_plausible(const unsigned char* s3m, size_t size, std::string& why)
{
    unsigned instruments = u16(s3m + S3M_INSTRUMENTS), count = u16(s3m + S3M_PATTERNS);
    for (unsigned i = 0; i < count; i++) {
        if (parapointer(s3m, instruments + i) + PATTERN_SMALLEST > size) {
            why = "pattern " + std::to_string(i + 1) + " lies beyond the end of the file";
            return false;
        }
    }
    return true;
}

bool song_plausible(const unsigned char* bytes, size_t size, std::string& why)
{
    if (!song_size_plausible(int64_t(size), why))
        return false;
    if (size < S3M_MAGIC + 4 || std::memcmp(bytes + S3M_MAGIC, "SCRM", 4) != 0)
        return true;
    if (size < S3M_HEADER) {
        why = "the song header is cut short (" + std::to_string(size) + " of 96 bytes)";
        return false;
    }
    return tables_plausible(bytes, size, why) && instruments_plausible(bytes, size, why) &&
           patterns_plausible(bytes, size, why);
}

}  // namespace kob
