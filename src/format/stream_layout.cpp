#include "format/stream_layout.h"

#include <cstdlib>
#include <cstring>

#include <speex/speex.h>

static_assert(sizeof(SpeexHeader) == kHeaderPacketSize, "the header record is the packet's layout");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "header records are read as little-endian"
#endif

unsigned char* BuildCommentPacket(const char* vendorText, int* length) {
  const size_t vendorLength = std::strlen(vendorText);
  const size_t total = vendorLength + 8;
  auto* packet = static_cast<unsigned char*>(std::malloc(total));
  if (packet == nullptr) return nullptr;
  WriteLe32(packet, static_cast<uint32_t>(vendorLength));
  std::memcpy(packet + 4, vendorText, vendorLength);
  WriteLe32(packet + 4 + vendorLength, 0);  // no user comments
  *length = static_cast<int>(total);
  return packet;
}

void InitStreamHeader(SpeexHeader* header, int sampleRate, int channels, int mode, int vbr) {
  // speex_init_header takes the channel count as 1 and fills the rest from the mode.
  speex_init_header(header, sampleRate, 1, speex_mode_list[mode]);
  header->frames_per_packet = 1;
  header->vbr = vbr;
  header->nb_channels = channels;
}

void WriteStreamHeader(const SpeexHeader* header, unsigned char packet[kHeaderPacketSize]) {
  // Every field is a little-endian int on the targets this module is built for, so the record
  // already is the packet.
  std::memcpy(packet, header, kHeaderPacketSize);
}

SpeexHeader* ReadStreamHeader(const unsigned char* packet, long bytes) {
  // This is speex_packet_to_header's decoding, done here because libspeex's own compares the
  // magic before it looks at the length (reading past a short packet), reports a bad mode on
  // stderr (a module writes no log) and copies into its allocation without checking it.
  if (packet == nullptr || bytes < kHeaderPacketSize) return nullptr;
  if (std::memcmp(packet, kSpeexMagic, 8) != 0) return nullptr;
  const int32_t mode = static_cast<int32_t>(ReadLe32(packet + 40));
  if (mode < 0 || mode >= kModeCount) return nullptr;

  // Allocated as libspeex allocates its records, so speex_header_free releases it.
  auto* header = static_cast<SpeexHeader*>(std::calloc(1, sizeof(SpeexHeader)));
  if (header == nullptr) return nullptr;
  // The record is the packet's 80 bytes in order; every field is a little-endian int, as on
  // the x86 targets this module is built for.
  std::memcpy(header, packet, sizeof(SpeexHeader));
  if (header->nb_channels > 2) header->nb_channels = 2;
  if (header->nb_channels < 1) header->nb_channels = 1;
  return header;
}

const char* ModeName(int mode) {
  if (mode < 0 || mode >= kModeCount) return nullptr;
  return speex_mode_list[mode]->modeName;
}
