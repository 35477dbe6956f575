// The music menu: pick one of the two songs, or turn the sound off.
#pragma once

namespace kob {

// Shows the MUSIC screen until Escape: "1" and "2" start their song from the beginning, "3"
// stops the output. The screen never changes while it is shown. The caller redraws its own.
void musicmenu();

}  // namespace kob
