#include "page_check.h"

#include <ogg/ogg.h>

#include <cstdio>
#include <map>

#include "files.h"

PageCheck CheckOggPages(const std::string& path) {
  PageCheck check;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return check;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The streams of the chain that the last pages belong to, each with whether it has ended. A
  // chain's beginning-of-stream pages come first, together; one after other pages begins the
  // next chain.
  std::map<int, bool> chain;
  bool lastWasBeginning = false;
  int64_t total = 0, inPages = 0;
  for (;;) {
    constexpr long kBlock = 1 << 16;
    char* buffer = ogg_sync_buffer(&sync, kBlock);
    const size_t got = buffer != nullptr ? std::fread(buffer, 1, kBlock, file) : 0;
    if (got == 0) break;
    ogg_sync_wrote(&sync, static_cast<long>(got));
    total += static_cast<int64_t>(got);
    ogg_page page;
    for (long result; (result = ogg_sync_pageseek(&sync, &page)) != 0;) {
      if (result < 0) continue;  // bytes skipped: no capture pattern there, or a false checksum
      inPages += result;
      const bool beginning = ogg_page_bos(&page) != 0;
      if (beginning && !lastWasBeginning) chain.clear();
      lastWasBeginning = beginning;
      bool& ended = chain[ogg_page_serialno(&page)];
      ended = ended || ogg_page_eos(&page) != 0;
    }
  }
  std::fclose(file);
  ogg_sync_clear(&sync);
  // The bytes skipped, and what is left in the sync state at the end: a page that the file cuts off.
  check.strayBytes = total - inPages;
  for (const auto& [serial, ended] : chain) check.endsWithoutEndOfStream = check.endsWithoutEndOfStream || !ended;
  return check;
}
