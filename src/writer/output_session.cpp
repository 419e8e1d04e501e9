// OpenFilterOutput: checks the host's sample format and prepares everything a session needs.
// Nothing reaches the file here; the first write call starts the stream.
#include "writer/output_session.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "host/options_word.h"
#include "host/sample_formats.h"
#include "host/session_lock.h"

namespace {

// Upper rates of the two lower modes (inclusive).
constexpr int32_t kNarrowbandTopRate = 12500;
constexpr int32_t kWidebandTopRate = 25000;

// Only formats the frame loop and the conversion can handle: a channel count of 0 would make
// frames of 0 bytes that never advance, and widths other than these four convert nothing.
bool IsWritableFormat(int32_t sampleRate, int bitsPerSample, int channelCount) {
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) return false;
  return IsSavedWidth(bitsPerSample) && channelCount >= 1 && channelCount <= kMaxChannels;
}

// murmur3's finaliser: a bijection of 32-bit values that spreads every input bit over the output.
uint32_t Mix32(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  value *= 0xC2B2AE35u;
  value ^= value >> 16;
  return value;
}

// A serial number for each save: a counter from a start drawn once per process from the clock
// and the process id, mixed. Within a process the serials differ for 2^32 saves, since the mix is
// a bijection; across processes they differ unless two start within the same clock tick with
// the same id. The C runtime's generator is never touched: the host may be using it.
int32_t NextSerialNumber() {
  static const uint32_t start = [] {
    const uint64_t ticks = static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const uint64_t calendar = static_cast<uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
    const uint32_t process = GetCurrentProcessId();
    return Mix32(static_cast<uint32_t>(ticks ^ (ticks >> 32))) ^
           Mix32(static_cast<uint32_t>(calendar ^ (calendar >> 32)) + 0x9E3779B9u) ^ Mix32(process);
  }();
  static std::atomic<uint32_t> saves{0};
  return static_cast<int32_t>(Mix32(start + saves.fetch_add(1, std::memory_order_relaxed)));
}

// Ends an open that failed after the block was allocated.
HGLOBAL Abandon(SessionLock<OutputSession>& session) {
  ReleaseOutputSession(&*session);
  session.UnlockAndFree();
  return nullptr;
}

}  // namespace

int ModeForRate(int32_t sampleRate) {
  if (sampleRate <= kNarrowbandTopRate) return kModeNarrowband;
  if (sampleRate <= kWidebandTopRate) return kModeWideband;
  return kModeUltraWideband;
}

void ReleaseOutputSession(OutputSession* session) {
  if (session->encoder != nullptr) speex_encoder_destroy(session->encoder);
  session->encoder = nullptr;
  speex_bits_destroy(&session->speexBits);  // owns nothing until the first write call
  ogg_stream_clear(&session->outStream);    // harmless on a zeroed or cleared state
  std::free(session->commentPacket);
  session->commentPacket = nullptr;
  if (session->outFile != nullptr) std::fclose(session->outFile);  // result not examined
  session->outFile = nullptr;
}

HGLOBAL WINAPI OpenFilterOutput(LPCSTR path, LONG sampleRate, DWORD bitsPerSample, DWORD channels,
                                LONG /*dataBytes*/, LONG* chunkSize, DWORD options) {
  // Width and channel count travel in 32-bit arguments, of which only the low 16 bits count.
  const int bits = static_cast<int>(bitsPerSample & 0xFFFF);
  const int channelCount = static_cast<int>(channels & 0xFFFF);
  if (path == nullptr || !IsWritableFormat(sampleRate, bits, channelCount)) return nullptr;

  HGLOBAL handle = AllocateSessionBlock<OutputSession>();
  if (handle == nullptr) return nullptr;
  SessionLock<OutputSession> session(handle);
  if (!session) {
    session.UnlockAndFree();
    return nullptr;
  }

  session->sampleRate = sampleRate;
  session->bitsPerSample = bits;
  session->channelCount = channelCount;
  int quality = 0;
  UnpackOptions(options, &quality, &session->complexity, &session->useVbr, &session->useVad,
                &session->useDtx);
  // A stored quality field can read 11..15. The encoder clamps a fixed quality itself, but uses
  // a VBR quality as a table index unchecked, so the session holds it within 0..10.
  session->quality = quality > kMaxSetting ? kMaxSetting : quality;
  session->vbrQuality = static_cast<float>(session->quality);

  session->headerWritten = 0;
  session->frameIndex = -1;
  session->packetFrames = 1;

  session->commentPacket = BuildCommentPacket(kVendorText, &session->commentLength);
  if (session->commentPacket == nullptr) return Abandon(session);

  // A serial of its own for every file, so that files joined one after another are chains that
  // a reader can tell apart.
  if (ogg_stream_init(&session->outStream, NextSerialNumber()) != 0) return Abandon(session);

  const int mode = ModeForRate(sampleRate);
  session->speexMode = speex_mode_list[mode];
  InitStreamHeader(&session->speexHeader, sampleRate, channelCount, mode, session->useVbr);

  session->encoder = speex_encoder_init(session->speexMode);
  if (session->encoder == nullptr) return Abandon(session);

  // Creates the file or empties an existing one.
  session->outFile = std::fopen(path, "wb");
  if (session->outFile == nullptr) return Abandon(session);

  if (chunkSize != nullptr) *chunkSize = kChunkSize;
  return handle;
}
