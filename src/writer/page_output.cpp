#include "writer/page_output.h"

namespace speexflt {

bool WritePage(const ogg_page& page, ByteSink& sink) {
  // All three are tried, whatever the first ones gave.
  bool written = sink.Write(page.header, static_cast<size_t>(page.header_len));
  written &= sink.Write(page.body, static_cast<size_t>(page.body_len));
  written &= sink.Flush();
  return written;
}

}  // namespace speexflt
