// Driving the reader directly in tests: a reader over a file on disk, as the input session
// builds it, and every frame the decoder gives. (Header only: it uses the module's code, which
// the unit tests link and the support library does not.)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader/byte_stream.h"
#include "reader/decoder.h"
#include "reader/reader_records.h"

// A reader over the file, constructed (and so scanned) as the input session does it.
inline std::unique_ptr<speexflt::SpeexStreamReader> OpenReader(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return std::make_unique<speexflt::SpeexStreamReader>(std::make_unique<speexflt::FileByteStream>(file));
}

struct DecodedFrames {
  std::vector<int> counts;     // floats per call, in order
  std::vector<float> samples;  // all of them
  int last = 0;                // the result that ended decoding: 0 or -1
};

// Calls DecodeNextFrame until it returns 0 or -1, or maxFrames frames have come.
inline DecodedFrames DecodeAll(speexflt::SpeexStreamReader& reader, size_t maxFrames = 1000000) {
  DecodedFrames decoded;
  float frame[speexflt::kMaxFrameFloats];
  while (decoded.counts.size() < maxFrames) {
    const int count = speexflt::DecodeNextFrame(reader, frame);
    if (count <= 0) {
      decoded.last = count;
      break;
    }
    decoded.counts.push_back(count);
    decoded.samples.insert(decoded.samples.end(), frame, frame + count);
  }
  return decoded;
}
