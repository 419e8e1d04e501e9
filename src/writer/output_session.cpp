// Opening a save: everything a session needs, prepared; nothing reaches the file here (the first
// write call starts the stream) but the room the close will need. And that room: how much the
// close can write at most, from the state of the save.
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

// What speex_encode_stereo puts ahead of a frame: the in-band signal (5 + 4 bits), the
// balance's sign and value (1 + 5) and the energy ratio (2). libspeex has no query for it.
constexpr int kStereoBits = 17;
// The submodes libspeex's mode records hold: 16 in narrowband, 8 in each band above it.
constexpr int kNarrowbandSubmodes = 16;
constexpr int kSubBandSubmodes = 8;

// Ogg's page header without its segment table, and the most segments and body bytes after which
// libogg ends a page (ogg_stream_pageout, and ogg_stream_flush for all but the last page).
constexpr int64_t kPageHeaderBytes = 27;
constexpr int64_t kPageSegments = 255;
constexpr int64_t kPageBodyBytes = 4096;
// The close's frames when the stream has not started: the codec's delay is not known yet, but
// is under one frame in every mode, and the room is held in whole blocks anyway.
constexpr int64_t kCloseFramesBeforeTheStart = 2;

// The most bits any submode of the mode's own band takes in a frame.
int MostBitsOfABand(const SpeexMode* mode, int submodes) {
  int most = 0;
  for (int submode = 0; submode < submodes; ++submode) {
    int bits = submode;  // the submode asked about; the query answers with its bits (-1: none)
    if (speex_mode_query(mode, SPEEX_SUBMODE_BITS_PER_FRAME, &bits) == 0) most = std::max(most, bits);
  }
  return most;
}

// The most bytes one encoded frame of the mode can take: a wideband frame is a narrowband one
// and a high band, an ultra-wideband frame a wideband one and a band above, each band at its
// largest submode, whatever quality, VBR, VAD or DTX choose; speex_bits_write pads to a byte.
int32_t MaxPacketBytes(int mode, int channelCount) {
  int bits = channelCount == 2 ? kStereoBits : 0;
  for (int band = 0; band <= mode; ++band)
    bits += MostBitsOfABand(speex_mode_list[band], band == 0 ? kNarrowbandSubmodes : kSubBandSubmodes);
  return (bits + 7) / 8;
}

// Ogg's segments for a packet: one for each whole 255 bytes, and the last.
int64_t Segments(int64_t packetBytes) { return packetBytes / 255 + 1; }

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
  return outFile_ != nullptr && HoldRoomForTheClose();
}

bool OutputSession::Open(std::unique_ptr<ByteSink> sink, int32_t rate, int bits, int channels,
                         const EncoderSettings& chosen) {
  if (sink == nullptr) return false;
  Prepare(rate, bits, channels, chosen);
  outFile_ = std::move(sink);
  return HoldRoomForTheClose();
}

// The most bytes the close can write from here: the pages libogg has not given out yet, the
// held packet, the frames the close encodes (the held frame padded, then silence until the last
// sample has come through the codec's delay), and the header and comment pages not yet written.
// Every packet is counted at the most its mode can take; the pages' headers at the most pages
// those bytes can fill, and two more: the last, and one the close may end early so that the
// last packets go alone on a page.
int64_t OutputSession::CloseBytesBound() {
  int64_t body = 0, segments = 0, pages = 0;
  if (!headerWritten_) {
    body += kHeaderPacketSize;
    segments += Segments(kHeaderPacketSize);
    pages += 1;
  }
  if (!commentWritten_) {  // it waits for the first frame, or for the close of a save of none
    body += static_cast<int64_t>(commentPacket_.size());
    segments += Segments(static_cast<int64_t>(commentPacket_.size()));
    pages += 1;
  }
  const ogg_stream_state& pending = *outStream_.get();
  body += pending.body_fill - pending.body_returned;
  segments += pending.lacing_fill;
  if (packetHeld_) {
    body += packetLength_;
    segments += Segments(packetLength_);
  }
  int64_t frames = kCloseFramesBeforeTheStart;
  if (frameSamples_ > 0) {
    const int64_t heldSampleFrames = HeldSampleFrames();
    const int64_t heldFrames = heldSampleFrames > 0 ? 1 : 0;
    const int64_t lacking = FrameEndGranule(frameIndex_) + heldSampleFrames + codecDelay_ -
                            FrameEndGranule(frameIndex_ + static_cast<int32_t>(heldFrames));
    frames = heldFrames + std::max<int64_t>(0, (lacking + frameSamples_ - 1) / frameSamples_);
  }
  body += frames * maxPacketBytes_;
  segments += frames * Segments(maxPacketBytes_);
  pages += segments / kPageSegments + body / kPageBodyBytes + 2;
  return body + segments + pages * kPageHeaderBytes;
}

bool OutputSession::HoldRoomForTheClose() { return outFile_->Reserve(static_cast<uint64_t>(CloseBytesBound())); }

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
  maxPacketBytes_ = MaxPacketBytes(mode, channels);
  encoder_.reset(speex_encoder_init(speexMode_));
  if (encoder_ == nullptr) throw std::bad_alloc();
}

}  // namespace speexflt
