// The layout of an Ogg Speex stream, shared by the writer and the reader.
//
// Terms used across the module:
//   chain   one Speex logical stream of the Ogg file: a header packet (80 bytes), a comment
//           packet, then audio packets. A file holds one or more chains, one after another.
//   frame   one Speex frame: 160, 320 or 640 samples per channel (narrowband, wideband,
//           ultra-wideband).
//   granule the granule position of a packet: samples per channel from the start of its chain
//           to the end of the packet.
//   sample  one 32-bit float on the scale of 16-bit audio (full scale +-32768); stereo is
//           interleaved left, right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <speex/speex_header.h>

namespace speexflt {

// Both open calls ask the host for blocks of this many bytes.
constexpr int32_t kChunkSize = 16000;
// Every read of an input file (probe, scan, decoding) asks for this many bytes.
constexpr uint32_t kReadBlockSize = 200;

constexpr int kHeaderPacketSize = 80;
constexpr char kSpeexMagic[] = "Speex   ";  // the 8 bytes that open every header packet
// The comment packet's vendor text. Its version is not the codec's (the header packet names that,
// "1.2.1"): every save has carried this text, 41 bytes with its length fields, and it stays so
// that the module's saves keep their comment packet byte for byte.
constexpr char kVendorText[] = "Encoded with Speex speex-1.2beta3";

// Packet numbers within a chain (the reader numbers packets itself from 0 at each chain).
constexpr int64_t kHeaderPacketNo = 0;
constexpr int64_t kCommentPacketNo = 1;
constexpr int64_t kFirstAudioPacketNo = 2;

// Header modes: the index into speex_mode_list.
constexpr int kModeNarrowband = 0;
constexpr int kModeWideband = 1;
constexpr int kModeUltraWideband = 2;
constexpr int kModeCount = 3;

// Samples per channel of a frame in a header mode (0..2): 160, 320, 640.
constexpr int32_t FrameSamplesOfMode(int mode) { return 160 << mode; }
// The largest frame in samples: 640 per channel (ultra-wideband), two channels.
constexpr int kMaxFrameFloats = 640 * 2;
// A sample's full scale (see "sample" above).
constexpr float kFullScale = 32768.0f;
// The most frames that an encoder puts in a packet: speexenc's most (ffmpeg's is 8).
constexpr int32_t kMaxFramesPerPacket = 10;

using HeaderPacket = std::array<unsigned char, kHeaderPacketSize>;

// A comment packet with the given vendor text and no user comments: 4-byte vendor length L,
// the L bytes, a 4-byte zero count (L + 8 bytes). Throws std::bad_alloc when memory runs out.
std::vector<unsigned char> BuildCommentPacket(const char* vendorText);

// The header record of a new output stream: speex_init_header's values, then the stream's
// channel count, its VBR flag and one frame per packet.
SpeexHeader InitStreamHeader(int sampleRate, int channels, int mode, bool vbr);

// The header packet of a record: its 80 bytes in field order, as speex_header_to_packet lays
// them out.
HeaderPacket WriteStreamHeader(const SpeexHeader& header);

// Decodes a header packet as libspeex's speex_packet_to_header does; nothing when the packet
// is not a Speex header (shorter than 80 bytes, a wrong magic, a mode outside 0..2). Longer
// packets use their first 80 bytes; nb_channels comes back within 1..2.
std::optional<SpeexHeader> ReadStreamHeader(const unsigned char* packet, long bytes);

// libspeex's name for a header mode ("narrowband", ...); nullptr outside 0..2.
const char* ModeName(int mode);

// Little-endian 32-bit fields of the header and comment packets.
inline uint32_t ReadLe32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline void WriteLe32(unsigned char* bytes, uint32_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace speexflt
