// libspeex driven directly, frame by frame and apart from the module: the encoder loop that a
// save's audio packets must equal, and a decoder loop that renders packets as the module's
// reader does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

struct SpeexMode;

// libspeex's mode and frame size (samples per channel) for a rate, by the module's mode rule.
const SpeexMode* SpeexModeForRate(int rate);
int FrameSamplesForRate(int rate);
// How much later a sample leaves libspeex's decoder than it entered the encoder, for a rate's
// mode, as libspeex reports it (samples per channel): the encoder's lookahead plus the
// decoder's. And each share alone.
int CodecDelayForRate(int rate);
int EncoderLookaheadForRate(int rate);
int DecoderDelayForRate(int rate);

// The version text libspeex puts into new headers: Debian's 1.2.1 library says "1.2.1".
std::string LibspeexVersion();

struct PlainSettings {
  int rate, channels, quality, complexity;
  bool vbr, vad, dtx;
};

// Encodes the interleaved signal (on the 16-bit scale) followed by `silence` sample frames of
// silence, in whole frames (the last one padded with silence), one packet per frame, with the
// requests the module sends for these settings. In stereo, the frames that hold samples of the
// signal carry its in-band stereo information, those of the silence after it none.
std::vector<Bytes> PlainEncode(const PlainSettings& settings, const std::vector<float>& signal,
                               int silence);
inline std::vector<Bytes> PlainEncode(const PlainSettings& settings, const std::vector<int16_t>& signal,
                                      int silence) {
  return PlainEncode(settings, std::vector<float>(signal.begin(), signal.end()), silence);
}

// Decodes one frame from each packet, enhancement on and in-band stereo for two channels, into
// interleaved samples on the 16-bit scale.
std::vector<float> PlainDecode(int rate, int channels, const std::vector<Bytes>& packets);
