// The input session: what the host holds while it reads a file. The block behind an input
// handle owns the file's reader and two frame buffers; the entry points (host/entry_points.h)
// open and scan the file, hand the decoded floats over in whatever portions the host asks for,
// and answer the size and description questions from the chain table.
#pragma once

#include <cstdint>

#include "format/stream_layout.h"
#include "host/options_word.h"
#include "reader/reader_records.h"

// Floats in each frame buffer: 16000 bytes, the chunk size both open calls report.
constexpr int kSessionBufferFloats = 4000;
// The description text, its terminating zero included, is never longer than this; the host's
// buffer must hold it.
constexpr int kDescriptionSize = 108;

struct InputSession {
  SpeexStreamReader* reader;          // owned; null once closed
  float decodeBuffer[kSessionBufferFloats];  // receives one frame from DecodeNextFrame
  float handOver[kSessionBufferFloats];      // the last frame, until all of it is delivered
  int32_t handOverOffset;             // bytes: where the undelivered part of handOver begins
  int32_t handOverLength;             // bytes of handOver not yet delivered; 0 when none
  OptionsWord options;                // what FilterOptions and FilterOptionsString return
};

static_assert(sizeof(InputSession::decodeBuffer) == kChunkSize, "a frame buffer is one chunk");
