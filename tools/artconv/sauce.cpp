/*
 * Stores an 80-column image as cell bytes followed by a SAUCE record, and reads such bytes back.
 * WriteBin appends the EOF byte after the cells and then a record filled in at fixed offsets.
 * ReadBin works from the end: it finds the record, steps back over a comment block and the EOF
 * byte, and takes what is left as cells. It fills image and info only once the length agrees with
 * the size in the record.
 */
#include "tools/artconv/sauce.h"

#include <cstring>

namespace kob {
namespace {

// Offsets of the SAUCE00 fields.
constexpr int kTitle = 7, kAuthor = 42, kGroup = 62, kDate = 82, kFileSize = 90;
constexpr int kDataType = 94, kFileType = 95, kComments = 104;
constexpr uint8_t kEof = 0x1A;
constexpr int kCommentLine = 64;

// Cuts text at width and pads a shorter one with spaces, so no length of text can spill into the
// next field.
void PutField(std::vector<uint8_t>& record, int offset, int width, std::string_view text)
{
    for (int i = 0; i < width; ++i) {
        record[offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
    }
}

// Strips zeros as well as spaces, so fields padded either way read the same. Blanks at the end of
// the original text are lost with the padding.
std::string GetField(std::string_view record, int offset, int width)
{
    std::string text(record.substr(offset, width));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

uint32_t GetLe32(std::string_view bytes, int offset)
{
    uint32_t value = 0;
    // Starts at the highest byte, so A0 00 00 00 gives 160. Without the cast a byte of 0x80 or
    // more could be sign-extended and set the bits above it.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

}  // namespace

std::vector<uint8_t> WriteBin(const Image& image, const SauceInfo& info)
{
    std::vector<uint8_t> out(image.cells.begin(), image.cells.end());
    out.push_back(kEof);
    // The comment count is never set and stays zero, so ReadBin looks for no comment block here.
    std::vector<uint8_t> record(SAUCE_SIZE, 0);
    std::memcpy(record.data(), "SAUCE00", 7);
    PutField(record, kTitle, 35, info.title);
    PutField(record, kAuthor, 20, info.author);
    PutField(record, kGroup, 20, info.group);
    PutField(record, kDate, 8, info.date);
    // Counts the cells alone, without the EOF byte.
    uint32_t size = static_cast<uint32_t>(image.cells.size());
    for (int i = 0; i < 4; ++i)
        record[kFileSize + i] = static_cast<uint8_t>(size >> (8 * i));
    record[kDataType] = SAUCE_BINARY_TEXT;
    record[kFileType] = SAUCE_FILETYPE_80;
    // The last 23 bytes stay zero: a record of 1995 had no letter-spacing or aspect flags and
    // no font name there, and zero also tells a later viewer "blink is blink, no preference".
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

bool ReadBin(std::string_view bytes, Image& image, SauceInfo& info, std::string& error)
{
    // A failed read therefore leaves image empty, while info keeps what it held.
    image = {};
    if (bytes.size() < SAUCE_SIZE || bytes.substr(bytes.size() - SAUCE_SIZE, 7) != "SAUCE00") {
        error = "no SAUCE record at the end of the file";
        return false;
    }
    std::string_view record = bytes.substr(bytes.size() - SAUCE_SIZE);
    if (record[kDataType] != SAUCE_BINARY_TEXT || record[kFileType] != SAUCE_FILETYPE_80) {
        error = "SAUCE says DataType " + std::to_string(static_cast<uint8_t>(record[kDataType])) +
                " FileType " + std::to_string(static_cast<uint8_t>(record[kFileType])) +
                ", expected 5 (BinaryText) and 40 (80 columns)";
        return false;
    }
    size_t end = bytes.size() - SAUCE_SIZE;
    // The COMNT tag and 64 bytes a line: two lines take 5 + 2 * 64 = 133 bytes.
    size_t comment_bytes =
        5 + kCommentLine * static_cast<size_t>(static_cast<uint8_t>(record[kComments]));
    if (record[kComments] != 0) {
        if (end < comment_bytes || bytes.substr(end - comment_bytes, 5) != "COMNT") {
            error = "SAUCE announces comments but there is no COMNT block";
            return false;
        }
        end -= comment_bytes;
    }
    // The EOF byte is usual but not required; a cell's attribute may also be 0x1A.
    bool has_eof = end % ROW_BYTES == 1 && bytes[end - 1] == kEof;
    if (has_eof)
        --end;
    if (end == 0 || end % ROW_BYTES != 0) {
        error = std::to_string(end) + " bytes of cells, not a whole number of 80-column rows";
        return false;
    }
    uint32_t size = GetLe32(record, kFileSize);
    if (size != end && !(has_eof && size == end + 1)) {  // some editors count the EOF byte
        error = "SAUCE file size " + std::to_string(size) + " does not match the " +
                std::to_string(end) + " bytes of cells";
        return false;
    }
    image.rows = static_cast<int>(end / ROW_BYTES);
    image.cells.assign(bytes.begin(), bytes.begin() + end);
    info = {GetField(record, kTitle, 35), GetField(record, kAuthor, 20),
            GetField(record, kGroup, 20), GetField(record, kDate, 8)};
    return true;
}

}  // namespace kob
