// What a song file must pass before the sound library's loader is handed it. A song is looked
// for first in the folder the issue is started from, so it is outside input: a file whose
// header claims samples far beyond its own size would have the loader allocate gigabytes and
// freeze the program while it does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kob {

// The largest song file read. Scream Tracker 3 itself could not save more than about 7.6 MB:
// 99 samples of at most 64000 bytes, 100 patterns of at most about 10 KB, and the header. The
// issue's own songs are under 250 KB, and the songs of the period mostly under 1 MB, so 8 MB
// loses no song ever made while a claimed length beyond it is turned away before anything is
// read.
constexpr int64_t SONG_SIZE_LIMIT = 8 << 20;

// False when a file of this size is too big to be a song, with the reason in the words shown
// after "mikmod error: " (kept to a line of the screen).
bool song_size_plausible(int64_t size, std::string& why);

// True when the file's bytes could be the song they claim to be. An S3M ("SCRM" at 0x2C) must
// hold its whole header, its order and pointer tables, every instrument header and pattern the
// pointers name and the data of every sample the loader would load; its samples may not claim
// more data between them than the file holds. A file that claims no S3M passes, for the loader
// to say it is none. Else false, with the reason in the words shown after "mikmod error: ".
bool song_plausible(const unsigned char* bytes, size_t size, std::string& why);

}  // namespace kob
