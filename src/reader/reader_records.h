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
// header, comment list and page mark; its destructor releases them in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <speex/speex_header.h>

#include "reader/byte_stream.h"

struct CommentEntry;    // comments.h
struct DecoderContext;  // decoder.h

// One indexed audio page. Written once by the scan.
struct PageMark {
  // The reader's bytePosition when the page came out of the sync layer: the file offset of the
  // 200-byte read that completed the page (a multiple of 200).
  int64_t bytePosition;
  // The page's cumulative granule.
  int64_t granule;
};

// One chain. Made zero-filled by the scan when the chain's first packet arrives; complete (and
// counted in chainCount) only once its header has been read.
struct ChainRecord {
  SpeexHeader* header;      // scan: libspeex's record of the chain's header packet; never null in a counted chain
  CommentEntry** comments;  // comment parsing: entry 0 the vendor text, then the user comments; null when none
  PageMark** pages;         // scan: the page index in stream order; allocated when the record is made
  int32_t commentCount;     // comment parsing: entries in comments
  int32_t pageCount;        // scan: entries in pages
  int64_t compressedBytes;  // scan: header and body bytes of the indexed pages
};

// The reading side of one open input file.
struct SpeexStreamReader {
  // Takes ownership of the stream (null: the reader stays not opened), creates the decoder
  // context and scans the whole file; opened tells whether all of that succeeded.
  explicit SpeexStreamReader(ByteStream* stream);
  // Destroys the stream (closing the file), the decoder context and the chain table.
  ~SpeexStreamReader();
  SpeexStreamReader(const SpeexStreamReader&) = delete;
  SpeexStreamReader& operator=(const SpeexStreamReader&) = delete;

  // Reads the stream from where it stands to its end and builds the chain table, then rewinds
  // the stream. Run once, by the constructor. Returns 0, or -1 with errorText set.
  int Scan();

  // Chain queries. A negative index means the current chain; an index at or past chainCount
  // gives 0 (null for ChainHeader). None of them changes the reader.
  int32_t CurrentChain() const { return currentChain; }
  int32_t ChainCount() const { return chainCount; }
  SpeexHeader* ChainHeader(int32_t index) const;
  int32_t ChainRate(int32_t index) const;
  int32_t ChainChannels(int32_t index) const;
  // Entries in the chain's page index: 0 for a chain without granule positions.
  int32_t ChainPageCount(int32_t index) const;
  // Cumulative granule of the chain's last index entry; 0 for an empty index.
  int64_t ChainEndGranule(int32_t index) const;
  // 0 for chain 0; else the end granule of the chain before (0 if its index is empty).
  int64_t ChainStartGranule(int32_t index) const;
  // Samples per channel: end granule - start granule.
  int64_t ChainSamples(int32_t index) const;
  // Samples * 1000 / rate, truncated; 0 when the rate is 0.
  int64_t ChainDurationMs(int32_t index) const;
  int64_t ChainBytes(int32_t index) const;
  int64_t TotalDurationMs() const;
  // Compressed bits per second over the whole file; 0.0 when the total duration is 0.
  double AverageBitrate() const;

  // Replaces errorText with the text, cut to fit.
  void SetErrorText(const char* text);

  ByteStream* stream = nullptr;    // owned; set by the constructor
  ChainRecord** chains = nullptr;  // scan: the chain table, chainCount complete records
  int32_t chainCount = 0;          // scan
  // Bytes read from the stream: by the scan (stamped into every PageMark, back to 0 when it
  // rewinds), then by the decoder.
  int64_t bytePosition = 0;
  int32_t currentChain = 0;              // decoder: the chain being decoded; chainCount or more once all are done
  DecoderContext* decoder = nullptr;     // owned; CreateDecoderContext / DestroyDecoderContext
  bool opened = false;                   // constructor: true once the scan has succeeded
  char errorText[512] = {};              // the most recent failure text (failure_texts.h)

 private:
  // The chain an index names (negative: the current chain), or null.
  const ChainRecord* ChainAt(int32_t index) const;
  int32_t Resolve(int32_t index) const { return index < 0 ? currentChain : index; }
};

// Resizes a table of pointers to hold slots entries, computing the size without overflow. The
// table is left as it was when that is impossible or memory runs out.
template <typename Entry>
bool ResizeTable(Entry*** table, size_t slots) {
  if (slots == 0 || slots > SIZE_MAX / sizeof(Entry*)) return false;
  void* resized = std::realloc(*table, slots * sizeof(Entry*));
  if (resized == nullptr) return false;
  *table = static_cast<Entry**>(resized);
  return true;
}

// Makes room for one more entry after count entries: the chain table and the page indexes
// grow one entry at a time, as entries arrive. Counts are signed 32-bit and stop growing there.
template <typename Entry>
bool GrowTableByOne(Entry*** table, int32_t count) {
  if (count < 0 || count == INT32_MAX) return false;
  return ResizeTable(table, static_cast<size_t>(count) + 1);
}
