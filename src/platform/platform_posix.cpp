// Native stand-in for the Windows services in platform.h, over POSIX files and the C heap.
// It keeps Windows' observable behaviour where the module depends on it: failure values,
// GetLastError after SetFilePointer, a file whose disposition is to be deleted going away
// with its last handle, a new file taking its attributes (here: its mode and, where the
// process may give it, its owner) from a template file, zero-filled movable blocks with a lock count behind a
// table of handles, fixed blocks that are their own handle, and handles that Windows would not
// know (freed, or never allocated) answered as Windows answers them rather than followed, so
// that native runs of a host's mistakes see what the DLL would.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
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
constexpr DWORD kErrorWriteProtect = 19;
constexpr DWORD kErrorNameTooLong = 206;
constexpr DWORD kErrorInsufficientBuffer = 122;

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return kErrorFileNotFound;
    case EACCES: case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case EROFS: return kErrorWriteProtect;
    case ENAMETOOLONG: return kErrorNameTooLong;
    default: return kErrorGeneric;
  }
}

// A call's failure, as Windows reports it: FALSE, and the error for GetLastError.
BOOL Fail(int error) {
  lastError = ErrorFromErrno(error);
  return FALSE;
}

// A file handle is the descriptor itself; INVALID_HANDLE_VALUE (-1) is never a descriptor.
int Descriptor(HANDLE file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)); }

// The files opened with DELETE access, whose disposition can be set: their names, and whether
// they are to be deleted. A few saves at a time open such a file; the table allocates nothing.
struct DeletableFile {
  int descriptor;  // -1 while the entry is free
  bool deletePending;
  bool nameless;  // deletePending, with the name given up (O_TMPFILE) until it is cleared
  char* path;     // its entry in deletablePaths
};
constexpr size_t kDeletableFiles = 64;
std::mutex deletableLock;
DeletableFile deletableFiles[kDeletableFiles] = {};
// Apart from the entries, so that a process touches only the memory of the names it keeps.
char deletablePaths[kDeletableFiles][PATH_MAX];
bool deletableReady = false;

// The entry of a descriptor, or with -1 a free one; null when there is none. The caller holds
// deletableLock.
DeletableFile* DeletableEntry(int descriptor) {
  if (!deletableReady) {
    for (size_t i = 0; i < kDeletableFiles; ++i) deletableFiles[i] = {-1, false, false, deletablePaths[i]};
    deletableReady = true;
  }
  for (DeletableFile& entry : deletableFiles)
    if (entry.descriptor == descriptor) return &entry;
  return nullptr;
}

// The folder that holds a path, as a path ("." for a bare name).
bool FolderOf(const char* path, char (&folder)[PATH_MAX]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return std::snprintf(folder, sizeof folder, ".") > 0;
  const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= sizeof folder) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

// Swaps the named, still empty file behind `entry` for a nameless one in the same folder, with
// the same mode and owner, and gives up the name; false (the file keeps its name) where the file
// system has no nameless files.
bool GiveUpName(DeletableFile& entry) {
  char folder[PATH_MAX];
  struct stat info;
  if (!FolderOf(entry.path, folder) || fstat(entry.descriptor, &info) != 0 || info.st_size != 0) return false;
  const int nameless = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, info.st_mode & 07777);
  if (nameless < 0) return false;
  if (fchown(nameless, info.st_uid, info.st_gid) != 0) errno = 0;  // only root gives files away
  if (fchmod(nameless, info.st_mode & 07777) != 0 || dup3(nameless, entry.descriptor, O_CLOEXEC) < 0) {
    close(nameless);
    return false;
  }
  close(nameless);
  unlink(entry.path);
  return true;
}

