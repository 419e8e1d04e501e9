// The write path through the entry points, as a host drives it: any announced format and options
// word, then write calls of any sizes, then the close. Now and then the output is a full disk.
// The input's layout is in write_input.h.
#include <cstdint>
#include <string>

#include "host/entry_points.h"
#include "scratch_file.h"
#include "write_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput input;
  if (!ParseWriteInput(data, size, &input)) return 0;
  static const std::string scratch = ScratchPath("write") + ".spx";
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(input.fullDisk ? "/dev/full" : scratch.c_str(), input.rate,
                                     input.bits, input.channels, 0, &chunk, input.options);
  if (session == nullptr) return 0;
  for (const auto& block : input.blocks)
    WriteFilterOutput(session, block.data(), static_cast<LONG>(block.size()));
  CloseFilterOutput(session);
  return 0;
}
