// Files of every kind a user opens, each with what its size must declare: whole files of
// speexenc, ffmpeg and GStreamer; cuts made with `ffmpeg -ss -c copy` (negative granules on their
// pre-roll) and with `oggz-chop -k` (an audio page after a gap in the page sequence); a remux;
// captures that joined a stream midway; chains of cuts; chains that restart on the same serial
// number with no end-of-stream mark between them; speexenc files whose granules were rewritten
// as some writers get them wrong; damaged files and crafted ones. The unit tests check each
// against the rule that what opening declares is what the reads deliver, and the samples against
// a plain decode; the Windows test writes the same files and compares the DLL's results with
// the native module's.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

// What a file's size declares.
enum class Declared {
  kGranuleSpan,  // its granule span, as the whole files of every writer have it
  kDelivered,    // exactly what its reads deliver: its granules are no measure of its frames
  kEither,       // one or the other, as its granules fall, within the rule
};

struct RealStreamFixture {
  std::string name;  // a file name
  Bytes bytes;
  Declared declared = Declared::kEither;
  bool ffmpegDecodesAlike = false;  // ffmpeg's decode of it gives as many samples
  // A plain decode gives the same samples: all but the crafted files whose packets claim more
  // frames than ten, which the reader bounds by their granules (frame_cursor.h).
  bool decodesPlainly = true;
  // For a chain that restarts on the same serial number: the same chains with an end-of-stream
  // mark and a serial number of their own, which it reads exactly as.
  Bytes asChained;
};

// How many fixtures the set holds when every peer is installed.
constexpr int kRealStreamFixtureCount = 30;

// The whole set; workDir is a scratch folder for the peers' files. A fixture whose peer is not
// installed is left out.
std::vector<RealStreamFixture> RealStreamFixtures(const std::string& workDir);
