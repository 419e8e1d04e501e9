// The sample formats the module saves: a save opens for exactly these, and
// GetSuggestedSampleType steers the host towards them.
#pragma once

#include <cstdint>

namespace speexflt {

constexpr int32_t kMinSampleRate = 6000;   // Hz
constexpr int32_t kMaxSampleRate = 48000;  // Hz
constexpr int kMaxChannels = 2;            // mono or stereo
// The upper rates of the two lower modes, inclusive (ModeForRate): narrowband up to 12500 Hz,
// wideband up to 25000 Hz, ultra-wideband above.
constexpr int32_t kNarrowbandTopRate = 12500;
constexpr int32_t kWidebandTopRate = 25000;

// Host sample widths in bits: 8 (unsigned), 16 and 24 (signed integers), 32 (float).
constexpr bool IsSavedWidth(int bitsPerSample) {
  return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

// Only formats the frame loop and the conversion can handle: a channel count of 0 would make
// frames of 0 bytes that never advance, and widths other than these four convert nothing.
constexpr bool IsWritableFormat(int32_t sampleRate, int bitsPerSample, int channelCount) {
  return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate && IsSavedWidth(bitsPerSample) &&
         channelCount >= 1 && channelCount <= kMaxChannels;
}

}  // namespace speexflt
