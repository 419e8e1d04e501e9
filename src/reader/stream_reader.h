// The reading side of one open input file: the whole-file scan that builds the chain table, the
// queries over it, and the decoding of every frame of every chain.
//
// Constructing a reader scans the file once from end to end (chain_scan.h), which leaves the
// chain table as it stays, then rewinds the stream. Decoding then reads the file again from its
// first byte through its own frame cursor (frame_cursor.h) over libspeex's decoder, one frame per
// call: every cursor lives in the reader, so each call resumes where the previous one stopped.
//
// Ownership: the reader owns its stream, its decoding state and the chain table with every
// header, comment list and page mark; destroying it closes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <speex/speex_header.h>

#include "format/stream_layout.h"
#include "reader/byte_stream.h"
#include "reader/frame_cursor.h"
#include "reader/read_failure.h"
#include "reader/reader_records.h"

namespace speexflt {

class SpeexStreamReader {
 public:
  // Takes ownership of the stream and scans it whole; opened() tells whether it is a file the
  // reader takes, failure() why not. Throws std::bad_alloc when memory runs out.
  explicit SpeexStreamReader(std::unique_ptr<ByteStream> stream);
  ~SpeexStreamReader();
  SpeexStreamReader(const SpeexStreamReader&) = delete;
  SpeexStreamReader& operator=(const SpeexStreamReader&) = delete;

  bool opened() const { return decoding_ != nullptr; }
  // Why the scan refused the file, or why decoding last returned -1; kNone otherwise.
  ReadFailure failure() const;

  // Decodes the next frame into out (room for kMaxFrameFloats floats): returns the number of
  // floats written (frame size x output channels, interleaved left/right for two channels), 0
  // when the file holds no further frame, or -1 when a chain's decoder cannot be set up. The
  // output channels are the first chain's. Throws std::bad_alloc when memory runs out; decoding
  // may go on after it.
  int DecodeNextFrame(float* out);

  // Chain queries. A negative index means the current chain; an index at or past ChainCount()
  // gives 0 (null for ChainHeader). None of them changes the reader.
  int32_t CurrentChain() const noexcept;
  int32_t ChainCount() const noexcept { return static_cast<int32_t>(table_.chains.size()); }
  const SpeexHeader* ChainHeader(int32_t index) const noexcept;
  int32_t ChainRate(int32_t index) const noexcept;
  int32_t ChainChannels(int32_t index) const noexcept;
  // Cumulative granule of the chain's last index entry; its start granule for an empty index.
  int64_t ChainEndGranule(int32_t index) const noexcept;
  // 0 for chain 0; else the end granule of the chain before.
  int64_t ChainStartGranule(int32_t index) const noexcept;
  // Samples per channel the chain declares: its granule span where that agrees with what its
  // frames deliver, else what they deliver (chain_scan.h).
  int64_t ChainSamples(int32_t index) const noexcept;
  // Samples * 1000 / rate, truncated; 0 when the rate is 0.
  int64_t ChainDurationMs(int32_t index) const noexcept;
  int64_t ChainBytes(int32_t index) const noexcept;
  int64_t TotalDurationMs() const noexcept;
  // Compressed bits per second over the whole file; 0.0 when the total duration is 0.
  double AverageBitrate() const noexcept;
  // The channels of every delivered sample (the first chain set up's), 0 when none is.
  int32_t DeliveredChannels() const noexcept { return table_.deliveredChannels; }
  // The chain table, in file order.
  const std::vector<ChainRecord>& chains() const { return table_.chains; }

 private:
  // The scan, and the rewind that decoding starts from: the table, with failure_ set when the
  // file is not one the reader takes (or cannot be read again from its start).
  static ChainTable Scan(ByteStream* stream, ReadFailure* failure);

  // The chain an index names (negative: the current chain), or null.
  const ChainRecord* ChainAt(int32_t index) const noexcept;
  int32_t Resolve(int32_t index) const noexcept { return index < 0 ? CurrentChain() : index; }

  std::unique_ptr<ByteStream> stream_;  // the input file
  ReadFailure failure_ = ReadFailure::kNone;
  const ChainTable table_;
  std::unique_ptr<FrameCursor> decoding_;  // over stream_, once the scan has rewound it; none
                                           // for a file the reader does not take
};

}  // namespace speexflt
