// The palette toolkit and the fades. The palette on screen at start is kept, 64 brightness
// levels of it are computed once, and a fade plays those levels back one per frame.
#pragma once
#include <cstdint>

namespace kob {

extern uint8_t R, G, B;  // the current colour, components 0-63

extern uint8_t* pal1;  // start palette: 256 entries of red, green, blue
extern double* plus;   // start palette as fractions: component / 64.0
extern uint8_t* npal;  // fade table: 64 levels x 256 entries x 3, level-major (entries 0-63 filled)

constexpr int FADE_LEVELS = 64;
constexpr int FADED_ENTRIES = 64;  // the entries the sixteen text colours show

// The music gets one update in every fade step; the program hands the function in at start.
void set_music_update(void (*update)());
void music_update();

// When the music needs its next update, on the console's clock, -1 when it needs none (its
// output mixes by itself, or nothing plays): a loop waiting for a key wakes for it. The
// program hands it in with the update.
void set_music_due(int64_t (*due)());
int64_t music_due();

void WaitRetrace();
void PalSet(uint8_t r, uint8_t g, uint8_t b);
void PalGet(uint8_t index);
void PalRet(uint8_t* r, uint8_t* g, uint8_t* b);
void PalPut(uint8_t index);
void PalInc();
void PalDec();

void init();     // reads the start palette, builds plus and the fade table
void fadein();   // levels 0 up to 63
void fadeout();  // levels 63 down to 1
int rnd(double x);
void fixpal();    // start palette back on all 256 entries
void blankpal();  // black on all 256 entries
void shutdown();  // releases the three stores

}  // namespace kob
