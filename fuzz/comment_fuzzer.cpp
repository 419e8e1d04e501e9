// Comment packets of any content, parsed into a chain and released again.
#include <cstdint>
#include <cstdlib>

#include "reader/comments.h"
#include "reader/reader_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SpeexStreamReader reader(nullptr);
  if (!GrowTableByOne(&reader.chains, 0)) return 0;
  reader.chains[0] = static_cast<ChainRecord*>(std::calloc(1, sizeof(ChainRecord)));
  if (reader.chains[0] == nullptr) return 0;
  reader.chainCount = 1;
  if (ParseCommentPacket(&reader, data, static_cast<long>(size)) != 0) FreeChainComments(&reader, 0);
  return 0;  // the reader's destructor releases the chain and whatever it holds
}
