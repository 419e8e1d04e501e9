// The format probe over any file: one 200-byte read, the first page, the header check.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "host/entry_points.h"

namespace {

// One scratch file per fuzzing process; the probe takes a path.
const std::string& ScratchPath() {
  static const std::string path = "/tmp/speexflt-probe-fuzz-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  FilterUnderstandsFormat(ScratchPath().c_str());
  return 0;
}
