// Real streams whose granule positions are not what encoders write: cuts made with
// `ffmpeg -ss -c copy` from files of speexenc, ffmpeg and GStreamer (negative granules on their
// pre-roll pages), a capture that joined a stream midway, and a speexenc file whose granules were
// rewritten as some writers get them wrong. Every packet in them is whole and decodes, so a
// reader must deliver every frame of them, as a plain decode does. The unit tests check that;
// the Windows test writes the same files and compares the DLL's results with the native module's.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

struct RealStreamFixture {
  std::string name;  // a file name
  Bytes bytes;
  // The capture that joined its stream midway: its size counts from where its audio begins.
  // Every other file declares its size from granule 0.
  bool joinedMidway = false;
};

// How many fixtures the set holds when every peer is installed.
constexpr int kRealStreamFixtureCount = 9;

// The whole set; workDir is a scratch folder for the peers' files. A fixture whose peer is not
// installed is left out.
std::vector<RealStreamFixture> RealStreamFixtures(const std::string& workDir);
