#include "reader/byte_stream.h"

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

uint32_t FileByteStream::Read(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle, buffer, count, &done, nullptr)) return 0;
  return done;
}

uint32_t FileByteStream::Write(const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(handle, buffer, count, &done, nullptr)) return 0;
  return done;
}

int64_t FileByteStream::Seek(int64_t position) { return MoveFilePointer(handle, position, FILE_BEGIN); }

int64_t FileByteStream::Tell() { return MoveFilePointer(handle, 0, FILE_CURRENT); }

FileByteStream::~FileByteStream() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

void FileByteStream::Truncate(uint32_t position) {
  // Only a seek (through the virtual slot) that lands exactly on the position may end the file
  // there; a failed seek reads as 0, so Truncate(0) cannot tell it apart and tries anyway.
  if (Seek(static_cast<int64_t>(position)) == static_cast<int64_t>(position)) SetEndOfFile(handle);
}
