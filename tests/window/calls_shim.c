/* Loaded into the program by LD_PRELOAD in the window tests: notes, in order, the calls that
 * shut the music down and close the window, in the file named by KOB_CALL_LOG, then makes
 * them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static void note(const char* name)
{
    const char* path = getenv("KOB_CALL_LOG");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (f) {
        fprintf(f, "%s\n", name);
        fclose(f);
    }
}

#define PASS_ON(name, param_type)                                  \
    void name(param_type arg)                                     \
    {                                                             \
        void (*real)(param_type) = (void (*)(param_type))dlsym(RTLD_NEXT, #name); \
        note(#name);                                              \
        real(arg);                                                \
    }

PASS_ON(Player_Free, void*)
PASS_ON(SDL_DestroyWindow, void*)

void MikMod_Exit(void)
{
    void (*real)(void) = (void (*)(void))dlsym(RTLD_NEXT, "MikMod_Exit");
    note("MikMod_Exit");
    real();
}
