// Damaged and unusual Ogg Speex files, built in the test with libogg and libspeex (and oggenc
// for a real Vorbis stream when it is installed), with what the reader must make of each. The
// unit tests check the outcomes; the Windows test writes the same files and compares the DLL's
// results with the native module's.
#pragma once

#include <string>
#include <vector>

#include "reader/read_failure.h"
#include "test_support.h"

struct ReaderFixture {
  std::string name;  // a file name
  Bytes bytes;
  // kNone: the file opens. Otherwise the scan refuses it, for this reason.
  speexflt::ReadFailure refusal = speexflt::ReadFailure::kNone;
  // For a file that opens: why decoding fails (-1); kNone when decoding simply comes to the end.
  speexflt::ReadFailure decodeFailure = speexflt::ReadFailure::kNone;
};

// The whole set; workDir is a scratch folder for peers.
std::vector<ReaderFixture> ReaderFixtures(const std::string& workDir);
