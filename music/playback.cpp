#include "music/playback.h"

#include <mikmod.h>

namespace kob {

uint8_t mp_extspd = 1;
uint8_t mp_panning = 1;
uint8_t mp_volume = 100;
uint8_t mp_loop = 0;

static MikMod_player_t library_tick;

// Runs inside the library's lock (and, with SDL, in its audio thread): only the chained tick,
// which also hands the song's tempo to the output.
static void tickhandler()
{
    if (library_tick)
        library_tick();
}

void music_configure()
{
    md_mixfreq = 44100;
    // The software mixer for music and effects, 16-bit stereo.
    md_mode = DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_16BITS | DMODE_STEREO;
    md_device = 0;
    MikMod_RegisterLoader(&load_s3m);
    MikMod_RegisterDriver(&drv_openal);
    MikMod_RegisterDriver(&drv_sdl);
    MikMod_RegisterDriver(&drv_nos);
    library_tick = MikMod_RegisterPlayer(tickhandler);
}

void output_update() { MikMod_Update(); }

}  // namespace kob
