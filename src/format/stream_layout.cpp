#include "format/stream_layout.h"

#include <cstring>

#include <speex/speex.h>

namespace speexflt {

static_assert(sizeof(SpeexHeader) == kHeaderPacketSize, "the header record is the packet's layout");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "header records are read as little-endian"
#endif

std::vector<unsigned char> BuildCommentPacket(const char* vendorText) {
  const size_t vendorLength = std::strlen(vendorText);
  std::vector<unsigned char> packet(vendorLength + 8);
  WriteLe32(packet.data(), static_cast<uint32_t>(vendorLength));
  std::memcpy(packet.data() + 4, vendorText, vendorLength);
  WriteLe32(packet.data() + 4 + vendorLength, 0);  // no user comments
  return packet;
}

SpeexHeader InitStreamHeader(int sampleRate, int channels, int mode, bool vbr) {
  SpeexHeader header;
  // speex_init_header takes the channel count as 1 and fills the rest from the mode.
  speex_init_header(&header, sampleRate, 1, speex_mode_list[mode]);
  header.frames_per_packet = 1;
  header.vbr = vbr ? 1 : 0;
  header.nb_channels = channels;
  return header;
}

HeaderPacket WriteStreamHeader(const SpeexHeader& header) {
  // Every field is a little-endian int on the targets this module is built for, so the record
  // already is the packet.
  HeaderPacket packet;
  std::memcpy(packet.data(), &header, kHeaderPacketSize);
  return packet;
}

std::optional<SpeexHeader> ReadStreamHeader(const unsigned char* packet, long bytes) {
  // This is speex_packet_to_header's decoding, done here because libspeex's own compares the
  // magic before it looks at the length (reading past a short packet), reports a bad mode on
  // stderr (a module writes no log) and copies into its allocation without checking it.
  if (packet == nullptr || bytes < kHeaderPacketSize) return std::nullopt;
  if (std::memcmp(packet, kSpeexMagic, 8) != 0) return std::nullopt;
  const int32_t mode = static_cast<int32_t>(ReadLe32(packet + 40));
  if (mode < 0 || mode >= kModeCount) return std::nullopt;

  // The record is the packet's 80 bytes in order; every field is a little-endian int, as on
  // the x86 targets this module is built for.
  SpeexHeader header;
  std::memcpy(&header, packet, sizeof header);
  if (header.nb_channels > 2) header.nb_channels = 2;
  if (header.nb_channels < 1) header.nb_channels = 1;
  return header;
}

const char* ModeName(int mode) {
  if (mode < 0 || mode >= kModeCount) return nullptr;
  return speex_mode_list[mode]->modeName;
}

}  // namespace speexflt
