// Where a save's pages go: the twin of the reader's ByteStream. FileByteSink, the module's
// only sink, is the standard library's buffered file stream over the output file; the writer
// flushes it after every page, so that the call that produced a page learns whether it reached
// the system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace speexflt {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Writes the bytes; false when not all of them could be written.
  virtual bool Write(const void* bytes, size_t count) = 0;
  // Hands what was written to the system; false when it cannot.
  virtual bool Flush() = 0;

 protected:
  ByteSink() = default;
};

class FileByteSink final : public ByteSink {
 public:
  // Creates the file, or empties an existing one; none when it cannot.
  static std::unique_ptr<FileByteSink> Create(const char* path);
  ~FileByteSink() override;  // closes the file; the result is not examined

  bool Write(const void* bytes, size_t count) override;
  bool Flush() override;

 private:
  explicit FileByteSink(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace speexflt
