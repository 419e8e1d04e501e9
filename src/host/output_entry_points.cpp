// Saving: OpenFilterOutput, WriteFilterOutput and CloseFilterOutput, over the output session
// (writer/output_session.h).
#include "host/entry_points.h"
#include "host/options_word.h"
#include "host/session_block.h"
#include "format/stream_layout.h"
#include "writer/output_session.h"
#include "writer/sample_formats.h"

using namespace speexflt;

HGLOBAL WINAPI OpenFilterOutput(LPCSTR path, LONG sampleRate, DWORD bitsPerSample, DWORD channels,
                                LONG /*dataBytes*/, LONG* chunkSize, DWORD options) noexcept {
  // Width and channel count travel in 32-bit arguments, of which only the low 16 bits count.
  const int bits = static_cast<int>(bitsPerSample & 0xFFFF);
  const int channelCount = static_cast<int>(channels & 0xFFFF);
  if (path == nullptr || !IsWritableFormat(sampleRate, bits, channelCount)) return nullptr;
  HGLOBAL handle = OpenSession<OutputSession>([&](OutputSession& session) {
    return session.Open(path, sampleRate, bits, channelCount, UnpackOptions(options));
  });
  if (handle != nullptr && chunkSize != nullptr) *chunkSize = kChunkSize;
  return handle;
}

DWORD WINAPI WriteFilterOutput(HGLOBAL handle, const BYTE* samples, LONG bytes) noexcept {
  SessionLock<OutputSession> session(handle);
  if (!session) return 0;
  return Guarded<DWORD>(0, [&] { return static_cast<DWORD>(session->Write(samples, bytes)); });
}

void WINAPI CloseFilterOutput(HGLOBAL handle) noexcept {
  // The end of the stream goes out first; the session's destructor then releases the encoder,
  // the bit packer, the Ogg stream and the file.
  CloseSession<OutputSession>(handle, [](OutputSession& session) { session.Finish(); });
}
