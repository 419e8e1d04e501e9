// Recomputes the checksum of every complete Ogg page found in a buffer, so that mutated pages
// get past libogg's CRC check and the fuzzer reaches the code behind it.
#pragma once

#include <cstdint>
#include <vector>

#include <ogg/ogg.h>

inline void FixPageChecksums(std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at + 27 <= bytes.size(); ++at) {
    if (bytes[at] != 'O' || bytes[at + 1] != 'g' || bytes[at + 2] != 'g' || bytes[at + 3] != 'S')
      continue;
    const size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    const size_t headerLength = 27 + segments;
    if (at + headerLength + body > bytes.size()) break;
    ogg_page page;
    page.header = bytes.data() + at;
    page.header_len = static_cast<long>(headerLength);
    page.body = bytes.data() + at + headerLength;
    page.body_len = static_cast<long>(body);
    ogg_page_checksum_set(&page);
    at += headerLength + body - 1;
  }
}
