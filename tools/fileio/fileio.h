// File reading and writing shared by the build-time tools.
#pragma once
#include <string>
#include <string_view>

namespace kob {

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& data);

// Writes a file under a temporary name and renames it into place, so a failed run never leaves
// a half-written file behind. On failure, error says why.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string& error);

}  // namespace kob
