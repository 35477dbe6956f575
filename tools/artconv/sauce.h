// BinaryText (.bin) files with a SAUCE record: what the art editors and ansilove open.
// Layout: rows * 160 bytes of cells, an EOF byte (0x1A), optionally a comment block, then the
// 128-byte SAUCE record.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/artconv/image.h"

namespace kob {

constexpr int SAUCE_SIZE = 128;
constexpr uint8_t SAUCE_BINARY_TEXT = 5;               // DataType
constexpr uint8_t SAUCE_FILETYPE_80 = IMAGE_COLS / 2;  // FileType: width in columns / 2

struct SauceInfo {
    std::string title;   // up to 35 characters
    std::string author;  // up to 20
    std::string group;   // up to 20
    std::string date;    // CCYYMMDD
};

// The .bin bytes for an image of any row count (SAUCE gives BinaryText a width, not a height).
std::vector<uint8_t> WriteBin(const Image& image, const SauceInfo& info);

// Reads a .bin that must be 80 columns wide and carry a valid SAUCE record. Returns false and
// an error message when it does not.
bool ReadBin(std::string_view bytes, Image& image, SauceInfo& info, std::string& error);

}  // namespace kob
