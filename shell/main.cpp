/*
 * Hands the arguments to kob::run and returns its result as exit status.
 */
#include "shell/run.h"

int main(int argc, char** argv) { return kob::run(argc, argv); }
