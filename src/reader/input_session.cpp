#include "reader/input_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "reader/checked_math.h"

namespace speexflt {

bool InputSession::Open(const char* path) {
  std::unique_ptr<FileByteStream> stream = FileByteStream::Open(path, FileByteStream::kSessionBufferBytes);
  if (stream == nullptr) return false;
  // From here the reader owns the stream; constructing it scans the whole file. A reader that
  // is not opened goes at once, closing the file.
  auto reader = std::make_unique<SpeexStreamReader>(std::move(stream));
  if (!reader->opened()) return false;
  reader_ = std::move(reader);
  return true;
}

uint32_t InputSession::Read(uint8_t* buffer, int32_t bytes) {
  if (reader_ == nullptr || bytes <= 0 || buffer == nullptr) return 0;
  auto* handOver = reinterpret_cast<uint8_t*>(handOver_);
  int32_t delivered = 0;

  // What is left of the last frame comes first; only this can be waiting, since a frame that
  // does not fit is always the last thing a call delivers.
  if (handOverLength_ > 0) {
    const int32_t rest = std::min(handOverLength_, bytes);
    std::memcpy(buffer, handOver + handOverOffset_, static_cast<size_t>(rest));
    delivered = rest;
    handOverLength_ -= rest;
    handOverOffset_ = handOverLength_ == 0 ? 0 : handOverOffset_ + rest;
  }

  // Nothing of the last frame is waiting now, so the next one may be decoded into its place.
  while (delivered < bytes) {
    int floats;
    try {
      floats = reader_->DecodeNextFrame(handOver_);
    } catch (const std::bad_alloc&) {
      break;  // what was delivered stands; a later call may go on
    }
    if (floats <= 0 || floats > kMaxFrameFloats) break;  // decoding failed, or the audio ended
    const int32_t frameBytes = floats * static_cast<int32_t>(sizeof(float));
    const int32_t take = std::min(frameBytes, bytes - delivered);
    std::memcpy(buffer + delivered, handOver, static_cast<size_t>(take));
    delivered += take;
    if (take < frameBytes) {
      // What does not fit waits for the next call.
      handOverOffset_ = take;
      handOverLength_ = frameBytes - take;
    }
  }
  return static_cast<uint32_t>(delivered);
}

uint32_t InputSession::DecodedSize() const noexcept {
  if (reader_ == nullptr) return 0;
  // Four bytes per sample per channel, chain by chain. Every chain reaches the host in the
  // channel count of the first set up (the one the open reported, in a file that decodes), so
  // each is counted in that. Only the low 32 bits are reported, so the sum is kept modulo 2^64:
  // exact in those bits even for granule positions whose products would not fit a signed
  // 64-bit value.
  const uint64_t deliveredChannels = static_cast<uint64_t>(reader_->DeliveredChannels());
  uint64_t size = 0;
  for (int32_t i = 0; i < reader_->ChainCount(); ++i)
    size += deliveredChannels * static_cast<uint64_t>(reader_->ChainSamples(i)) * (kDeliveredBits / 8);
  return static_cast<uint32_t>(size);
}

void InputSession::Describe(char* text) const noexcept {
  const SpeexHeader* header = reader_ != nullptr ? reader_->ChainHeader(-1) : nullptr;
  if (header == nullptr) {
    // Past the last chain there is nothing to describe.
    text[0] = '\0';
    return;
  }
  char version[sizeof header->speex_version + 1] = {};
  std::memcpy(version, header->speex_version, sizeof header->speex_version);  // up to its first zero
  const unsigned kbps = static_cast<uint32_t>(TruncateToInt32(reader_->AverageBitrate() * 0.001 + 0.5));
  const char* mode = ModeName(header->mode);
  if (mode == nullptr) mode = "";
  if (reader_->ChainCount() == 1)
    std::snprintf(text, kDescriptionSize, "Speex %s\nBitrate: %u kbps\nMode: %s", version, kbps, mode);
  else
    std::snprintf(text, kDescriptionSize, "Speex %s\nBitrate: %u kbps\nChains: %u\nMode: %s", version,
                  kbps, static_cast<unsigned>(reader_->ChainCount()), mode);
}

}  // namespace speexflt
