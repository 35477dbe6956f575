// The sound output of the browser edition: a libmikmod driver that hands the library's
// software mixer's output to the page, which plays it through Web Audio (an AudioWorklet, or a
// ScriptProcessor where the page cannot have a worklet). It mixes in the loops' updates, on
// the main thread, as the OpenAL driver does, keeping about a quarter of a second queued so a
// slow frame is ridden over. It reports the playing song's title to the page.
#pragma once
#include <mikmod.h>

namespace kob {

extern MDRIVER drv_web;

}  // namespace kob
