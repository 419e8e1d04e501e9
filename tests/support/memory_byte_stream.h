// A byte stream over bytes in memory, for fuzzing the reader without a file. It behaves as a
// file handle does: reads stop at the end, a seek anywhere at or past it succeeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reader/byte_stream.h"

class MemoryByteStream final : public speexflt::ByteStream {
 public:
  MemoryByteStream(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

  uint32_t Read(void* buffer, uint32_t count) override {
    const size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const size_t take = count < left ? count : left;
    if (take > 0) std::memcpy(buffer, bytes_.data() + position_, take);
    position_ += take;
    return static_cast<uint32_t>(take);
  }
  int64_t Seek(int64_t position) override {
    if (position < 0) return -1;
    position_ = static_cast<size_t>(position);
    return position;
  }
  int64_t Tell() override { return static_cast<int64_t>(position_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};
