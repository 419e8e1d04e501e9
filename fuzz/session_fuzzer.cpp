// The input session from a file: opening through the entry points (the scan), the size, the
// description and every frame, with request sizes that split frames and floats.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "module_input.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteScratchFile("session", data, size);
  if (path.empty()) return 0;

  ModuleInput input(path);
  if (!input) return 0;
  char text[128];
  FilterOptionsString(input.handle(), text);
  FilterGetFileSize(input.handle());
  FilterOptions(input.handle());
  // Sizes that leave parts of frames and floats waiting, then the host's usual chunk.
  const LONG sizes[] = {3, 1001, 16000};
  int call = 0;
  input.ReadAll([&] { return sizes[call < 2 ? call++ : 2]; }, [](const BYTE*, size_t) {});
  if (input.overran()) __builtin_trap();  // a read wrote past the count it reported
  FilterOptionsString(input.handle(), text);
  return 0;
}
