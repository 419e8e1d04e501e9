#include "reader/probe.h"

#include "format/stream_layout.h"
#include "reader/packet_walk.h"

namespace speexflt {

bool BeginsWithSpeexStream(ByteStream& stream) {
  // One block, and only whole pages from its first byte: the first page's stream must begin
  // with a Speex header (a later page of that stream may still begin one).
  PacketWalk walk(stream, PacketWalk::Extent::kFirstBlock);
  WalkPacket packet;
  while (walk.NextPacket(&packet))
    if (packet.ogg.b_o_s && ReadStreamHeader(packet.ogg.packet, packet.ogg.bytes)) return true;
  return false;
}

}  // namespace speexflt
