// The byte stream between the reader and its input file.
//
// ByteStream is the interface the reader reads through; FileByteStream, the only stream of the
// module, is a thin wrapper over a Windows file handle: no buffer, no position of its own, one
// system call per operation, the handle's file pointer is the stream position. The reader reads
// it in 200-byte blocks and rewinds it once after its scan; destroying the stream closes the file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace speexflt {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads up to count bytes; returns how many were read (0 at the end or on failure).
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  // Moves to an absolute position; returns the new position, 0 on failure.
  virtual int64_t Seek(int64_t position) = 0;
  // Returns the current position, 0 on failure.
  virtual int64_t Tell() = 0;

 protected:
  ByteStream() = default;
};

class FileByteStream final : public ByteStream {
 public:
  // Takes ownership of an open handle; INVALID_HANDLE_VALUE stands for no file.
  explicit FileByteStream(HANDLE file) : handle_(file) {}
  // Closes the handle, unless it is INVALID_HANDLE_VALUE.
  ~FileByteStream() override;

  uint32_t Read(void* buffer, uint32_t count) override;
  int64_t Seek(int64_t position) override;
  int64_t Tell() override;

 private:
  HANDLE handle_;
};

}  // namespace speexflt
