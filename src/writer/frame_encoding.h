// The write path's piece that tests reach: page output.
#pragma once

#include <cstdio>

#include <ogg/ogg.h>

// Writes the page's header bytes, then its body bytes (one fwrite each), and flushes the file.
// Returns the sum of the two counts fwrite reports, or 0 when the flush fails. Callers compare
// it with header_len + body_len.
long WritePage(const ogg_page* page, FILE* outFile);
