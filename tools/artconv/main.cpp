// artconv: the picture converter.
//   artconv gen <content-dir> <out.cpp>   content folder -> C++ constant data (build step)
//   artconv text <file.bin|file.txt>      picture -> cell text on stdout (git textconv driver)
//   artconv bin <in.txt> <out.bin> [--title T] [--author A] [--group G] [--date CCYYMMDD]
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/artconv/celltext.h"
#include "tools/artconv/cp437.h"
#include "tools/artconv/gen.h"
#include "tools/artconv/sauce.h"

namespace kob {
namespace {

// Exit status 2 means the arguments did not fit a mode, while Fail gives 1, which also covers an
// unknown option or a bad option value.
int Usage()
{
    std::fprintf(stderr,
                 "usage: artconv gen <content-dir> <out.cpp>\n"
                 "       artconv text <file.bin|file.txt>\n"
                 "       artconv bin <in.txt> <out.bin> [--title T] [--author A] [--group G]"
                 " [--date CCYYMMDD]\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The length is tested first: without it the subtraction would wrap round for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads cell text, or a .bin for any other name (git hands textconv a temporary copy that
// keeps the file's base name).
bool LoadPicture(const std::string& path, Image& image, std::string& error)
{
    std::string data;
    if (!ReadFile(path, data)) {
        error = path + ": cannot read the file";
        return false;
    }
    // The name decides, not the content, and the match is case-sensitive: A.TXT is read as a .bin.
    if (EndsWith(path, ".txt")) {
        TextError why;
        if (ParseCellText(data, image, why))
            return true;
        error = path + ":" + std::to_string(why.line) + ":" + std::to_string(why.column) + ": " +
                why.message;
        return false;
    }
    SauceInfo info;
    if (ReadBin(data, image, info, error))
        return true;
    error = path + ": " + error;
    return false;
}

int RunGen(const std::string& dir, const std::string& out)
{
    Content content;
    std::string error;
    // Content is loaded and checked in full before the output is touched, so a content error
    // leaves an earlier output as it was.
    if (!LoadContent(dir, content, error))
        return Fail(error);
    if (!WriteFileAtomic(out, ContentSource(content), error))
        return Fail(error);
    return 0;
}

int RunText(const std::string& path)
{
    Image image;
    std::string error;
    if (!LoadPicture(path, image, error))
        return Fail(error);
    std::string text = FormatCellText(image);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing here instead of at exit lets a failed write of the buffered text show in the exit
    // status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string Today()
{
    char date[16];
    std::time_t now = std::time(nullptr);
    // UTC, so near midnight the date can differ from the local one. Eight digits and the
    // terminator fit in date.
    std::strftime(date, sizeof date, "%Y%m%d", std::gmtime(&now));
    return date;
}

// A SAUCE text field: CP437, at most width characters.
bool SauceField(const char* option, const char* value, size_t width, std::string& field,
                std::string& error)
{
    int column;
    // The width is compared after conversion, when a byte is one character, so multi-byte UTF-8
    // input is not counted as too long.
    if (!Utf8ToCp437(value, field, column) || field.size() > width) {
        error = std::string(option) + " must be at most " + std::to_string(width) +
                " printable CP437 characters";
        return false;
    }
    return true;
}

int RunBin(int argc, char** argv)
{
    // main calls this only with argc of at least 4, so both paths are present.
    std::string in = argv[2], out = argv[3], error;
    SauceInfo info;
    // Set before the options are read, so that --date replaces it.
    info.date = Today();
    // Options come in pairs of name and value; an option without its value gets the usage text. A
    // repeated option replaces the earlier value.
    for (int i = 4; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        std::string_view option = argv[i];
        const char* value = argv[i + 1];
        bool ok;
        if (option == "--title") {
            ok = SauceField(argv[i], value, 35, info.title, error);
        } else if (option == "--author") {
            ok = SauceField(argv[i], value, 20, info.author, error);
        } else if (option == "--group") {
            ok = SauceField(argv[i], value, 20, info.group, error);
        } else if (option == "--date") {
            info.date = value;
            ok = info.date.size() == 8 &&
                 info.date.find_first_not_of("0123456789") == std::string::npos;
            error = "--date wants CCYYMMDD";
        } else {
            ok = false;
            error = "unknown option " + std::string(option);
        }
        if (!ok)
            return Fail(error);
    }
    std::string text;
    if (!ReadFile(in, text))
        return Fail(in + ": cannot read the file");
    Image image;
    TextError why;
    if (!ParseCellText(text, image, why)) {
        return Fail(in + ":" + std::to_string(why.line) + ":" + std::to_string(why.column) + ": " +
                    why.message);
    }
    // Empty text parses without error into zero rows, so it has to be refused here.
    if (image.rows == 0)
        return Fail(in + ": no rows");
    std::vector<uint8_t> bytes = WriteBin(image, info);
    // A view of bytes, not a copy, so bytes must live until the write is done.
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return WriteFileAtomic(out, data, error) ? 0 : Fail(error);
}

}  // namespace
}  // namespace kob

int main(int argc, char** argv)
{
    // With no argument argv[1] is null, so an empty mode stands in and falls through to the usage
    // text. A known mode with the wrong number of arguments ends there too.
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 4)
        return kob::RunGen(argv[2], argv[3]);
    if (mode == "text" && argc == 3)
        return kob::RunText(argv[2]);
    if (mode == "bin" && argc >= 4)
        return kob::RunBin(argc, argv);
    return kob::Usage();
}
