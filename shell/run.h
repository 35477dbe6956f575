// The program's run, from the banner to giving the screen back.
#pragma once

namespace kob {

int run(int argc, char** argv);

}  // namespace kob
