// The sample formats the module saves: OpenFilterOutput accepts exactly these, and
// GetSuggestedSampleType steers the host towards them.
#pragma once

#include <cstdint>

constexpr int32_t kMinSampleRate = 6000;   // Hz
constexpr int32_t kMaxSampleRate = 48000;  // Hz
constexpr int kMaxChannels = 2;            // mono or stereo

// Host sample widths in bits: 8 (unsigned), 16 and 24 (signed integers), 32 (float).
inline bool IsSavedWidth(int bitsPerSample) {
  return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}
