#include "format/page_sequence.h"

#include <cstdint>

namespace speexflt {
namespace {

// The page's sequence number as the 32-bit signed value a 32-bit `long` holds.
int32_t SequenceNumber(const ogg_page& page) {
  const unsigned char* field = page.header + 18;
  const uint32_t value = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                         static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
  return static_cast<int32_t>(value);
}

}  // namespace

int PageIn(ogg_stream_state* stream, ogg_page* page) {
  // Between calls stream->pageno holds the number expected next, in 32-bit terms. libogg
  // compares it with ogg_page_pageno(), which is the same value on a 32-bit build but 0..2^32-1
  // on a 64-bit one, so the expectation is put in the terms libogg compares in: equal for a page
  // in sequence, any other value for a lost page. An expectation of -1 stays -1: libogg marks
  // no loss after it (a 32-bit build expects -1 after a page numbered 0xFFFFFFFE).
  const long expected = stream->pageno;
  const int32_t number = SequenceNumber(*page);
  const long asLibogg = ogg_page_pageno(page);
  if (expected == number) stream->pageno = asLibogg;
  else if (expected != -1) stream->pageno = asLibogg == 0 ? 1 : 0;

  const int result = ogg_stream_pagein(stream, page);
  if (result != 0) {
    stream->pageno = expected;  // a refused page leaves the expectation as it was
    return result;
  }
  stream->pageno = static_cast<int32_t>(static_cast<uint32_t>(number) + 1u);
  return result;
}

}  // namespace speexflt
