// The reader's records: everything the reading side knows about one open input file.
//
// Terms used by the reader files:
//   chain       one Speex logical stream of the file: a header packet, a comment packet, audio
//               packets. The chain table holds one ChainRecord per chain, in file order.
//   scan        the single pass over the whole file at open time that builds the chain table.
//   page index  a chain's PageMark entries: one per audio page whose last completed packet
//               carries a granule position above 0.
//   cumulative granule  a packet's granule position plus the end granule of the chains before
//               it, so that the granules of the whole file rise from chain to chain.
//   current chain  the chain being decoded; decoding moves it on at each chain boundary.
//
// Ownership: the reader owns its stream, its decoder context and the chain table with every
// header, comment list and page mark, as members; destroying it closes the file first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <speex/speex_header.h>

#include "reader/byte_stream.h"
#include "reader/comments.h"

namespace speexflt {

struct DecoderContext;  // decoder.h

// One indexed audio page. Written once by the scan.
struct PageMark {
  // The reader's bytePosition when the page came out of the sync layer: the file offset of the
  // 200-byte read that completed the page (a multiple of 200).
  int64_t bytePosition;
  // The page's cumulative granule.
  int64_t granule;
};

// One chain, made by the scan when the chain's header packet arrives.
struct ChainRecord {
  SpeexHeader header;         // scan: the chain's header packet, decoded
  CommentList comments;       // comment parsing: entry 0 the vendor text, then the user comments
  std::vector<PageMark> pages;  // scan: the page index in stream order
  int64_t compressedBytes = 0;  // scan: header and body bytes of the indexed pages
  // scan: where the chain's audio begins, in samples per channel from the chain's start, when
  // that is well after it (a capture that joined a stream midway): the first granule position of
  // an audio packet less what the audio packets up to it decode. 0 for audio that begins at or
  // about the start, as every encoder writes it and cuts with a negative pre-roll have it.
  int64_t audioStart = 0;
};

// The reading side of one open input file.
struct SpeexStreamReader {
  // Takes ownership of the stream (null: the reader stays not opened), creates the decoder
  // context and scans the whole file; opened tells whether all of that succeeded, and
  // errorText why not.
  explicit SpeexStreamReader(std::unique_ptr<ByteStream> stream);
  ~SpeexStreamReader();
  SpeexStreamReader(const SpeexStreamReader&) = delete;
  SpeexStreamReader& operator=(const SpeexStreamReader&) = delete;

  // Chain queries. A negative index means the current chain; an index at or past ChainCount()
  // gives 0 (null for ChainHeader). None of them changes the reader.
  int32_t CurrentChain() const { return currentChain; }
  int32_t ChainCount() const { return static_cast<int32_t>(chains.size()); }
  const SpeexHeader* ChainHeader(int32_t index) const;
  int32_t ChainRate(int32_t index) const;
  int32_t ChainChannels(int32_t index) const;
  // Cumulative granule of the chain's last index entry; 0 for an empty index.
  int64_t ChainEndGranule(int32_t index) const;
  // 0 for chain 0; else the end granule of the chain before (0 if its index is empty).
  int64_t ChainStartGranule(int32_t index) const;
  // Samples per channel: end granule - start granule, less the chain's audioStart when its
  // audio begins after its start and before its end granule.
  int64_t ChainSamples(int32_t index) const;
  // Samples * 1000 / rate, truncated; 0 when the rate is 0.
  int64_t ChainDurationMs(int32_t index) const;
  int64_t ChainBytes(int32_t index) const;
  int64_t TotalDurationMs() const;
  // Compressed bits per second over the whole file; 0.0 when the total duration is 0.
  double AverageBitrate() const;

  // Replaces errorText with the text, cut to fit.
  void SetErrorText(const char* text);

  // Declared in this order so that they go in the reverse one: the stream (closing the file),
  // then the decoder context, then the chain table.
  std::vector<ChainRecord> chains;          // scan: the chain table, in file order
  std::unique_ptr<DecoderContext> decoder;  // constructor: the decoding half
  std::unique_ptr<ByteStream> stream;       // constructor: the input file
  // Bytes read from the stream: by the scan (stamped into every PageMark, back to 0 when it
  // rewinds), then by the decoder.
  int64_t bytePosition = 0;
  int32_t currentChain = 0;  // decoder: the chain being decoded; ChainCount() or more once all are done
  bool opened = false;       // constructor: true once the scan has succeeded
  char errorText[512] = {};  // the most recent failure text (failure_texts.h)

 private:
  // Reads the stream from where it stands to its end and builds the chain table, then rewinds
  // the stream. false with errorText set.
  bool Scan();
  // The chain an index names (negative: the current chain), or null.
  const ChainRecord* ChainAt(int32_t index) const;
  int32_t Resolve(int32_t index) const { return index < 0 ? currentChain : index; }
};

}  // namespace speexflt
