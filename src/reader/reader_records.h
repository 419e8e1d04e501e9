// The reader's records: what the chain table holds for each chain of an open input file.
//
// Terms used by the reader files:
//   chain       one Speex logical stream of the file: a header packet, a comment packet, audio
//               packets. The chain table holds one ChainRecord per chain, in file order.
//   scan        the single pass over the whole file at open time that builds the chain table.
//   page index  a chain's PageMark entries: one per audio page whose last completed packet
//               carries a granule position above 0.
//   cumulative granule  a packet's granule position plus the end granule of the chains before
//               it, so that the granules of the whole file rise from chain to chain.
//   delivered   what decoding gives the host: every frame the frame cursor takes (frame_cursor.h).
//   declared    what FilterGetFileSize reports: each chain's granule span, where that agrees
//               with what the chain delivers, otherwise what it delivers (ChainRecord::samples).
//   current chain  the chain being decoded; decoding moves it on at each chain boundary.
#pragma once

#include <cstdint>
#include <vector>

#include <speex/speex_header.h>

#include "reader/comments.h"

namespace speexflt {

// One indexed audio page: its cumulative granule. Written once by the scan.
struct PageMark {
  int64_t granule;
};

// One chain, made by the scan when the chain's header packet arrives.
struct ChainRecord {
  SpeexHeader header;           // the chain's header packet, decoded
  CommentList comments;         // entry 0 the vendor text, then the user comments
  std::vector<PageMark> pages;  // the page index in stream order
  // Cumulative granules: where the chain starts (the end of the chain before) and ends (its last
  // index entry, or its start when it has none).
  int64_t startGranule = 0;
  int64_t endGranule = 0;
  // Samples per channel that the chain declares (see "declared" above).
  int64_t samples = 0;
  // Counts.
  int64_t compressedBytes = 0;   // header and body bytes of the indexed pages
  int64_t audioPackets = 0;      // packets numbered 2 and up
  int64_t deliveredSamples = 0;  // samples per channel of the frames that decoding delivers of it
};

// The scan's result, which nothing changes afterwards.
struct ChainTable {
  std::vector<ChainRecord> chains;  // in file order
  // The channels every chain is delivered in: the first chain whose decoder is set up; 0 when
  // none is.
  int32_t deliveredChannels = 0;
};

}  // namespace speexflt
