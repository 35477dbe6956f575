#include "music/playback.h"

#include <mikmod.h>

namespace kob {

void musicupdate() { MikMod_Update(); }

}  // namespace kob
