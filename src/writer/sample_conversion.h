// Host samples to the encoder's floats (full scale +-32768), one frame at a time.
#pragma once

#include "format/stream_layout.h"

namespace speexflt {

// The largest float sample that reaches the encoder as it is: 512 times full scale, far above
// any sound recording's overs, and far below where one sample begins to throw the codec's
// state off for good (from about 1e9 in wideband; from about 1e25 every mode decodes the rest
// of the save louder than the input, its sums of squares nearing the float range).
constexpr float kMaxFloatSample = 16777216.0f;  // 2^24

// Converts `count` host samples of `bitsPerSample` bits from `source` into `destination`,
// keeping their interleaved order. Every result is exact in a float:
//   8 bits   unsigned, silence at 128      byte x 256 - 32768
//   16 bits  signed little-endian          the integer
//   24 bits  signed little-endian          the integer / 256
//   32 bits  a float on the 16-bit scale   copied bit for bit, but for what would harm the
//                                          encoder: NaN becomes 0, and an infinity or a value
//                                          beyond kMaxFloatSample full scale of its sign
// Any other width, or a count of 0 or less, converts nothing.
void ConvertSamplesToFloat(float* destination, const unsigned char* source, int count,
                           int bitsPerSample);

}  // namespace speexflt
