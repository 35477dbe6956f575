// The music: the sound library's settings, its output, and the one song playing at a time.
#pragma once
#include <cstdint>

namespace kob {

// Player settings applied to every song after it loads (the library resets them on load).
extern uint8_t mp_extspd;   // 1: the extended speed effect is obeyed
extern uint8_t mp_panning;  // 1: panning effects are obeyed
extern uint8_t mp_volume;   // 0-100
extern uint8_t mp_loop;     // 1: a song starts again when it ends

constexpr const char* SONG_1 = "fuxored.s3m";  // the default song
constexpr const char* SONG_2 = "kob-tech.s3m";

// Output defaults, the S3M loader, the drivers (1 SDL, 2 OpenAL, 3 silent; in a browser 1 Web
// Audio, 2 silent) and the tick callback. Run once, before the options are read.
void music_configure();

// Opens the output named by md_device (0: the first driver in list order that opens) and
// reports it, or the library's error, on standard output. False when nothing could be opened.
bool music_startup();

// Loads and starts a song by file name. A song that cannot be loaded ends the program through
// the way out with status 255, its message shown once the screen is given back.
void songstart(const char* name);
void songswitch(const char* name);  // stops and frees the current song, then starts this one
void stopoutput();                  // silence; the song stays loaded
void musicshutdown();               // stops, frees and closes; safe to call again

// The library's periodic update, handed to display/ as the music update of every loop pass
// and fade step. Does nothing while no song plays. The silent driver is given an update only
// when the audio it mixed last has been used up on the console's clock, so a song on it plays
// at its real speed.
void output_update();

// When the output needs its next update, on the console's clock; -1 when it needs none. SDL
// mixes in its own thread and needs none; the silent driver needs one when the audio it mixed
// is used up; OpenAL while its queue still holds enough to ride over a slow pass of the loops.
int64_t output_due();

// Times the silent driver found the audio it mixed used up long before its update (the song
// then goes on from the moment, not in a burst): the underruns of the silent output.
int silent_catch_ups();

// The song playing, for the tests: its file name ("" for none), and whether output runs.
const char* current_song();
bool output_running();
int song_position();  // the order being played, -1 without a song

}  // namespace kob
