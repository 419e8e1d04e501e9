// Opening and reading a file through the module's entry points, as the host does it. The unit
// tests, the benchmarks and the fuzzers all read files this way. (Header only: it calls the
// module's entry points, which those programs link and the support library does not.)
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "test_support.h"

// An open input handle, closed when this goes.
class ModuleInput {
 public:
  // What the open reported (declared before the handle, which the open fills them through).
  LONG rate = -1;
  WORD bits = 0;
  WORD channels = 0;
  LONG chunk = 0;
  // Fill every buffer with a marker before each read, so that overran() can tell whether a read
  // wrote past the count it reported. Measuring loops turn it off.
  bool watchOverruns = true;

  explicit ModuleInput(const std::string& path)
      : handle_(OpenFilterInput(path.c_str(), &rate, &bits, &channels, 0, &chunk)) {}
  ~ModuleInput() { CloseFilterInput(handle_); }  // nothing for a null handle
  ModuleInput(const ModuleInput&) = delete;
  ModuleInput& operator=(const ModuleInput&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HGLOBAL handle() const { return handle_; }
  // true once any read has written past the count it reported.
  bool overran() const { return overran_; }

  // One ReadFilterInput call asking for `size` bytes: the bytes it delivered.
  Bytes Read(LONG size) {
    const DWORD got = ReadIntoBlock(size);
    return Bytes(block_.begin(), block_.begin() + got);
  }

  // Reads until a call delivers less than it asked for, asking for nextSize() bytes each time,
  // and hands every delivery to consume(bytes, count). Returns the bytes delivered in all.
  template <typename NextSize, typename Consume>
  int64_t ReadAll(NextSize nextSize, Consume consume) {
    int64_t total = 0;
    for (;;) {
      const LONG size = nextSize();
      const DWORD got = ReadIntoBlock(size);
      consume(block_.data(), static_cast<size_t>(got));
      total += got;
      if (size <= 0 || got < static_cast<DWORD>(size)) return total;
    }
  }
  // The same, keeping every byte.
  template <typename NextSize>
  Bytes ReadAll(NextSize nextSize) {
    Bytes all;
    ReadAll(nextSize, [&](const BYTE* bytes, size_t count) { all.insert(all.end(), bytes, bytes + count); });
    return all;
  }

  // Everything the file decodes to, asked for in the chunk size the open reported.
  std::vector<float> ReadAllFloats() {
    const Bytes all = ReadAll([this] { return chunk; });
    std::vector<float> samples(all.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), all.data(), samples.size() * sizeof(float));
    return samples;
  }

 private:
  static constexpr size_t kSlack = 8;  // bytes behind the request that no read may touch
  static constexpr BYTE kMarker = 0xEE;

  DWORD ReadIntoBlock(LONG size) {
    const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
    if (block_.size() < room + kSlack) block_.resize(room + kSlack);
    if (watchOverruns) std::memset(block_.data(), kMarker, room + kSlack);
    const DWORD got = ReadFilterInput(handle_, block_.data(), size);
    if (got > room || (watchOverruns && block_[got] != kMarker)) overran_ = true;
    return got > room ? static_cast<DWORD>(room) : got;
  }

  HGLOBAL handle_;
  std::vector<BYTE> block_;
  bool overran_ = false;
};

// A whole file read through the module as the host reads it: what the open and the size call
// report, and every sample delivered.
struct ModuleReading {
  bool opened = false;
  LONG rate = 0;
  WORD channels = 0;
  DWORD size = 0;  // FilterGetFileSize
  std::vector<float> samples;
};

inline ModuleReading ReadThroughModule(const std::string& path) {
  ModuleReading reading;
  ModuleInput input(path);
  if (!input) return reading;
  reading.opened = true;
  reading.rate = input.rate;
  reading.channels = input.channels;
  reading.size = FilterGetFileSize(input.handle());
  reading.samples = input.ReadAllFloats();
  return reading;
}
