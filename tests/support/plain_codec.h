// libspeex driven directly, frame by frame and apart from the module: the encoder loop that a
// save's audio packets must equal, and a decoder loop that renders packets as the module's
// reader does.
#pragma once

#include <cstdint>
#include <vector>

#include "test_support.h"

struct PlainSettings {
  int rate, channels, quality, complexity;
  bool vbr, vad, dtx;
};

// Encodes the interleaved 16-bit signal followed by `silence` sample frames of silence, in whole
// frames (the last one padded with silence), one packet per frame, with the requests the module
// sends for these settings.
std::vector<Bytes> PlainEncode(const PlainSettings& settings, const std::vector<int16_t>& signal,
                               int silence);

// Decodes one frame from each packet, enhancement on and in-band stereo for two channels, into
// interleaved samples on the 16-bit scale.
std::vector<float> PlainDecode(int rate, int channels, const std::vector<Bytes>& packets);
