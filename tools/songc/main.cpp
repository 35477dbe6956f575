// songc: compiles a song source into an S3M module.
//   songc SOURCE OUTPUT.s3m
// Errors go to standard error as "file:line: message" and the exit status is 1;
// the output is written under a temporary name and renamed, so a failed run
// never leaves a half-written module behind.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser.h"
#include "s3m_writer.h"
#include "synth.h"

namespace kob {
namespace {

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool synthesise_all(const Song& song, const std::string& file, std::vector<Sample>& samples,
                    std::string& error) {
  samples.assign(song.instruments.empty() ? 0 : song.instruments.back().slot, Sample{});
  for (const Recipe& r : song.instruments) {
    std::string why;
    if (!synthesise(r, samples[r.slot - 1], why)) {
      error = file + ":" + std::to_string(r.line) + ": instrument " + std::to_string(r.slot) + ": " + why;
      return false;
    }
  }
  return true;
}

bool write_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      error = path + ": cannot write " + temp;
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot rename " + temp;
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int compile(const std::string& source, const std::string& output) {
  std::string text, error;
  Song song;
  std::vector<Sample> samples;
  std::vector<uint8_t> bytes;
  bool ok = read_file(source, text);
  if (!ok) error = source + ": cannot read the song source";
  ok = ok && parse_song(text, source, song, error);
  ok = ok && synthesise_all(song, source, samples, error);
  if (ok && !write_s3m(song, samples, bytes, error)) error = source + ": " + error;
  ok = ok && write_atomically(output, bytes, error);
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kob

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songc SOURCE OUTPUT.s3m\n");
    return 2;
  }
  return kob::compile(argv[1], argv[2]);
}
