// A plain libspeex encode, written apart from the module: libspeex driven directly, frame by
// frame, with the requests the module sends for its settings (complexity, rate, then quality or
// VBR quality, VBR or VAD, DTX), stereo through speex_encode_stereo, one frame per packet and the
// last frame padded with silence. The module's audio packets must equal these byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "test_support.h"

struct PlainSettings {
  int rate, channels, quality, complexity;
  bool vbr, vad, dtx;
};
inline void PrintTo(const PlainSettings& c, std::ostream* out) {
  *out << c.rate << " Hz, " << c.channels << " ch, q" << c.quality << " c" << c.complexity
       << (c.vbr ? " vbr" : "") << (c.vad ? " vad" : "") << (c.dtx ? " dtx" : "");
}

// The audio packets for interleaved samples on the 16-bit scale.
std::vector<Bytes> PlainEncodeLoop(const PlainSettings& settings, const std::vector<float>& samples);
inline std::vector<Bytes> PlainEncodeLoop(const PlainSettings& settings, const std::vector<int16_t>& signal) {
  return PlainEncodeLoop(settings, std::vector<float>(signal.begin(), signal.end()));
}
