#include "writer/page_output.h"

namespace speexflt {

bool WritePage(const ogg_page& page, ByteSink& sink) {
  // Both are tried, whatever the first gave.
  bool written = sink.Write(page.header, static_cast<size_t>(page.header_len));
  written &= sink.Write(page.body, static_cast<size_t>(page.body_len));
  return written;
}

}  // namespace speexflt