// Gives a nameless file its name again; false when something has taken the name meanwhile.
bool TakeBackName(const DeletableFile& entry) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", entry.descriptor);
  return linkat(AT_FDCWD, self, AT_FDCWD, entry.path, AT_SYMLINK_FOLLOW) == 0;
}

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
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (path == nullptr) {
    lastError = kErrorInvalidParameter;
    return INVALID_HANDLE_VALUE;
  }
  // No access at all asks only about the file: a path descriptor, which opens a pipe or a
  // device without waiting for the other end.
  int mode = O_PATH;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) mode = O_RDWR;
  else if (access & GENERIC_WRITE) mode = O_WRONLY;
  else if (access & GENERIC_READ) mode = O_RDONLY;
  if (disposition == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
  if (disposition == CREATE_NEW) mode |= O_CREAT | O_EXCL;
  int fd = open(path, mode | O_CLOEXEC, 0666);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // Windows refuses to open a directory as a file, but for a look at it (backup semantics).
  struct stat info;
  if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    lastError = kErrorAccessDenied;
    return INVALID_HANDLE_VALUE;
  }
  // A new file takes the template's mode and, where the process may give it, its owner.
  struct stat model;
  if (disposition == CREATE_NEW && templateFile != nullptr && templateFile != INVALID_HANDLE_VALUE &&
      fstat(Descriptor(templateFile), &model) == 0) {
    if (fchown(fd, model.st_uid, model.st_gid) != 0) errno = 0;
    if (fchmod(fd, model.st_mode & 07777) != 0) errno = 0;
  }
  if (access & DELETE) {
    std::lock_guard<std::mutex> guard(deletableLock);
    DeletableFile* entry = DeletableEntry(-1);
    if (entry == nullptr || std::strlen(path) >= PATH_MAX) {  // Windows too limits what it holds
      close(fd);
      lastError = kErrorNotEnoughMemory;
      return INVALID_HANDLE_VALUE;
    }
    entry->descriptor = fd;
    entry->deletePending = false;
    entry->nameless = false;
    std::strcpy(entry->path, path);
  }
  lastError = NO_ERROR;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD bytes) {
  if (kind != FileDispositionInfo || information == nullptr || bytes < sizeof(FILE_DISPOSITION_INFO))
    return Fail(EINVAL);
  const bool deleteFile = static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile != FALSE;
  std::lock_guard<std::mutex> guard(deletableLock);
  DeletableFile* entry = DeletableEntry(Descriptor(file));
  if (entry == nullptr) {  // not opened with DELETE access
    lastError = kErrorAccessDenied;
    return FALSE;
  }
  if (deleteFile && !entry->deletePending) {
    entry->nameless = GiveUpName(*entry);
  } else if (!deleteFile && entry->nameless) {
    if (!TakeBackName(*entry)) return Fail(errno);
    entry->nameless = false;
  }
  entry->deletePending = deleteFile;
  return TRUE;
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

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  const off_t reached = lseek(Descriptor(file), static_cast<off_t>(distance.QuadPart), whence);
  if (reached < 0) return Fail(errno);
  if (position != nullptr) position->QuadPart = static_cast<LONGLONG>(reached);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* /*overlapped*/) {
  if (done) *done = 0;
  size_t total = 0;
  while (total < count) {  // like WriteFile on a disk file: short only when the disk is full
    const ssize_t wrote = write(Descriptor(file), static_cast<const char*>(buffer) + total, count - total);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (done) *done = static_cast<DWORD>(total);
      return Fail(errno);
    }
    total += static_cast<size_t>(wrote);
  }
  if (done) *done = static_cast<DWORD>(total);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  const off_t here = lseek(Descriptor(file), 0, SEEK_CUR);
  if (here < 0 || ftruncate(Descriptor(file), here) != 0) return Fail(errno);
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  struct stat info;
  if (fstat(Descriptor(file), &info) != 0) {
    lastError = kErrorInvalidHandle;
    return FILE_TYPE_UNKNOWN;
  }
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_CHAR;
  return FILE_TYPE_PIPE;  // a FIFO or a socket
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  struct stat info;
  if (information == nullptr || fstat(Descriptor(file), &info) != 0) return Fail(information == nullptr ? EINVAL : errno);
  *information = {};
  information->dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev);
  information->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_ino) >> 32);
  information->nFileIndexLow = static_cast<DWORD>(info.st_ino);
  information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat info;
  if (path == nullptr) return INVALID_FILE_ATTRIBUTES;
  if (stat(path, &info) != 0) {
    // A link that leads nowhere is still a name, as a symbolic link is on Windows.
    if (lstat(path, &info) == 0) return FILE_ATTRIBUTE_REPARSE_POINT;
    Fail(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return access(path, W_OK) == 0 ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
}

DWORD GetFinalPathNameByHandleA(HANDLE file, char* path, DWORD size, DWORD /*flags*/) {
  char self[64];
  char found[PATH_MAX];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", Descriptor(file));
  const ssize_t length = readlink(self, found, sizeof found - 1);
  if (length < 0) {
    Fail(errno);
    return 0;
  }
  // As on Windows: the length without the terminator, or the room needed with it.
  if (static_cast<size_t>(length) >= size) {
    lastError = kErrorInsufficientBuffer;
    return static_cast<DWORD>(length) + 1;
  }
  std::memcpy(path, found, static_cast<size_t>(length));
  path[length] = '\0';
  return static_cast<DWORD>(length);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) return Fail(EINVAL);
  struct stat info;
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(to, &info) == 0) {
    lastError = ERROR_FILE_EXISTS;
    return FALSE;
  }
  return rename(from, to) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || unlink(path) != 0) return Fail(path == nullptr ? EINVAL : errno);
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  if (object == INVALID_HANDLE_VALUE) {
    lastError = kErrorInvalidHandle;
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(deletableLock);
    if (DeletableFile* entry = DeletableEntry(Descriptor(object))) {
      // A nameless file goes with its descriptor; a named one is deleted by its name.
      if (entry->deletePending && !entry->nameless) unlink(entry->path);
      entry->descriptor = -1;
    }
  }
  if (close(Descriptor(object)) != 0) {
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
