// The byte stream between the reader and its input file.
//
// ByteStream is the abstract interface; FileByteStream, the only concrete stream, is a thin
// wrapper over a Windows file handle: no buffer, no position of its own, one system call per
// operation, the handle's file pointer is the stream position. The reader reads it in 200-byte
// blocks and rewinds it once after its scan; destroying the stream closes the file.
//
// Keep the virtual operations in the order declared here: the interface is laid out slot by slot,
// the placeholders and flags included, although nothing calls or reads those.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class ByteStream {
 public:
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads up to count bytes; returns how many were read (0 at the end or on failure).
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  // Writes count bytes; returns how many were written (0 on failure).
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  // Moves to an absolute position; returns the new position, 0 on failure.
  virtual int64_t Seek(int64_t position) = 0;
  // Returns the current position, 0 on failure.
  virtual int64_t Tell() = 0;
  virtual void FirstPlaceholder(uint32_t, uint32_t) {}
  virtual ~ByteStream() = default;
  virtual bool IsOpen() { return false; }
  virtual void SetFirstFlag(bool value) { firstFlag = value; }
  virtual void SetSecondFlag(bool value) { secondFlag = value; }
  virtual void SecondPlaceholder() {}
  // Waits 10 ms.
  virtual void Idle() { Sleep(10); }

  bool firstFlag = false;   // written only by SetFirstFlag; read by nothing
  bool secondFlag = false;  // written only by SetSecondFlag; read by nothing
};

class FileByteStream : public ByteStream {
 public:
  // Takes ownership of an open handle; INVALID_HANDLE_VALUE stands for no file.
  explicit FileByteStream(HANDLE file) : handle(file) {}

  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  int64_t Seek(int64_t position) override;
  int64_t Tell() override;
  // Closes the handle, unless it is INVALID_HANDLE_VALUE.
  ~FileByteStream() override;
  bool IsOpen() override { return true; }
  // Ends the file at position, when a seek lands there exactly; reports nothing.
  virtual void Truncate(uint32_t position);

  HANDLE handle;  // owned; closed by the destructor
};
