// The one way the reading side takes bytes from a file (the probe, the scan and the
// decoder): the next 200 bytes of the stream into an Ogg sync state.
#pragma once

#include <cstdint>

#include <ogg/ogg.h>

#include "format/stream_layout.h"
#include "reader/byte_stream.h"

namespace speexflt {

struct BlockRead {
  uint32_t count = 0;      // bytes handed to the sync state: 0 to kReadBlockSize
  bool gotBuffer = false;  // false when the sync state could not give a buffer (out of memory)

  // A short block (a failed read counts as 0 bytes) means the file holds no more data.
  bool AtEnd() const { return count < kReadBlockSize; }
};

// Asks the sync state for a 200-byte buffer, reads into it and announces the bytes read.
BlockRead ReadBlock(ByteStream& stream, ogg_sync_state* sync);

}  // namespace speexflt
