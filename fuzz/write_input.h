// The write fuzzer's input, read by the fuzzer and written by the seed maker:
//
//   bytes 0..3    sample rate, little-endian; unless flag 1, brought into 5990..48010
//   bytes 4..7    bits per sample; unless flag 2, brought to 8, 16, 24 or 32
//   bytes 8..11   channel count; unless flag 4, brought to 1 or 2
//   bytes 12..15  the options word
//   byte 16       flags: 1, 2, 4 take the three values above as they stand; the upper five bits
//                 01 (one input in 32) save onto a full disk (/dev/full)
//   then blocks   a 2-byte little-endian length, then that many sample bytes (fewer at the end):
//                 one write call each
//
// So most inputs open a format the writer takes and spend their time encoding, and mutating the
// samples leaves the format alone.
#pragma once

#include <cstdint>
#include <vector>

struct WriteInput {
  int32_t rate = 0;
  uint32_t bits = 0;
  uint32_t channels = 0;
  uint32_t options = 0;
  bool fullDisk = false;
  std::vector<std::vector<uint8_t>> blocks;
};

namespace write_input {

constexpr size_t kHeadBytes = 17;
constexpr uint8_t kRawRate = 1, kRawBits = 2, kRawChannels = 4, kFullDisk = 8;
constexpr int32_t kLowestRate = 5990;  // a little beyond what the writer takes, on either side
constexpr uint32_t kRates = 42021;     // up to 48010

inline uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline void PutLe32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace write_input

// false when the input is too short to hold the head.
inline bool ParseWriteInput(const uint8_t* data, size_t size, WriteInput* input) {
  using namespace write_input;
  if (size < kHeadBytes) return false;
  const uint8_t flags = data[16];
  const uint32_t rate = Le32(data), bits = Le32(data + 4), channels = Le32(data + 8);
  input->rate = (flags & kRawRate) ? static_cast<int32_t>(rate) : kLowestRate + static_cast<int32_t>(rate % kRates);
  input->bits = (flags & kRawBits) ? bits : 8 * (1 + bits % 4);
  input->channels = (flags & kRawChannels) ? channels : 1 + channels % 2;
  input->options = Le32(data + 12);
  input->fullDisk = (flags & ~7) == kFullDisk;
  input->blocks.clear();
  for (size_t at = kHeadBytes; at < size;) {
    size_t length = data[at];
    if (at + 1 < size) length |= static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    if (at > size) break;
    if (length > size - at) length = size - at;
    input->blocks.emplace_back(data + at, data + at + length);
    at += length;
  }
  return true;
}

// The bytes that ParseWriteInput reads back as `input`, whose rate, bits and channels must be
// among those it brings values into, so that mutations of them stay there too.
inline std::vector<uint8_t> EncodeWriteInput(const WriteInput& input) {
  using namespace write_input;
  std::vector<uint8_t> out;
  PutLe32(&out, static_cast<uint32_t>(input.rate - kLowestRate));
  PutLe32(&out, input.bits / 8 - 1);
  PutLe32(&out, input.channels - 1);
  PutLe32(&out, input.options);
  out.push_back(input.fullDisk ? kFullDisk : 0);
  for (const std::vector<uint8_t>& block : input.blocks) {
    out.push_back(static_cast<uint8_t>(block.size()));
    out.push_back(static_cast<uint8_t>(block.size() >> 8));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}
