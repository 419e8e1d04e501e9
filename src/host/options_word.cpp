#include "host/options_word.h"

namespace {

int Clamp(int value, int whenNegative, int maximum) {
  if (value < 0) return whenNegative;
  return value > maximum ? maximum : value;
}

}  // namespace

OptionsWord PackOptions(int quality, int complexity, int vbr, int vad, int dtx) {
  OptionsWord word = kOptionsValidBit;
  word |= static_cast<OptionsWord>(Clamp(dtx, 0, 1)) << 10;
  word |= static_cast<OptionsWord>(Clamp(vad, 0, 1)) << 9;
  word |= static_cast<OptionsWord>(Clamp(vbr, 0, 1)) << 8;
  word |= static_cast<OptionsWord>(Clamp(complexity, kDefaultComplexity, kMaxSetting)) << 4;
  word |= static_cast<OptionsWord>(Clamp(quality, kDefaultQuality, kMaxSetting));
  return word;
}

void UnpackOptions(OptionsWord word, int* quality, int* complexity, int* vbr, int* vad, int* dtx) {
  if ((word & kOptionsValidBit) == 0) {
    *quality = kDefaultQuality;
    *complexity = kDefaultComplexity;
    *vbr = *vad = *dtx = 0;
    return;
  }
  *quality = static_cast<int>(word & 0xF);
  *complexity = static_cast<int>((word >> 4) & 0xF);
  *vbr = static_cast<int>((word >> 8) & 1);
  *vad = static_cast<int>((word >> 9) & 1);
  *dtx = static_cast<int>((word >> 10) & 1);
}
