// The probe: does a file begin with an Ogg Speex stream? One 200-byte read, whatever the file's
// size: the first Ogg page must lie wholly inside it and its logical stream must open with a
// Speex header packet.
#pragma once

#include "reader/byte_stream.h"

namespace speexflt {

// Reads one block from the stream. Throws std::bad_alloc when memory runs out.
bool BeginsWithSpeexStream(ByteStream& stream);

}  // namespace speexflt
