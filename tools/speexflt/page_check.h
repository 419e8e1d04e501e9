// What decode finds by reading the file's Ogg pages itself, beside what the module delivers:
// damage that leaves the module's declared length in step with what it decodes. A download that
// stopped part way declares less as it holds less, and a page whose bytes were overwritten is
// skipped whole; only the pages show it.
#pragma once

#include <cstdint>
#include <string>

struct PageCheck {
  // Bytes that are no part of a whole page with a true checksum: a damaged page, bytes between
  // pages, a page cut off at the end of the file.
  int64_t strayBytes = 0;
  // Whether a logical stream of the file's last chain has no end-of-stream page, as a file that
  // was cut short has not.
  bool endsWithoutEndOfStream = false;
};

PageCheck CheckOggPages(const std::string& path);
