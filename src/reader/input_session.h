// The input session: what the host holds while it reads a file. It owns the file's reader and
// the frame last decoded; it opens and scans the file, hands the decoded floats over in whatever
// portions the host asks for, and answers the size and description questions from the chain
// table. The host's entry points (host/) construct it into its session block.
#pragma once

#include <cstdint>
#include <memory>

#include "format/stream_layout.h"
#include "reader/stream_reader.h"

namespace speexflt {

// The description text, its terminating zero included, is never longer than this; the host's
// buffer must hold it.
constexpr int kDescriptionSize = 108;
// The host gets the decoder's 32-bit floats as they are.
constexpr int kDeliveredBits = 32;

class InputSession {
 public:
  // Opens the file and scans it. false when it cannot be opened or is not an Ogg Speex file
  // that the reader takes; the session then holds nothing. Throws std::bad_alloc when memory
  // runs out (the file is closed).
  bool Open(const char* path);

  // The first chain's rate and channel count: those of the whole delivery.
  int32_t SampleRate() const noexcept { return reader_->ChainRate(0); }
  int32_t Channels() const noexcept { return reader_->ChainChannels(0); }

  // Fills the buffer from its start with the next decoded bytes; returns how many. Fewer than
  // asked for (possibly none) when decoding fails, memory runs out or the audio ends.
  uint32_t Read(uint8_t* buffer, int32_t bytes);
  // The size in bytes of all decoded samples, modulo 2^32.
  uint32_t DecodedSize() const noexcept;
  // Writes the description of the chain being decoded (at most kDescriptionSize bytes with
  // its zero); an empty text past the last chain.
  void Describe(char* text) const noexcept;

  uint32_t options = 0;  // the options word the host gets back for the open file

 private:
  std::unique_ptr<SpeexStreamReader> reader_;
  float handOver_[kMaxFrameFloats];  // the frame last decoded, until all of it is delivered
  int32_t handOverOffset_ = 0;       // bytes: where the undelivered part of handOver_ begins
  int32_t handOverLength_ = 0;       // bytes of handOver_ not yet delivered; 0 when none
};

}  // namespace speexflt
