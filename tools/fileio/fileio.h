// File reading and writing shared by the build-time tools and the export.
#pragma once
#include <string>
#include <string_view>

namespace kob {

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& data);

// Writes a file under a temporary name in the same folder and renames it into place, so a
// failed or interrupted run never leaves a half-written file behind and the file that was
// there stays whole until the new one is complete. A symbolic link is followed: the file it
// points to is replaced and the link stays. An output that exists and is not a regular file
// (a device, a fifo, a directory) is refused. On failure error names the file and the reason,
// and the temporary file is gone.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string& error);

// Removes the temporary file a WriteFileAtomic in progress is writing, if there is one. Safe in
// a signal handler: the way a tool killed mid-write leaves no temporary file behind.
void RemoveUnfinishedTemp();

}  // namespace kob
