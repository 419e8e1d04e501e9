// Damaged and unusual Ogg Speex files, built in the test with libogg and libspeex (and oggenc
// for a real Vorbis stream when it is installed), with what the reader must make of each. The
// unit tests check the outcomes; the Windows test writes the same files and compares the DLL's
// results with the native module's.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

struct ReaderFixture {
  std::string name;  // a file name
  Bytes bytes;
  // Empty: the file opens. Otherwise the scan refuses it, leaving this text.
  std::string refusal;
  // For a file that opens: the text decoding leaves when it fails (-1); empty when decoding
  // simply comes to the end.
  std::string decodeFailure;
};

// The whole set; workDir is a scratch folder for peers.
std::vector<ReaderFixture> ReaderFixtures(const std::string& workDir);
