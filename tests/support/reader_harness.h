// Driving the reader directly in tests: a reader over a file on disk, as the input session
// builds it, and every frame the decoder gives. (Header only: it uses the module's code, which
// the unit tests link and the support library does not.)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader/byte_stream.h"
#include "reader/chain_scan.h"
#include "reader/stream_reader.h"

// A reader over the file, constructed (and so scanned) as the input session does it.
inline std::unique_ptr<speexflt::SpeexStreamReader> OpenReader(const std::string& path) {
  return std::make_unique<speexflt::SpeexStreamReader>(
      speexflt::FileByteStream::Open(path.c_str(), speexflt::FileByteStream::kSessionBufferBytes));
}

// Where a reader stands in its file: the position of the next byte it reads.
struct StreamWatch {
  int64_t position = 0;
};

// A file's stream that keeps a StreamWatch up to date, for tests of where decoding stands.
class WatchedStream final : public speexflt::ByteStream {
 public:
  WatchedStream(std::unique_ptr<speexflt::ByteStream> file, StreamWatch* watch) : file_(std::move(file)), watch_(watch) {}
  uint32_t Read(void* buffer, uint32_t count) override {
    const uint32_t got = file_->Read(buffer, count);
    watch_->position += got;
    return got;
  }
  int64_t Seek(int64_t position) override { return watch_->position = file_->Seek(position); }
  int64_t Tell() override { return file_->Tell(); }

 private:
  std::unique_ptr<speexflt::ByteStream> file_;
  StreamWatch* watch_;
};

inline std::unique_ptr<speexflt::SpeexStreamReader> OpenWatchedReader(const std::string& path, StreamWatch* watch) {
  return std::make_unique<speexflt::SpeexStreamReader>(std::make_unique<WatchedStream>(
      speexflt::FileByteStream::Open(path.c_str(), speexflt::FileByteStream::kSessionBufferBytes), watch));
}

// What the scan counted the reads to deliver, and the most each chain's last packet and the
// codec's delay let them deliver past its granule span: samples per channel, over every chain.
struct DeliveryCount {
  int64_t counted = 0;
  int64_t slack = 0;
};
inline DeliveryCount CountDelivery(const speexflt::SpeexStreamReader& reader) {
  DeliveryCount count;
  for (const speexflt::ChainRecord& chain : reader.chains()) {
    count.counted += chain.deliveredSamples;
    count.slack += speexflt::DeclarationSlack(chain.header);
  }
  return count;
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
    const int count = reader.DecodeNextFrame(frame);
    if (count <= 0) {
      decoded.last = count;
      break;
    }
    decoded.counts.push_back(count);
    decoded.samples.insert(decoded.samples.end(), frame, frame + count);
  }
  return decoded;
}
