/*
 * Gives the crash hook a do-nothing default, callable before console_use.
 */
#include "display/model/backend.h"

namespace kob {

static void nothing_after_crash() {}

void (*after_crash_restore)() = nothing_after_crash;

}  // namespace kob
