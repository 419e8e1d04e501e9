// The byte stream between the reader and its input file.
//
// ByteStream is the interface the reader reads through. FileByteStream, the only stream of the
// module, reads a Windows file handle: the reader takes 200-byte blocks from it, and a stream
// with a buffer fills those from reads of the buffer's size, so that a file costs a few system
// calls per megabyte rather than thousands. The reader rewinds it once after its scan;
// destroying the stream closes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace speexflt {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads up to count bytes; returns how many were read (fewer only at the end or on failure).
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  // Moves to an absolute position; returns the new position, -1 on failure.
  virtual int64_t Seek(int64_t position) = 0;
  // Returns the position of the next byte Read gives, -1 on failure.
  virtual int64_t Tell() = 0;

 protected:
  ByteStream() = default;
};

class FileByteStream final : public ByteStream {
 public:
  // What the input session reads a file in: a few system calls per megabyte.
  static constexpr uint32_t kSessionBufferBytes = 64 * 1024;

  // Opens an input file, as every reader of the module opens one: for reading, shared with
  // programs that read or write it. With bufferBytes 0 every Read is one system call. None when
  // the file cannot be opened. Throws std::bad_alloc when memory runs out (the file is closed).
  static std::unique_ptr<FileByteStream> Open(const char* path, uint32_t bufferBytes);

  // Takes ownership of an open handle; INVALID_HANDLE_VALUE stands for no file.
  explicit FileByteStream(HANDLE file, uint32_t bufferBytes = 0);
  // Closes the handle, unless it is INVALID_HANDLE_VALUE.
  ~FileByteStream() override;

  uint32_t Read(void* buffer, uint32_t count) override;
  int64_t Seek(int64_t position) override;
  int64_t Tell() override;

 private:
  // One ReadFile call: the bytes it read, 0 at the end or on failure.
  uint32_t ReadFromFile(void* buffer, uint32_t count);

  HANDLE handle_;
  std::vector<unsigned char> buffer_;  // empty: no buffering
  uint32_t buffered_ = 0;              // bytes of buffer_ read from the file
  uint32_t taken_ = 0;                 // of those, handed out already
};

}  // namespace speexflt
