#include "display/palette.h"

#include <cstdlib>

#include "display/console.h"
#include "display/leave.h"
#include "display/printed.h"

namespace kob {

uint8_t R, G, B;

// Obtained before main runs, zero-filled, so a fade played before init shows black.
uint8_t* pal1 = static_cast<uint8_t*>(std::calloc(768, 1));
double* plus = static_cast<double*>(std::calloc(768, sizeof(double)));
uint8_t* npal = static_cast<uint8_t*>(std::calloc(FADE_LEVELS * 768, 1));

static void no_music() {}
static void (*music_update_fn)() = no_music;

void set_music_update(void (*update)()) { music_update_fn = update ? update : no_music; }
void music_update() { music_update_fn(); }

static int64_t no_music_due() { return -1; }
static int64_t (*music_due_fn)() = no_music_due;

void set_music_due(int64_t (*due)()) { music_due_fn = due ? due : no_music_due; }
int64_t music_due() { return music_due_fn(); }

// Returns as a retrace begins, never in the middle of one. The console's own wait sleeps
// until then rather than spinning on the retrace status.
void WaitRetrace() { waitretrace(); }

void PalSet(uint8_t r, uint8_t g, uint8_t b)
{
    R = r < 64 ? r : 0;
    G = g < 64 ? g : 0;
    B = b < 64 ? b : 0;
}

void PalGet(uint8_t index) { palread(index, &R, &G, &B); }

void PalRet(uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = R;
    *g = G;
    *b = B;
}

void PalPut(uint8_t index) { palwrite(index, R, G, B); }

static uint8_t step_up(uint8_t v) { return v < 63 ? uint8_t(v + 1) : 63; }
static uint8_t step_down(uint8_t v) { return v > 0 ? uint8_t(v - 1) : 0; }

void PalInc()
{
    R = step_up(R);
    G = step_up(G);
    B = step_up(B);
}

void PalDec()
{
    R = step_down(R);
    G = step_down(G);
    B = step_down(B);
}

int rnd(double x) { return int(x + 0.5); }

void init()
{
    // Standard error is caught while the screen is taken, so the message waits for the
    // normal screen, and the way out gives the terminal back first.
    if (!pal1 || !plus || !npal) {
        say_later("kob003: out of memory for the palette\n");
        console_leave(1);
    }
    for (int entry = 0; entry < 256; entry++) {
        PalGet(uint8_t(entry));
        PalRet(&pal1[entry * 3], &pal1[entry * 3 + 1], &pal1[entry * 3 + 2]);
    }
    for (int i = 0; i < 768; i++)
        plus[i] = pal1[i] / 64.0;
    for (int level = 0; level < FADE_LEVELS; level++)
        for (int i = 0; i < FADED_ENTRIES * 3; i++)
            npal[level * 768 + i] = uint8_t(rnd(level * plus[i]));
}

static void fade_step(int level)
{
    WaitRetrace();
    music_update();
    const uint8_t* colours = &npal[level * 768];
    for (int entry = 0; entry < FADED_ENTRIES; entry++) {
        PalSet(colours[entry * 3], colours[entry * 3 + 1], colours[entry * 3 + 2]);
        PalPut(uint8_t(entry));
    }
}

void fadein()
{
    for (int level = 0; level < FADE_LEVELS; level++)
        fade_step(level);
}

void fadeout()
{
    for (int level = FADE_LEVELS - 1; level >= 1; level--)
        fade_step(level);
}

void fixpal()
{
    for (int entry = 0; entry < 256; entry++) {
        PalSet(pal1[entry * 3], pal1[entry * 3 + 1], pal1[entry * 3 + 2]);
        PalPut(uint8_t(entry));
    }
}

void blankpal()
{
    PalSet(0, 0, 0);
    for (int entry = 0; entry < 256; entry++)
        PalPut(uint8_t(entry));
}

void shutdown()
{
    std::free(pal1);
    std::free(plus);
    std::free(npal);
    pal1 = npal = nullptr;
    plus = nullptr;
}

}  // namespace kob
