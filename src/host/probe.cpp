// FilterUnderstandsFormat: does the file begin with an Ogg Speex stream?
#include "host/entry_points.h"
#include "host/session_block.h"
#include "reader/byte_stream.h"
#include "reader/probe.h"

using namespace speexflt;

DWORD WINAPI FilterUnderstandsFormat(LPCSTR path) noexcept {
  if (path == nullptr || path[0] == '\0') return 0;
  return Guarded<DWORD>(0, [&] {
    // Unbuffered: the probe costs one read of 200 bytes, whatever the file's size.
    const std::unique_ptr<FileByteStream> stream = FileByteStream::Open(path, 0);
    return stream != nullptr && BeginsWithSpeexStream(*stream) ? 1u : 0u;
  });
}
