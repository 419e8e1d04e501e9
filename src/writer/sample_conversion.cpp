#include "writer/sample_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace speexflt {

void ConvertSamplesToFloat(float* destination, const unsigned char* source, int count,
                           int bitsPerSample) {
  switch (bitsPerSample) {
    case 8:
      for (int i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i] * 256 - 32768);
      break;
    case 16:
      for (int i = 0; i < count; ++i, source += 2)
        destination[i] = static_cast<float>(static_cast<int16_t>(source[0] | source[1] << 8));
      break;
    case 24:
      for (int i = 0; i < count; ++i, source += 3) {
        // Placed in the top three bytes of a 32-bit word the sample is sign-extended for free;
        // that word is the integer x 256, so dividing by 65536 gives the integer / 256 exactly.
        const uint32_t bits = static_cast<uint32_t>(source[0]) << 8 |
                              static_cast<uint32_t>(source[1]) << 16 |
                              static_cast<uint32_t>(source[2]) << 24;
        destination[i] = static_cast<float>(static_cast<int32_t>(bits)) / 65536.0f;
      }
      break;
    case 32:
      if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(float));
      // One NaN or infinity would poison the encoder's state for the rest of the save.
      for (int i = 0; i < count; ++i) {
        const float sample = destination[i];
        if (std::fabs(sample) <= kMaxFloatSample) continue;  // false for NaN too
        destination[i] = std::isnan(sample) ? 0.0f : std::copysign(kFullScale, sample);
      }
      break;
    default:
      break;
  }
}

}  // namespace speexflt
