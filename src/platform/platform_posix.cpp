// Native stand-in for the Windows services in platform.h, over POSIX files and the C heap.
// It keeps Windows' observable behaviour where the module depends on it: failure values,
// GetLastError after SetFilePointer, zero-filled movable blocks with a lock count behind a
// table of handles, fixed blocks that are their own handle, and handles that Windows would not
// know (freed, or never allocated) answered as Windows answers them rather than followed, so
// that native runs of a host's mistakes see what the DLL would.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD lastError = NO_ERROR;
std::atomic<uint64_t> readFileCalls{0};

// ERROR_* values as Windows reports them, for the few conditions that can arise here.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorGeneric = 31;

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return kErrorFileNotFound;
    case EACCES: case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    default: return kErrorGeneric;
  }
}

// A file handle is the descriptor itself; INVALID_HANDLE_VALUE (-1) is never a descriptor.
int Descriptor(HANDLE file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)); }

// A global block: a header, then the caller's bytes.
struct GlobalBlock {
  GlobalBlock* previous;  // the list of fixed blocks
  GlobalBlock* next;
  size_t bytes;
  unsigned lockCount;  // movable blocks only: Windows counts no locks on a fixed block
  alignas(std::max_align_t) unsigned char data[1];
};

// A movable block is reached through a table of handles, as on Windows: its handle is the
// address of its entry, so a handle is checked without reading anything it points to, and a
// freed entry is the first handed out again, so that a new block often gets the handle of the
// block freed just before it. The table holds 65536 blocks at once and, like the rest of the
// stand-in, allocates nothing.
struct HandleEntry {
  GlobalBlock* block;     // null while the entry is free
  HandleEntry* nextFree;  // the free entries, the last freed first
};
constexpr size_t kHandleEntries = 65536;

// Sessions may live on several threads at once.
std::mutex blocksLock;
HandleEntry handleEntries[kHandleEntries];
HandleEntry* freeEntries = nullptr;
size_t usedEntries = 0;  // entries ever handed out: the rest of the table is untouched
// A fixed block's handle is its data itself; the live ones are on one list, which lives in the
// blocks themselves.
GlobalBlock* fixedBlocks = nullptr;
size_t liveBlockCount = 0;

HandleEntry* EntryOf(HGLOBAL handle) {
  const auto address = reinterpret_cast<uintptr_t>(handle);
  const auto first = reinterpret_cast<uintptr_t>(handleEntries);
  if (address < first || address >= first + sizeof handleEntries) return nullptr;
  if ((address - first) % sizeof(HandleEntry) != 0) return nullptr;
  return reinterpret_cast<HandleEntry*>(handle);
}

// The movable block behind a live handle, or null. The caller holds blocksLock.
GlobalBlock* MovableBlock(HGLOBAL handle) {
  const HandleEntry* entry = EntryOf(handle);
  return entry != nullptr ? entry->block : nullptr;
}

// The fixed block whose handle this is, or null. The caller holds blocksLock.
GlobalBlock* FixedBlock(HGLOBAL handle) {
  for (GlobalBlock* block = fixedBlocks; block != nullptr; block = block->next)
    if (block->data == handle) return block;
  return nullptr;
}

