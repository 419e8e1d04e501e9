// Fixtures for the saving tests: host sample bytes of every width, WAV files of every width the
// driver reads, and a whole save through the module's entry points.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ogg_inspect.h"
#include "plain_codec.h"
#include "test_support.h"

// Normalised correlation of `got` against `want` over `count` values: 1 for the same shape.
template <typename Want, typename Got>
double Correlation(const Want* want, const Got* got, size_t count) {
  double cross = 0, wantEnergy = 0, gotEnergy = 0;
  for (size_t i = 0; i < count; ++i) {
    cross += static_cast<double>(want[i]) * got[i];
    wantEnergy += static_cast<double>(want[i]) * want[i];
    gotEnergy += static_cast<double>(got[i]) * got[i];
  }
  return cross / std::sqrt(wantEnergy * gotEnergy + 1e-9);
}

// Host bytes of `width` bits (8, 16, 24, 32) carrying a 16-bit signal: 8-bit unsigned keeps its
// top byte, 24-bit adds a varying low byte, 32-bit floats add a varying fraction, so that every
// width has detail the others lack.
Bytes HostSamples(const std::vector<int16_t>& signal, int width);

// Writes host bytes as a WAV of that width: PCM 8 (unsigned), 16, 24, or 32-bit float (the
// host's 16-bit scale divided by 32768).
void WriteHostWav(const std::string& path, int rate, int channels, int width, const Bytes& host);

struct SaveSettings {
  int rate = 8000;
  int width = 16;
  int channels = 1;
  uint32_t options = 0x80000038u;  // the default word
  int callBytes = 16000;           // bytes per WriteFilterOutput call
};

// Opens, writes `host` in calls of settings.callBytes (at least one call, even for no bytes),
// closes. Returns "" on success, else what went wrong: the open refused, or a call did not take
// all its bytes.
std::string SaveThroughModule(const std::string& path, const SaveSettings& settings, const Bytes& host);

// The audio packets (one frame each) of a save of that many sample frames: the input padded
// with silence until its last sample has come through the codec's delay; none for no samples.
int64_t SavedFrames(int rate, int64_t sampleFrames);

// Where a save's pages break what the decoders that trim by granules rely on, as text ("" when
// nothing does): every audio page between the first and the last advances its granule by
// exactly the frames completed on it, and the packets whose granule is capped at the samples
// given (frame k's is (k + 1) x frame less the encoder's lookahead) are those of the last page.
std::string PagingFault(const OggFileInfo& file, int rate, int64_t sampleFrames);

// What a process holds that a session might leak: live global memory blocks and open file
// descriptors. Take one before and one after, and compare.
struct ResourceCensus {
  size_t blocks = 0;
  int descriptors = 0;
  bool operator==(const ResourceCensus& other) const {
    return blocks == other.blocks && descriptors == other.descriptors;
  }
};
ResourceCensus TakeCensus();
inline std::ostream& operator<<(std::ostream& out, const ResourceCensus& census) {
  return out << census.blocks << " blocks, " << census.descriptors << " descriptors";
}
