// OpenFilterInput, ReadFilterInput, CloseFilterInput, FilterGetFileSize, FilterOptions and
// FilterOptionsString.
#include "reader/input_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/entry_points.h"
#include "host/session_lock.h"
#include "reader/checked_math.h"
#include "reader/decoder.h"

namespace {

constexpr WORD kDeliveredBits = 32;  // the host gets the decoder's 32-bit floats as they are

static_assert(kMaxFrameFloats <= kSessionBufferFloats, "a frame fits the session buffers");

}  // namespace

HGLOBAL WINAPI OpenFilterInput(LPCSTR path, LONG* sampleRate, WORD* bitsPerSample, WORD* channels,
                               LONG /*ignored*/, LONG* chunkSize) {
  if (path == nullptr) return nullptr;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  ByteStream* stream = new (std::nothrow) FileByteStream(file);
  if (stream == nullptr) {
    CloseHandle(file);
    return nullptr;
  }
  HGLOBAL handle = AllocateSessionBlock<InputSession>();
  if (handle == nullptr) {
    delete stream;
    return nullptr;
  }
  SessionLock<InputSession> session(handle);
  if (!session) {
    delete stream;
    session.UnlockAndFree();
    return nullptr;
  }
  // From here the reader owns the stream; constructing it scans the whole file.
  session->reader = new (std::nothrow) SpeexStreamReader(stream);
  if (session->reader == nullptr) {
    delete stream;
    session.UnlockAndFree();
    return nullptr;
  }
  if (!session->reader->opened) {
    delete session->reader;  // closes the file; the reason in errorText goes with it
    session->reader = nullptr;
    session.UnlockAndFree();
    return nullptr;
  }

  session->options = PackOptions(-1, -1, -1, -1, -1);
  // Right after the scan the current chain is the first.
  if (sampleRate != nullptr) *sampleRate = session->reader->ChainRate(-1);
  if (bitsPerSample != nullptr) *bitsPerSample = kDeliveredBits;
  if (channels != nullptr) *channels = static_cast<WORD>(session->reader->ChainChannels(-1));
  if (chunkSize != nullptr) *chunkSize = kChunkSize;
  return handle;
}

DWORD WINAPI ReadFilterInput(HGLOBAL handle, BYTE* buffer, LONG bytes) {
  SessionLock<InputSession> session(handle);
  if (!session || session->reader == nullptr) return 0;
  if (bytes <= 0 || buffer == nullptr) return 0;
  InputSession& input = *session;
  auto* handOver = reinterpret_cast<BYTE*>(input.handOver);
  LONG delivered = 0;

  // What is left of the last frame comes first; only this can be waiting, since a frame that
  // does not fit is always the last thing a call delivers.
  if (input.handOverLength > 0) {
    const int32_t rest = std::min<int32_t>(input.handOverLength, bytes);
    std::memcpy(buffer, handOver + input.handOverOffset, static_cast<size_t>(rest));
    delivered = rest;
    input.handOverLength -= rest;
    input.handOverOffset = input.handOverLength == 0 ? 0 : input.handOverOffset + rest;
  }

  while (delivered < bytes) {
    const int floats = DecodeNextFrame(input.reader, input.decodeBuffer);
    if (floats <= 0 || floats > kMaxFrameFloats) break;  // decoding failed, or the audio ended
    const int32_t frameBytes = floats * static_cast<int32_t>(sizeof(float));
    const int32_t room = bytes - delivered;
    if (frameBytes <= room) {
      std::memcpy(buffer + delivered, input.decodeBuffer, static_cast<size_t>(frameBytes));
      delivered += frameBytes;
      continue;
    }
    // The frame does not fit: what does not goes to handOver for the next call.
    std::memcpy(input.handOver, input.decodeBuffer, static_cast<size_t>(frameBytes));
    std::memcpy(buffer + delivered, handOver, static_cast<size_t>(room));
    input.handOverOffset = room;
    input.handOverLength = frameBytes - room;
    delivered = bytes;
  }
  return static_cast<DWORD>(delivered);
}

void WINAPI CloseFilterInput(HGLOBAL handle) {
  SessionLock<InputSession> session(handle);
  if (!session) return;
  delete session->reader;  // closes the file, releases the decoder and the chain table
  session->reader = nullptr;
  session.UnlockAndFree();
}

DWORD WINAPI FilterGetFileSize(HGLOBAL handle) {
  SessionLock<InputSession> session(handle);
  if (!session || session->reader == nullptr) return 0;
  const SpeexStreamReader& reader = *session->reader;
  // Four bytes per sample per channel, chain by chain. Every chain reaches the host in the
  // channel count of the first (the one the open reported), so each is counted in that. Only
  // the low 32 bits are reported, so the sum is kept modulo 2^64: exact in those bits even for
  // granule positions whose products would not fit a signed 64-bit value.
  const uint64_t deliveredChannels = static_cast<uint64_t>(reader.ChainChannels(0));
  uint64_t size = 0;
  for (int32_t i = 0; i < reader.ChainCount(); ++i)
    size += deliveredChannels * static_cast<uint64_t>(reader.ChainSamples(i)) * (32 / 8);
  return static_cast<DWORD>(size);
}

DWORD WINAPI FilterOptions(HGLOBAL handle) {
  SessionLock<InputSession> session(handle);
  return session ? session->options : 0;
}

DWORD WINAPI FilterOptionsString(HGLOBAL handle, char* text) {
  if (handle == nullptr || text == nullptr) return 0;
  SessionLock<InputSession> session(handle);
  if (!session) return 0;
  const SpeexStreamReader* reader = session->reader;
  const SpeexHeader* header = reader != nullptr ? reader->ChainHeader(-1) : nullptr;
  if (header == nullptr) {
    // Past the last chain there is nothing to describe.
    text[0] = '\0';
    return session->options;
  }

  char version[sizeof header->speex_version + 1] = {};
  std::memcpy(version, header->speex_version, sizeof header->speex_version);  // up to its first zero
  const unsigned kbps = static_cast<uint32_t>(TruncateToInt32(reader->AverageBitrate() * 0.001 + 0.5));
  const char* mode = ModeName(header->mode);
  if (mode == nullptr) mode = "";
  if (reader->ChainCount() == 1)
    std::snprintf(text, kDescriptionSize, "Speex %s\nBitrate: %u kbps\nMode: %s", version, kbps, mode);
  else
    std::snprintf(text, kDescriptionSize, "Speex %s\nBitrate: %u kbps\nChains: %u\nMode: %s", version,
                  kbps, static_cast<unsigned>(reader->ChainCount()), mode);
  return session->options;
}
