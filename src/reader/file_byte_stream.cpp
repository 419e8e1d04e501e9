#include "reader/byte_stream.h"

namespace speexflt {
namespace {

// SetFilePointer's 64-bit form: the low word is the result, the high word comes back through
// its pointer. INVALID_SET_FILE_POINTER is also a valid low word, so only GetLastError tells a
// failure apart; a failure reads as position 0.
int64_t MoveFilePointer(HANDLE file, int64_t distance, DWORD method) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)),
                                   &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
}

}  // namespace

FileByteStream::~FileByteStream() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

uint32_t FileByteStream::Read(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
  return done;
}

int64_t FileByteStream::Seek(int64_t position) { return MoveFilePointer(handle_, position, FILE_BEGIN); }

int64_t FileByteStream::Tell() { return MoveFilePointer(handle_, 0, FILE_CURRENT); }

}  // namespace speexflt
