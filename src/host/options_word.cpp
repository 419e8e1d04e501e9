/*
 * Unpacks a stored options word into encoder settings and pins the packed default at compile time.
 */
#include "host/options_word.h"

namespace speexflt {

static_assert(kDefaultOptionsWord == 0x80000038u, "the host has always stored this default");

EncoderSettings UnpackOptions(OptionsWord word) {
  // A word of 0 therefore gives the defaults, not quality 0 and complexity 0.
  if ((word & kOptionsValidBit) == 0) return EncoderSettings{};
  EncoderSettings settings;
  // For example, 0x80000038 gives quality 8, complexity 3 and all three flags off.
  settings.quality = static_cast<int>(word & 0xF);
  settings.complexity = static_cast<int>((word >> 4) & 0xF);
  settings.vbr = (word >> 8) & 1;
  settings.vad = (word >> 9) & 1;
  settings.dtx = (word >> 10) & 1;
  return settings;
}

}  // namespace speexflt
