// The VGA text-mode font: 256 glyphs of 8x16 in code page 437 order, one byte a scanline,
// bit 7 the leftmost dot. Generated at build time by tools/vgafont from the Px437 IBM VGA8
// font of Debian's fonts-pc (licence: FONT-LICENSE.txt beside this file).
#pragma once
#include <cstdint>

namespace kob {

extern const uint8_t VGA_FONT[256][16];

}  // namespace kob
