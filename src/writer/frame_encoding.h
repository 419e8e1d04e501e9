// The write path's pieces that tests reach: page output and the encoder's request door.
#pragma once

#include <cstdio>

#include <ogg/ogg.h>

// Writes the page's header bytes, then its body bytes (one fwrite each), and flushes the file.
// Returns the sum of the two counts fwrite reports, or 0 when the flush fails. Callers compare
// it with header_len + body_len.
long WritePage(const ogg_page* page, FILE* outFile);

// Every encoder request goes through this pointer, which is speex_encoder_ctl; tests point it
// at a recorder to see the requests and their order.
using EncoderCtlFunction = int (*)(void* state, int request, void* argument);
extern EncoderCtlFunction encoderCtl;
