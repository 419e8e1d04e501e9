// The one place where page bytes reach a save's file.
#pragma once

#include <ogg/ogg.h>

#include "writer/byte_sink.h"

namespace speexflt {

// Writes the page's header bytes, then its body bytes, and flushes the sink, so that the call
// that produced the page learns whether it reached the system (a full disk), rather than the
// close, which cannot tell. false when any of the three falls short.
bool WritePage(const ogg_page& page, ByteSink& sink);

}  // namespace speexflt
