// The scan: one pass over the whole file at open time, through the frame cursor that decoding
// takes, with a count of frames in place of the decoder. It registers a chain at every
// beginning-of-stream packet, parses each chain's comment packet, indexes its audio pages, and
// counts the frames the reads will deliver of it, so that each chain declares its granule span
// where that agrees with them and what they deliver where it does not.
#pragma once

#include <cstdint>

#include <speex/speex_header.h>

#include "reader/byte_stream.h"
#include "reader/read_failure.h"
#include "reader/reader_records.h"

namespace speexflt {

// Samples per channel of a chain that the reads may deliver past its granule span on top of its
// last packet's frames: the codec's delay (encoder lookahead and decoder delay, under a frame in
// every mode) and the padding of the last frame. A span that falls short of what the reads
// deliver by more than the last packet and these frames, or passes it, is no measure of them.
constexpr int32_t kCodecDelayFrames = 2;

// The most samples per channel that a chain of this header may deliver past the granule span it
// declares: its last packet (the header's frames per packet, as far as every packet delivers
// them) and the codec's delay, in the chain's frames.
int64_t DeclarationSlack(const SpeexHeader& header);

// Reads the stream from where it stands to its end and builds the table: kNone, or why the file
// is not one the reader takes (then the table is left as it was). Throws std::bad_alloc when
// memory runs out.
ReadFailure ScanChains(ByteStream& stream, ChainTable* table);

}  // namespace speexflt
