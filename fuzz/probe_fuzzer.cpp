// The format probe over any file: one 200-byte read, the first page, the header check.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/entry_points.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteScratchFile("probe", data, size);
  if (path.empty()) return 0;
  FilterUnderstandsFormat(path.c_str());
  return 0;
}
