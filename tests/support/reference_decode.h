// A plain libspeex decode of an Ogg Speex file, written apart from the module: the file read in
// 4 KiB blocks, libogg, one decoder per chain. It follows the module's rules, so the two must
// agree sample for sample: every chain in file order (a chain begins at every header, also one
// inside the running stream, and ends at its end-of-stream packet), packets numbered within
// their chain with a lost page counted as one, the packets after a lost page decoded,
// enhancement on, the header's frames per packet up to the first frame libspeex cannot decode,
// output channels and stereo state from the first chain, no trimming.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ReferenceAudio {
  std::vector<float> samples;  // interleaved, on the 16-bit scale
  int channels = 0;            // of the first chain
  int rate = 0;                // of the first chain
  int chains = 0;
};

// Decodes the file; each decoded frame also goes to onFrame when given (samples, count).
ReferenceAudio ReferenceDecode(const std::string& path,
                               const std::function<void(const float*, size_t)>& onFrame = nullptr,
                               bool keepSamples = true);
