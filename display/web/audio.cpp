#include "display/web/audio.h"

#include <emscripten.h>

#include <cstring>

// The module the library plays: the library keeps it in this global of its own.
extern "C" MODULE* pf;

namespace kob {

// ================================================================ the page's audio

EM_JS(int, audio_available, (), {
    return Module.kobPage && Module.kobPage.audio && Module.kobPage.audio.available() ? 1 : 0;
});
EM_JS(int, audio_open, (int rate), { return Module.kobPage.audio.open(rate) ? 1 : 0; });
EM_JS(void, audio_close, (), { Module.kobPage.audio.close(); });
EM_JS(void, audio_start, (), { Module.kobPage.audio.start(); });
EM_JS(void, audio_stop, (), { Module.kobPage.audio.stop(); });
EM_JS(int, audio_queued, (), { return Module.kobPage.audio.queued(); });
EM_JS(void, audio_push, (const float* samples, int frames),
      { Module.kobPage.audio.push(HEAPF32.slice(samples >> 2, (samples >> 2) + frames * 2)); });
EM_JS(void, audio_song, (const char* title), { Module.kobPage.audio.song(UTF8ToString(title)); });

// ================================================================ mixing

constexpr int CHUNK_FRAMES = 4096;  // about 93 ms at 44100 Hz: fewer messages to the page
constexpr int QUEUED_MS = 300;      // what is kept queued, to ride over a slow frame

static uint8_t mixed[CHUNK_FRAMES * 4];  // up to 16-bit stereo
static float samples[CHUNK_FRAMES * 2];  // the page's: left, right, -1..1
static char reported_title[64];

static int bytes_per_frame()
{
    return (md_mode & DMODE_16BITS ? 2 : 1) * (md_mode & DMODE_STEREO ? 2 : 1);
}

// One sample of the mixer's output as -1..1: 16-bit signed, or 8-bit unsigned.
static float sample_at(int index)
{
    if (md_mode & DMODE_16BITS) {
        int16_t v;
        std::memcpy(&v, mixed + index * 2, 2);
        return float(v) / 32768.0f;
    }
    return (float(mixed[index]) - 128.0f) / 128.0f;
}

// Mono is heard on both sides.
static void to_samples(int frames)
{
    bool stereo = md_mode & DMODE_STEREO;
    for (int i = 0; i < frames; i++) {
        samples[i * 2] = sample_at(stereo ? i * 2 : i);
        samples[i * 2 + 1] = sample_at(stereo ? i * 2 + 1 : i);
    }
}

static void report_song()
{
    const char* title = pf && pf->songname ? pf->songname : "";
    if (std::strncmp(title, reported_title, sizeof reported_title - 1) == 0)
        return;
    std::strncpy(reported_title, title, sizeof reported_title - 1);
    audio_song(reported_title);
}

static void song_gone()
{
    reported_title[0] = 0;
    audio_song("");
}

// ================================================================ the driver

static BOOL web_is_present() { return audio_available(); }

static int web_init()
{
    if (!audio_available() || !audio_open(int(md_mixfreq))) {
        MikMod_errno = MMERR_OPENING_AUDIO;
        return 1;
    }
    return VC_Init();
}

static void web_exit()
{
    VC_Exit();
    song_gone();
    audio_close();
}

static int web_play_start()
{
    audio_start();
    return VC_PlayStart();
}

static void web_play_stop()
{
    VC_PlayStop();
    audio_stop();
    song_gone();
}

// Tops the page's queue up to QUEUED_MS in whole chunks.
static void web_update()
{
    report_song();
    int wanted = int(md_mixfreq) * QUEUED_MS / 1000 - audio_queued();
    for (; wanted >= CHUNK_FRAMES; wanted -= CHUNK_FRAMES) {
        VC_WriteBytes(reinterpret_cast<SBYTE*>(mixed), ULONG(CHUNK_FRAMES * bytes_per_frame()));
        to_samples(CHUNK_FRAMES);
        audio_push(samples, CHUNK_FRAMES);
    }
}

MDRIVER drv_web = {
    nullptr,
    "Web Audio",
    "Web Audio driver v1.0 (the page's AudioWorklet or ScriptProcessor)",
    255,
    255,
    "webaudio",
    nullptr,
    nullptr,
    web_is_present,
    VC_SampleLoad,
    VC_SampleUnload,
    VC_SampleSpace,
    VC_SampleLength,
    web_init,
    web_exit,
    nullptr,
    VC_SetNumVoices,
    web_play_start,
    web_play_stop,
    web_update,
    nullptr,
    VC_VoiceSetVolume,
    VC_VoiceGetVolume,
    VC_VoiceSetFrequency,
    VC_VoiceGetFrequency,
    VC_VoiceSetPanning,
    VC_VoiceGetPanning,
    VC_VoicePlay,
    VC_VoiceStop,
    VC_VoiceStopped,
    VC_VoiceGetPosition,
    VC_VoiceRealVolume,
};

}  // namespace kob
