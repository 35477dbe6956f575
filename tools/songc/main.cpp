// songc: compiles a song source into an S3M module.
//   songc SOURCE OUTPUT.s3m
// Errors go to standard error as "file:line: message" and the exit status is 1;
// the output is written under a temporary name and renamed, so a failed run
// never leaves a half-written module behind. An output named through a symbolic
// link is written where the link points; one that is no regular file (a device,
// a fifo, a folder) is refused.
#include <cstdio>
#include <string>
#include <vector>

#include "parser.h"
#include "s3m_writer.h"
#include "synth.h"
#include "tools/fileio/fileio.h"

namespace kob {
namespace {

bool synthesise_all(const Song& song, const std::string& file, std::vector<Sample>& samples,
                    std::string& error)
{
    samples.assign(song.instruments.empty() ? 0 : song.instruments.back().slot, Sample{});
    for (const Recipe& r : song.instruments) {
        std::string why;
        if (!synthesise(r, samples[r.slot - 1], why)) {
            error = file + ":" + std::to_string(r.line) + ": instrument " + std::to_string(r.slot) +
                    ": " + why;
            return false;
        }
    }
    return true;
}

int compile(const std::string& source, const std::string& output)
{
    std::string text, error;
    Song song;
    std::vector<Sample> samples;
    std::vector<uint8_t> bytes;
    bool ok = ReadFile(source, text);
    if (!ok)
        error = source + ": cannot read the song source";
    ok = ok && parse_song(text, source, song, error);
    ok = ok && synthesise_all(song, source, samples, error);
    if (ok && !write_s3m(song, samples, bytes, error))
        error = source + ": " + error;
    ok = ok &&
         WriteFileAtomic(
             output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
             error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace kob

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: songc SOURCE OUTPUT.s3m\n");
        return 2;
    }
    return kob::compile(argv[1], argv[2]);
}
