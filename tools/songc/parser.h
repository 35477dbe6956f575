// Reads a song source (see content/songs/README.md) into a Song.
#pragma once

#include <string>

#include "song.h"

namespace kob {

// Parses `text`, read from `file`. On failure returns false and sets `error` to
// "file:line: message" for the first problem found.
bool parse_song(const std::string& text, const std::string& file, Song& song, std::string& error);

// Checks one effect against what every player agrees on. Returns "" when it is
// fine, otherwise why not. `order_count` bounds the B (jump) target.
std::string check_effect(uint8_t command, uint8_t info, int order_count);

}  // namespace kob
