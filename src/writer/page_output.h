// The one place where page bytes reach a save's file.
#pragma once

#include <ogg/ogg.h>

#include "writer/byte_sink.h"

namespace speexflt {

// Writes the page's header bytes, then its body bytes. The sink hands them to the system at
// once, so that the call that produced the page learns whether it reached the disk (a full
// disk), rather than the close, which cannot tell. false when either falls short.
bool WritePage(const ogg_page& page, ByteSink& sink);

}  // namespace speexflt
