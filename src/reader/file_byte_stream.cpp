#include "reader/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace speexflt {
namespace {

// SetFilePointer's 64-bit form: the low word is the result, the high word comes back through
// its pointer. INVALID_SET_FILE_POINTER is also a valid low word, so only GetLastError tells a
// failure apart; a failure reads as -1, which no position is.
int64_t MoveFilePointer(HANDLE file, int64_t distance, DWORD method) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)),
                                   &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
}

}  // namespace

std::unique_ptr<FileByteStream> FileByteStream::Open(const char* path, uint32_t bufferBytes) {
  // Another program may hold the file open, even be writing it (a recording in progress): the
  // reader takes what is there.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  try {
    return std::make_unique<FileByteStream>(file, bufferBytes);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
}

FileByteStream::FileByteStream(HANDLE file, uint32_t bufferBytes) : handle_(file) {
  buffer_.resize(bufferBytes);
}

FileByteStream::~FileByteStream() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

uint32_t FileByteStream::ReadFromFile(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
  return std::min<DWORD>(done, count);
}

uint32_t FileByteStream::Read(void* buffer, uint32_t count) {
  if (buffer_.empty()) return ReadFromFile(buffer, count);
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (taken_ == buffered_) {
      taken_ = 0;
      buffered_ = ReadFromFile(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
      if (buffered_ == 0) break;  // the end, or a failed read
    }
    const uint32_t take = std::min(count - done, buffered_ - taken_);
    std::memcpy(out + done, buffer_.data() + taken_, take);
    taken_ += take;
    done += take;
  }
  return done;
}

int64_t FileByteStream::Seek(int64_t position) {
  buffered_ = taken_ = 0;  // what was read ahead is no longer next
  return MoveFilePointer(handle_, position, FILE_BEGIN);
}

int64_t FileByteStream::Tell() {
  const int64_t filePosition = MoveFilePointer(handle_, 0, FILE_CURRENT);
  // The bytes read ahead are still to come.
  return filePosition < 0 ? -1 : filePosition - (buffered_ - taken_);
}

}  // namespace speexflt
