// The encoder options word that the host stores: the only place that knows its bit layout.
//   bits 0-3 quality, 4-7 complexity, 8 VBR, 9 VAD, 10 DTX, 31 valid; 11-30 always 0.
// A word without the valid bit stands for "no settings" and reads as the defaults.
#pragma once

#include <cstdint>

typedef uint32_t OptionsWord;

// Quality and complexity each run from 0 to kMaxSetting as packed and chosen in the dialog.
constexpr int kMaxSetting = 10;
constexpr int kDefaultQuality = 8;
constexpr int kDefaultComplexity = 3;
constexpr OptionsWord kOptionsValidBit = 0x80000000u;
constexpr OptionsWord kDefaultOptionsWord = 0x80000038u;

// Negative quality/complexity select their defaults and negative switches mean off; values are
// clamped to 0..10 and 0..1. PackOptions(-1, -1, -1, -1, -1) is the default word.
OptionsWord PackOptions(int quality, int complexity, int vbr, int vad, int dtx);

// With the valid bit set the fields come back as stored (quality/complexity may read 11..15);
// without it every output gets its default.
void UnpackOptions(OptionsWord word, int* quality, int* complexity, int* vbr, int* vad, int* dtx);
