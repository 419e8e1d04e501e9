// Opening a file: OpenFilterInput, ReadFilterInput, CloseFilterInput, FilterGetFileSize,
// FilterOptions and FilterOptionsString, over the input session (reader/input_session.h).
#include "host/entry_points.h"
#include "host/options_word.h"
#include "host/session_block.h"
#include "reader/input_session.h"

using namespace speexflt;

HGLOBAL WINAPI OpenFilterInput(LPCSTR path, LONG* sampleRate, WORD* bitsPerSample, WORD* channels,
                               LONG /*ignored*/, LONG* chunkSize) noexcept {
  if (path == nullptr) return nullptr;
  return OpenSession<InputSession>([&](InputSession& session) {
    if (!session.Open(path)) return false;
    // Every open file answers with the default word, whatever it was saved with.
    session.options = kDefaultOptionsWord;
    if (sampleRate != nullptr) *sampleRate = session.SampleRate();
    if (bitsPerSample != nullptr) *bitsPerSample = kDeliveredBits;
    if (channels != nullptr) *channels = static_cast<WORD>(session.Channels());
    if (chunkSize != nullptr) *chunkSize = kChunkSize;
    return true;
  });
}

DWORD WINAPI ReadFilterInput(HGLOBAL handle, BYTE* buffer, LONG bytes) noexcept {
  SessionLock<InputSession> session(handle);
  if (!session) return 0;
  return Guarded<DWORD>(0, [&] { return session->Read(buffer, bytes); });
}

void WINAPI CloseFilterInput(HGLOBAL handle) noexcept {
  // The session's destructor closes the file and releases the decoder and the chain table.
  CloseSession<InputSession>(handle, [](InputSession&) {});
}

DWORD WINAPI FilterGetFileSize(HGLOBAL handle) noexcept {
  SessionLock<InputSession> session(handle);
  static_assert(noexcept(session->DecodedSize()), "the size only walks the chain table");
  return session ? session->DecodedSize() : 0;
}

DWORD WINAPI FilterOptions(HGLOBAL handle) noexcept {
  SessionLock<InputSession> session(handle);
  return session ? session->options : 0;
}

DWORD WINAPI FilterOptionsString(HGLOBAL handle, char* text) noexcept {
  if (handle == nullptr || text == nullptr) return 0;
  SessionLock<InputSession> session(handle);
  if (!session) return 0;
  static_assert(noexcept(session->Describe(text)), "the description is formatted into the host's buffer");
  session->Describe(text);
  return session->options;
}
