#include "format/stream_layout.h"

#include <cstdlib>
#include <cstring>

#include <speex/speex.h>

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

SpeexHeader* ReadStreamHeader(const unsigned char* packet, long bytes) {
  // libspeex compares the magic before it looks at the length, so a packet shorter than the
  // magic would be read past its end; and it reports a bad mode on stderr, which a module must
  // not do. Both are settled here first, with libspeex's own outcome.
  if (packet == nullptr || bytes < kHeaderPacketSize) return nullptr;
  if (std::memcmp(packet, kSpeexMagic, 8) != 0) return nullptr;
  const int32_t mode = static_cast<int32_t>(ReadLe32(packet + 40));
  if (mode < 0 || mode >= kModeCount) return nullptr;
  // libspeex copies the record and brings nb_channels into 1..2.
  return speex_packet_to_header(reinterpret_cast<char*>(const_cast<unsigned char*>(packet)),
                                kHeaderPacketSize);
}

const char* ModeName(int mode) {
  if (mode < 0 || mode >= kModeCount) return nullptr;
  return speex_mode_list[mode]->modeName;
}
