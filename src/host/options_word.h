// The encoder options word that the host stores: the only place that knows its bit layout.
//   bits 0-3 quality, 4-7 complexity, 8 VBR, 9 VAD, 10 DTX, 31 valid; 11-30 always 0.
// A word without the valid bit stands for "no settings" and reads as the defaults.
#pragma once

#include <cstdint>

#include "writer/encoder_settings.h"

typedef uint32_t OptionsWord;

namespace speexflt {

constexpr OptionsWord kOptionsValidBit = 0x80000000u;

// The word for the settings. A negative quality or complexity stands for its default; values
// above kMaxSetting are held to it.
constexpr OptionsWord PackOptions(const EncoderSettings& settings) {
  constexpr EncoderSettings defaults;
  auto field = [](int value, int whenNegative) {
    return static_cast<OptionsWord>(value < 0 ? whenNegative : value > kMaxSetting ? kMaxSetting : value);
  };
  return kOptionsValidBit | static_cast<OptionsWord>(settings.dtx) << 10 |
         static_cast<OptionsWord>(settings.vad) << 9 | static_cast<OptionsWord>(settings.vbr) << 8 |
         field(settings.complexity, defaults.complexity) << 4 | field(settings.quality, defaults.quality);
}

// The word of the default settings: 0x80000038.
constexpr OptionsWord kDefaultOptionsWord = PackOptions(EncoderSettings{});

// With the valid bit set the fields come back as stored (quality and complexity may read
// 11..15); without it, the defaults.
EncoderSettings UnpackOptions(OptionsWord word);

}  // namespace speexflt
