// Turns an instrument recipe into sample data. Deterministic: the same recipe
// always gives the same bytes (noise comes from a seeded generator).
#pragma once

#include <string>

#include "song.h"

namespace kob {

// On failure returns false and sets `error` to a message (without file or line).
bool synthesise(const Recipe& recipe, Sample& sample, std::string& error);

}  // namespace kob
