// The probe and the input session take a path, so their fuzzers write each input to a scratch
// file of their own (one per fuzzing process) first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

// Writes the bytes to this process's scratch file for `tag`; returns its path, or "" on failure.
inline std::string WriteScratchFile(const char* tag, const uint8_t* data, size_t size) {
  const std::string path = "/tmp/speexflt-" + std::string(tag) + "-fuzz-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "";
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written ? path : "";
}
