// Host samples to the encoder's floats (full scale +-32768), one frame at a time.
#pragma once

namespace speexflt {

// Converts `count` host samples of `bitsPerSample` bits from `source` into `destination`,
// keeping their interleaved order. Every result is exact in a float:
//   8 bits   unsigned, silence at 128      byte x 256 - 32768
//   16 bits  signed little-endian          the integer
//   24 bits  signed little-endian          the integer / 256
//   32 bits  a float on the 16-bit scale   copied bit for bit
// Any other width, or a count of 0 or less, converts nothing.
void ConvertSamplesToFloat(float* destination, const unsigned char* source, int count,
                           int bitsPerSample);

}  // namespace speexflt
