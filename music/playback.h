// The music: the sound library's periodic update, given to every loop and fade step.
#pragma once

namespace kob {

// Keeps the sound output fed; does nothing while no song plays.
void musicupdate();

}  // namespace kob
