// Handing pages to an Ogg logical stream, with their sequence numbers read as what they are:
// 32-bit counters that wrap from 0xFFFFFFFF to 0.
//
// libogg keeps the number it expects next in a `long` and compares the page's number with it to
// notice lost pages. A `long` is 32 bits on Windows and 64 on Linux x86-64, so the two builds
// disagreed on any stream that passes 2^31 or wraps at 2^32 (one saw a lost page where the other
// saw none). PageIn makes libogg's comparison give the 32-bit answer, the one the Windows build
// has always given, on every build.
#pragma once

#include <ogg/ogg.h>

namespace speexflt {

// ogg_stream_pagein, with the page's sequence number compared as a 32-bit counter. Returns what
// ogg_stream_pagein returns.
int PageIn(ogg_stream_state* stream, ogg_page* page);

}  // namespace speexflt
