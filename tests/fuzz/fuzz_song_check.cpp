// Arbitrary bytes as a song file, as they are and marked as an S3M: the check reads only inside
// them and gives a reason whenever it turns a file away.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/songcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so a read past its end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    std::string why;
    bool plausible = kob::song_plausible(bytes.data(), bytes.size(), why);
    if (!plausible && why.empty())
        std::abort();
    // Marked as an S3M, the same bytes get the S3M checks too.
    if (bytes.size() >= 0x30) {
        std::memcpy(bytes.data() + 0x2C, "SCRM", 4);
        why.clear();
        if (!kob::song_plausible(bytes.data(), bytes.size(), why) && why.empty())
            std::abort();
    }
    return 0;
}
