// FilterUnderstandsFormat: does the file begin with an Ogg Speex stream?
#include "host/entry_points.h"
#include "host/session_block.h"
#include "reader/byte_stream.h"
#include "reader/probe.h"

using namespace speexflt;

DWORD WINAPI FilterUnderstandsFormat(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FileByteStream stream(file);  // closes the file when the probe returns
  return Guarded<DWORD>(0, [&] { return BeginsWithSpeexStream(stream) ? 1u : 0u; });
}
