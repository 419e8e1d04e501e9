// Reader construction, decoding, and the chain queries.
#include "reader/stream_reader.h"

#include "reader/chain_scan.h"
#include "reader/checked_math.h"
#include "reader/frame_sources.h"

namespace speexflt {

// Members initialise in declaration order, which this relies on: stream_ is set before Scan reads
// it, and failure_ gets its kNone before Scan writes through the pointer. With failure_ declared
// after table_, its initialiser would wipe out the scan's verdict. decoding_ comes last, so it is
// destroyed before the stream it refers to.
SpeexStreamReader::SpeexStreamReader(std::unique_ptr<ByteStream> stream)
    : stream_(std::move(stream)), table_(Scan(stream_.get(), &failure_)) {
  if (failure_ == ReadFailure::kNone) decoding_ = std::make_unique<FrameCursor>(*stream_, std::make_unique<SpeexFrameDecoder>());
}

SpeexStreamReader::~SpeexStreamReader() = default;

// Static because it runs while table_ is still being initialised, so it works only on its
// arguments. On failure the table still comes back with whatever ScanChains put in it.
ChainTable SpeexStreamReader::Scan(ByteStream* stream, ReadFailure* failure) {
  ChainTable table;
  if (stream == nullptr) {
    *failure = ReadFailure::kNotSpeex;  // no data at all
    return table;
  }
  *failure = ScanChains(*stream, &table);
  // Decoding reads from the first byte; a stream that cannot go back there cannot be decoded.
  if (*failure == ReadFailure::kNone && stream->Seek(0) != 0) *failure = ReadFailure::kCannotRewind;
  return table;
}

ReadFailure SpeexStreamReader::failure() const {
  // Without a cursor the scan's verdict is final; with one, failure_ is kNone and only decoding
  // can fail.
  if (decoding_ == nullptr) return failure_;
  return decoding_->failure();
}

int SpeexStreamReader::DecodeNextFrame(float* out) {
  if (decoding_ == nullptr || out == nullptr) return -1;
  for (;;) {
    switch (decoding_->Next(out)) {
      case FrameCursor::Step::kFrame: return decoding_->frameFloats();
      // This leaves the switch, not the loop: a step that yields no frame must not return 0, which
      // callers read as the end.
      case FrameCursor::Step::kPacket: break;
      case FrameCursor::Step::kEnd: return 0;
      case FrameCursor::Step::kFailed: return -1;
    }
  }
}

int32_t SpeexStreamReader::CurrentChain() const noexcept {
  return decoding_ != nullptr ? decoding_->walk().CurrentChain() : 0;
}

const ChainRecord* SpeexStreamReader::ChainAt(int32_t index) const noexcept {
  // Resolving first lets the bounds check cover the current chain too, so an empty table gives
  // null.
  index = Resolve(index);
  if (index < 0 || index >= ChainCount()) return nullptr;
  return &table_.chains[static_cast<size_t>(index)];
}

const SpeexHeader* SpeexStreamReader::ChainHeader(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? &chain->header : nullptr;
}

int32_t SpeexStreamReader::ChainRate(int32_t index) const noexcept {
  const SpeexHeader* header = ChainHeader(index);
  return header != nullptr ? header->rate : 0;
}

int32_t SpeexStreamReader::ChainChannels(int32_t index) const noexcept {
  const SpeexHeader* header = ChainHeader(index);
  // The chain's own header value, which can differ from DeliveredChannels().
  return header != nullptr ? header->nb_channels : 0;
}

int64_t SpeexStreamReader::ChainEndGranule(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->endGranule : 0;
}

int64_t SpeexStreamReader::ChainStartGranule(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->startGranule : 0;
}

int64_t SpeexStreamReader::ChainSamples(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->samples : 0;
}

int64_t SpeexStreamReader::ChainDurationMs(int32_t index) const noexcept {
  index = Resolve(index);
  if (ChainAt(index) == nullptr) return 0;
  // For example, 80000 samples at 16000 Hz give 5000 ms.
  return ScaleByThousand(ChainSamples(index), ChainRate(index));
}

int64_t SpeexStreamReader::ChainBytes(int32_t index) const noexcept {
  const ChainRecord* chain = ChainAt(index);
  return chain != nullptr ? chain->compressedBytes : 0;
}

int64_t SpeexStreamReader::TotalDurationMs() const noexcept {
  int64_t total = 0;
  // Each chain is truncated before adding: two chains of 1.5 ms total 2, not 3.
  for (int32_t i = 0; i < ChainCount(); ++i) total = SaturatingAdd(total, ChainDurationMs(i));
  return total;
}

double SpeexStreamReader::AverageBitrate() const noexcept {
  const int64_t duration = TotalDurationMs();
  if (duration == 0) return 0.0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < ChainCount(); ++i) bytes = SaturatingAdd(bytes, ChainBytes(i));
  // For example, 5000 bytes over 2000 ms give 40000 / 2 = 20000 bits per second.
  return static_cast<double>(bytes) * 8.0 / (static_cast<double>(duration) * 0.001);
}

}  // namespace speexflt
