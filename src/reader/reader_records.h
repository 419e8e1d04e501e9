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
  int64_t compressedBytes = 0;  // header and body bytes of the indexed pages
  // Where the chain's audio begins, in samples per channel from the chain's start, when that is
  // well after it (a capture that joined a stream midway): the first granule position of an
  // audio packet less what the audio packets up to it decode. 0 for audio that begins at or
  // about the start, as every encoder writes it and cuts with a negative pre-roll have it.
  int64_t audioStart = 0;
};

}  // namespace speexflt
