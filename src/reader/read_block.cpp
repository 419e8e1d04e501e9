#include "reader/read_block.h"

namespace speexflt {

BlockRead ReadBlock(ByteStream& stream, ogg_sync_state* sync) {
  BlockRead block;
  char* buffer = ogg_sync_buffer(sync, kReadBlockSize);
  if (buffer == nullptr) return block;
  block.gotBuffer = true;
  block.count = stream.Read(buffer, kReadBlockSize);  // 0 at the end of the file or on failure
  if (block.count > kReadBlockSize) block.count = 0;  // more than was asked for: not trusted
  ogg_sync_wrote(sync, static_cast<long>(block.count));
  return block;
}

}  // namespace speexflt