// The block behind a live handle, or null (with Windows' error) for any other handle: freed,
// or never allocated. Windows locks a pointer-aligned value that is no handle to itself when
// there is memory behind it; the stand-in cannot tell, and answers null as for the rest. The
// caller holds blocksLock.
GlobalBlock* LiveBlock(HGLOBAL handle) {
  GlobalBlock* block = MovableBlock(handle);
  if (block == nullptr) block = FixedBlock(handle);
  if (block == nullptr) lastError = kErrorInvalidHandle;
  return block;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*shareMode*/, void* /*security*/,
                   DWORD disposition, DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (path == nullptr) {
    lastError = kErrorInvalidParameter;
    return INVALID_HANDLE_VALUE;
  }
  int mode = O_RDONLY;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) mode = O_RDWR;
  else if (access & GENERIC_WRITE) mode = O_WRONLY;
  if (disposition == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
  int fd = open(path, mode | O_CLOEXEC, 0666);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // Windows refuses to open a directory as a file; so does the stand-in.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    lastError = kErrorAccessDenied;
    return INVALID_HANDLE_VALUE;
  }
  lastError = NO_ERROR;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* /*overlapped*/) {
  readFileCalls.fetch_add(1, std::memory_order_relaxed);
  if (done) *done = 0;
  size_t total = 0;
  while (total < count) {  // like ReadFile on a disk file: short only at the end
    ssize_t got = read(Descriptor(file), static_cast<char*>(buffer) + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      lastError = ErrorFromErrno(errno);
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (done) *done = static_cast<DWORD>(total);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method) {
  int64_t distance = distanceHigh
      ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                             static_cast<uint32_t>(distanceLow))
      : static_cast<int64_t>(distanceLow);
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  off_t position = lseek(Descriptor(file), static_cast<off_t>(distance), whence);
  if (position < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  uint64_t result = static_cast<uint64_t>(position);
  if (distanceHigh) {
    *distanceHigh = static_cast<LONG>(result >> 32);
  } else if (result > 0xFFFFFFFEu) {
    // Without a high word a position past 4 GiB cannot be reported; Windows fails the call.
    lastError = kErrorInvalidParameter;
    return INVALID_SET_FILE_POINTER;
  }
  lastError = NO_ERROR;
  return static_cast<DWORD>(result & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE object) {
  if (object == INVALID_HANDLE_VALUE || close(Descriptor(object)) != 0) {
    lastError = kErrorInvalidHandle;
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  size_t total = offsetof(GlobalBlock, data) + (bytes ? bytes : 1);
  void* memory = ::operator new(total, std::nothrow);  // aligned for any object, as blocks are
  if (memory == nullptr) {
    lastError = kErrorNotEnoughMemory;
    return nullptr;
  }
  if (flags & GMEM_ZEROINIT) std::memset(memory, 0, total);
  GlobalBlock* block = static_cast<GlobalBlock*>(memory);
  block->bytes = bytes;
  block->lockCount = 0;
  std::lock_guard<std::mutex> guard(blocksLock);
  if (!(flags & GMEM_MOVEABLE)) {
    block->previous = nullptr;
    block->next = fixedBlocks;
    if (fixedBlocks != nullptr) fixedBlocks->previous = block;
    fixedBlocks = block;
    ++liveBlockCount;
    return block->data;
  }
  HandleEntry* entry = freeEntries;
  if (entry != nullptr) freeEntries = entry->nextFree;
  else if (usedEntries < kHandleEntries) entry = &handleEntries[usedEntries++];
  if (entry == nullptr) {  // every handle is taken
    ::operator delete(memory);
    lastError = kErrorNotEnoughMemory;
    return nullptr;
  }
  entry->block = block;
  ++liveBlockCount;
  return entry;
}

void* GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(blocksLock);
  GlobalBlock* block = LiveBlock(handle);
  if (block == nullptr) return nullptr;
  if (EntryOf(handle) != nullptr && block->lockCount < GMEM_LOCKCOUNT) ++block->lockCount;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(blocksLock);
  GlobalBlock* block = LiveBlock(handle);
  if (block == nullptr) return FALSE;
  if (block->lockCount > 0) --block->lockCount;
  return block->lockCount > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(blocksLock);
  GlobalBlock* block = LiveBlock(handle);
  // Windows returns the handle when it cannot free it.
  if (block == nullptr) return handle;
  if (HandleEntry* entry = EntryOf(handle)) {
    entry->block = nullptr;
    entry->nextFree = freeEntries;
    freeEntries = entry;
  } else {
    if (block->previous != nullptr) block->previous->next = block->next;
    else fixedBlocks = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
  }
  --liveBlockCount;
  ::operator delete(block);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(blocksLock);
  const GlobalBlock* block = LiveBlock(handle);
  return block != nullptr ? block->bytes : 0;
}

UINT GlobalFlags(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(blocksLock);
  const GlobalBlock* block = LiveBlock(handle);
  return block != nullptr ? block->lockCount & GMEM_LOCKCOUNT : GMEM_INVALID_HANDLE;
}

SIZE_T GlobalLiveBlockCount() {
  std::lock_guard<std::mutex> guard(blocksLock);
  return liveBlockCount;
}

uint64_t ReadFileCallCount() { return readFileCalls.load(std::memory_order_relaxed); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
