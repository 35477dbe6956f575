// mmrender: plays a module through libmikmod's software mixer, the way kob003
// does (44100 Hz, 16-bit stereo, starting over at the end), from the start
// until a few seconds past the point where it loops, and reports on it.
//   mmrender SONG.s3m [OUT.wav [CHANNEL]]
// With CHANNEL (0 is the first) only that channel plays, so one part can be
// measured on its own.
// Prints "channels=N patterns=N orders=N seconds=S" from the loader and the
// player (S: time until the song starts over), and with OUT.wav writes the
// render and adds its levels: peak and RMS (0-1 of full scale), the mean of
// each channel (its DC offset, same scale), the number of clipped samples and
// the longest stretch quieter than -60 dBFS in seconds.
#include <mikmod.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kob {
namespace {

constexpr int kRate = 44100;
constexpr double kMaxSeconds = 600;  // a song that never loops is a fault too
constexpr size_t kAfterLoop = 3;     // seconds rendered past the loop point

void report_error()
{
    std::fprintf(stderr, "mmrender: libmikmod: %s\n", MikMod_strerror(MikMod_errno));
}

struct Render {
    std::vector<int16_t> pcm;  // the whole song, then kAfterLoop seconds of its restart
    size_t loop_at = 0;        // where the song started again, in frames
};

// Plays until the song has started over and run on for a little, so the
// render also covers the seam where the player loops it.
Render play_past_loop(MODULE* song, int solo)
{
    song->wrap = 1;  // start over at the end, as kob003 plays it
    song->loop = 0;  // a backward jump would end the song, as in the other players
    Player_Start(song);
    // One channel at a time: libmikmod 3.3.11 ignores MUTE_EXCLUSIVE.
    for (int channel = 0; solo >= 0 && channel < song->numchn; ++channel)
        if (channel != solo)
            Player_Mute(static_cast<SLONG>(channel));
    Render r;
    std::vector<int16_t> chunk(1024);  // 512 frames, about 12 ms
    int last_order = 0;
    size_t limit = static_cast<size_t>(kMaxSeconds * kRate) * 2;
    while (Player_Active() && r.pcm.size() < limit) {
        VC_WriteBytes(reinterpret_cast<SBYTE*>(chunk.data()), chunk.size() * sizeof(int16_t));
        r.pcm.insert(r.pcm.end(), chunk.begin(), chunk.end());
        int order = Player_GetOrder();
        if (r.loop_at == 0 && order < last_order)
            r.loop_at = r.pcm.size() / 2;
        last_order = order;
        if (r.loop_at && r.pcm.size() / 2 >= r.loop_at + kAfterLoop * kRate)
            break;
    }
    Player_Stop();
    return r;
}

void put(std::FILE* f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc((v >> (8 * i)) & 0xFF, f);
}

bool write_wav(const char* path, const std::vector<int16_t>& pcm)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::fputs("RIFF", f);
    put(f, 36 + bytes, 4);
    std::fputs("WAVEfmt ", f);
    put(f, 16, 4);
    put(f, 1, 2);
    put(f, 2, 2);
    put(f, kRate, 4);
    put(f, kRate * 4, 4);
    put(f, 4, 2);
    put(f, 16, 2);
    std::fputs("data", f);
    put(f, bytes, 4);
    for (int16_t s : pcm)
        put(f, static_cast<uint16_t>(s), 2);
    return std::fclose(f) == 0;
}

void print_levels(const std::vector<int16_t>& pcm)
{
    double peak = 0, sum = 0, mean[2] = {0, 0};
    long clipped = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        int16_t s = pcm[i];
        double v = std::fabs(s / 32768.0);
        peak = std::max(peak, v);
        sum += v * v;
        mean[i % 2] += s / 32768.0;
        clipped += (s >= 32767 || s <= -32768);
    }
    double frames = std::max<double>(1, pcm.size() / 2);
    // Longest run of quiet 50 ms windows.
    const size_t window = kRate / 20 * 2;
    int run = 0, longest = 0;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        double e = 0;
        for (size_t i = at; i < at + window; ++i)
            e += (pcm[i] / 32768.0) * (pcm[i] / 32768.0);
        run = std::sqrt(e / window) < 0.001 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    double rms = pcm.empty() ? 0 : std::sqrt(sum / pcm.size());
    std::printf("peak=%.4f rms=%.4f dc_left=%.5f dc_right=%.5f clipped=%ld longest_quiet=%.2f\n",
                peak, rms, mean[0] / frames, mean[1] / frames, clipped, longest * 0.05);
}

int run(const char* song_path, const char* wav_path, int solo)
{
    MikMod_RegisterDriver(&drv_nos);
    MikMod_RegisterLoader(&load_s3m);
    md_device = 1;
    md_mixfreq = kRate;
    md_mode = DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_16BITS | DMODE_STEREO;
    if (MikMod_Init("") != 0) {
        report_error();
        return 1;
    }
    MODULE* song = Player_Load(song_path, 64, 0);
    if (!song) {
        report_error();
        MikMod_Exit();
        return 1;
    }
    int channels = song->numchn, patterns = song->numpat, orders = song->numpos;
    if (solo >= channels) {
        std::fprintf(stderr, "mmrender: the song has no channel %d\n", solo);
        Player_Free(song);
        MikMod_Exit();
        return 1;
    }
    Render r = play_past_loop(song, solo);
    Player_Free(song);
    MikMod_Exit();
    if (r.loop_at == 0) {
        std::fprintf(stderr, "mmrender: the song never started over\n");
        return 1;
    }
    std::printf("channels=%d patterns=%d orders=%d seconds=%.2f\n", channels, patterns, orders,
                static_cast<double>(r.loop_at) / kRate);
    if (!wav_path)
        return 0;
    if (!write_wav(wav_path, r.pcm)) {
        std::fprintf(stderr, "mmrender: cannot write %s\n", wav_path);
        return 1;
    }
    print_levels(r.pcm);
    return 0;
}

}  // namespace
}  // namespace kob

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: mmrender SONG.s3m [OUT.wav [CHANNEL]]\n");
        return 2;
    }
    int solo = argc == 4 ? std::atoi(argv[3]) : -1;
    return kob::run(argv[1], argc >= 3 ? argv[2] : nullptr, solo);
}
