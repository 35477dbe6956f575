// The music: the sound library's settings, its output, and the one song playing at a time.
#pragma once
#include <cstdint>

namespace kob {

// Player settings applied to every song after it loads (the library resets them on load).
extern uint8_t mp_extspd;   // 1: the extended speed effect is obeyed
extern uint8_t mp_panning;  // 1: panning effects are obeyed
extern uint8_t mp_volume;   // 0-100
extern uint8_t mp_loop;     // 1: a song starts again when it ends

// Output defaults, the S3M loader, the drivers (1 OpenAL, 2 SDL, 3 silent) and the tick
// callback. Run once, before the options are read.
void music_configure();

// The library's periodic update, handed to display/ as the music update of every loop pass
// and fade step. Does nothing while no song plays.
void output_update();

}  // namespace kob
