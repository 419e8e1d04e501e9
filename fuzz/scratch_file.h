// The probe and the input session take a path, so their fuzzers write each input to a scratch
// file of their own (one per fuzzing process) first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// This process's scratch file for `tag`, in the temporary folder (TMPDIR, which scripts/fuzz
// points at a folder that it removes, else /tmp).
inline std::string ScratchPath(const char* tag) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder ? folder : "/tmp") + "/speexflt-" + tag + "-fuzz-" +
         std::to_string(getpid());
}

// Writes the bytes to this process's scratch file for `tag`; returns its path, or "" on failure.
inline std::string WriteScratchFile(const char* tag, const uint8_t* data, size_t size) {
  const std::string path = ScratchPath(tag);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "";
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written ? path : "";
}
