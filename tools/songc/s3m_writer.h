// Lays a song and its samples out as a Scream Tracker 3 module, in the shape
// every player agrees on (see s3m-format.md, "safe profile").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song.h"

namespace kob {

// `samples[i]` is instrument slot i + 1; a sample without data is an empty slot.
// On failure returns false and sets `error`.
bool write_s3m(const Song& song, const std::vector<Sample>& samples, std::vector<uint8_t>& out,
               std::string& error);

}  // namespace kob
