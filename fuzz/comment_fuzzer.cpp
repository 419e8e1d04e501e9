// Comment packets of any content, parsed on their own.
#include <cstdint>

#include "reader/comments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<speexflt::CommentList> comments =
      speexflt::ParseComments(data, static_cast<long>(size));
  // Every text the parser returns lies inside the packet.
  if (comments) {
    size_t bytes = 0;
    for (const speexflt::CommentEntry& entry : *comments)
      bytes += entry.key.size() + (entry.value ? entry.value->size() : 0);
    if (bytes > size) __builtin_trap();
  }
  return 0;
}
