// The input session from a file: opening through the entry points (the scan), the size, the
// the description and every frame, with request sizes that split frames and floats.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "support/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteScratchFile("session", data, size);
  if (path.empty()) return 0;

  LONG rate = 0, chunk = 0;
  WORD bits = 0, channels = 0;
  HGLOBAL handle = OpenFilterInput(path.c_str(), &rate, &bits, &channels, 0, &chunk);
  if (handle == nullptr) return 0;
  char text[128];
  FilterOptionsString(handle, text);
  FilterGetFileSize(handle);
  FilterOptions(handle);
  std::vector<BYTE> buffer(16000);
  // Sizes that leave parts of frames and floats waiting, then the host's usual chunk.
  const LONG sizes[] = {3, 1001, 16000};
  for (int call = 0;; ++call) {
    const LONG request = sizes[call < 2 ? call : 2];
    if (ReadFilterInput(handle, buffer.data(), request) < static_cast<DWORD>(request)) break;
  }
  FilterOptionsString(handle, text);
  CloseFilterInput(handle);
  return 0;
}
