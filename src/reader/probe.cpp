#include "reader/probe.h"

#include "format/stream_layout.h"
#include "reader/packet_walk.h"

namespace speexflt {

bool BeginsWithSpeexStream(ByteStream& stream) {
  // One block, and only whole pages from its first byte: the first page's stream must begin
  // with a Speex header (a later page of that stream may still begin one).
  PacketWalk walk(stream, PacketWalk::Extent::kFirstBlock);
  ogg_packet packet;
  while (walk.NextPacket(&packet))
    if (packet.b_o_s && ReadStreamHeader(packet.packet, packet.bytes)) return true;
  return false;
}

}  // namespace speexflt
