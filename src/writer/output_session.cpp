// Opening a save: everything a session needs, prepared; nothing reaches the file here (the first
// write call starts the stream).
#include "writer/output_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "format/stream_layout.h"
#include "platform/platform.h"
#include "writer/sample_formats.h"

namespace speexflt {
namespace {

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

}  // namespace

int ModeForRate(int32_t sampleRate) {
  if (sampleRate <= kNarrowbandTopRate) return kModeNarrowband;
  if (sampleRate <= kWidebandTopRate) return kModeWideband;
  return kModeUltraWideband;
}

bool OutputSession::Open(const char* path, int32_t rate, int bits, int channels,
                         const EncoderSettings& chosen) {
  // The file is created last, so that a save that cannot start leaves no file behind.
  Prepare(rate, bits, channels, chosen);
  outFile_ = FileByteSink::Create(path);
  return outFile_ != nullptr;
}

bool OutputSession::Open(std::unique_ptr<ByteSink> sink, int32_t rate, int bits, int channels,
                         const EncoderSettings& chosen) {
  if (sink == nullptr) return false;
  Prepare(rate, bits, channels, chosen);
  outFile_ = std::move(sink);
  return true;
}

void OutputSession::Prepare(int32_t rate, int bits, int channels, const EncoderSettings& chosen) {
  sampleRate_ = rate;
  bitsPerSample_ = bits;
  channelCount_ = channels;
  settings_ = chosen;
  // A stored quality field can read 11..15. The encoder clamps a fixed quality itself, but uses
  // a VBR quality as a table index unchecked, so the session holds it within 0..10.
  settings_.quality = std::min(settings_.quality, kMaxSetting);
  vbrQuality_ = static_cast<float>(settings_.quality);

  commentPacket_ = BuildCommentPacket(kVendorText);
  // A serial of its own for every file, so that files joined one after another are chains that
  // a reader can tell apart.
  outStream_.Start(NextSerialNumber());

  const int mode = ModeForRate(rate);
  speexMode_ = speex_mode_list[mode];
  speexHeader_ = InitStreamHeader(rate, channels, mode, settings_.vbr);
  encoder_.reset(speex_encoder_init(speexMode_));
  if (encoder_ == nullptr) throw std::bad_alloc();
}

}  // namespace speexflt
