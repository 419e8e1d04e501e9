/*
 * Wraps a stdio stream that the sink owns until its destructor closes it, with write and flush
 * results reduced to true or false.
 */
#include "writer/byte_sink.h"

#include <new>

namespace speexflt {

std::unique_ptr<FileByteSink> FileByteSink::Create(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return nullptr;
  std::unique_ptr<FileByteSink> sink(new (std::nothrow) FileByteSink(file));
  // No sink took ownership, so no destructor will close the handle.
  if (sink == nullptr) std::fclose(file);
  return sink;
}

FileByteSink::~FileByteSink() { std::fclose(file_); }

bool FileByteSink::Write(const void* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, file_) == count;
}

bool FileByteSink::Flush() { return std::fflush(file_) == 0; }

}  // namespace speexflt
