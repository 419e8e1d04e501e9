#include "files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include "platform/platform.h"

#include "text_encoding.h"
#else
#include <unistd.h>
#endif

namespace {

std::string Reason(int error) { return std::strerror(error); }

#ifdef _WIN32
using StatRecord = struct _stat64;
int StatPath(const std::string& path, StatRecord* info) { return _wstat64(Widen(path).c_str(), info); }
int RemovePath(const std::string& path) { return _wremove(Widen(path).c_str()); }
#else
using StatRecord = struct stat;
int StatPath(const std::string& path, StatRecord* info) { return stat(path.c_str(), info); }
int RemovePath(const std::string& path) { return std::remove(path.c_str()); }
#endif

bool IsFolder(const std::string& path) {
  StatRecord info;
  return StatPath(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the name itself names something (a dangling link too), and whether that is a plain
// file rather than a link, a folder or a device.
bool NameExists(const std::string& path, bool* plainFile = nullptr) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  if (plainFile != nullptr) *plainFile = (attributes & notPlain) == 0;
#else
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  if (plainFile != nullptr) *plainFile = S_ISREG(info.st_mode);
#endif
  return true;
}

struct FileNumber {
  uint64_t device = 0;
  uint64_t file = 0;
};

#ifdef _WIN32
bool NumberOfHandle(HANDLE handle, FileNumber* number) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  number->device = info.dwVolumeSerialNumber;
  number->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}
#endif

// The file a path leads to, links followed; false when it leads to none.
bool NumberOf(const std::string& path, FileNumber* number) {
#ifdef _WIN32
  // No access is asked for, only the file's information; folders open with backup semantics.
  HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = NumberOfHandle(handle, number);
  CloseHandle(handle);
  return known;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  number->device = static_cast<uint64_t>(info.st_dev);
  number->file = static_cast<uint64_t>(info.st_ino);
  return true;
#endif
}

// The same for an open stream; false for a pipe or a terminal, which is no file of a folder.
bool NumberOf(std::FILE* stream, FileNumber* number) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
         NumberOfHandle(handle, number);
#else
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  number->device = static_cast<uint64_t>(info.st_dev);
  number->file = static_cast<uint64_t>(info.st_ino);
  return true;
#endif
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

SoundFile OpenSoundFile(const std::string& path, int mode, SF_INFO* info) {
#ifdef _WIN32
  return SoundFile(sf_wchar_open(Widen(path).c_str(), mode, info));
#else
  return SoundFile(sf_open(path.c_str(), mode, info));
#endif
}

int64_t FileBytes(const std::string& path) {
  StatRecord info;
  if (StatPath(path, &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

void UseBinaryMode(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool IsSeekable(std::FILE* stream) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
#else
  return lseek(fileno(stream), 0, SEEK_CUR) != -1;
#endif
}

bool IsPlainFile(const std::string& path) {
  StatRecord info;
  return StatPath(path, &info) == 0 && S_ISREG(info.st_mode);
}

std::string WhyUnreadable(const std::string& path) {
  if (IsFolder(path)) return Reason(EISDIR);
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return Reason(errno);
  std::fclose(file);
  return "";
}

std::string WhyUncreatable(const std::string& path) {
  if (IsFolder(path)) return Reason(EISDIR);
  const bool existed = NameExists(path);
  std::FILE* file = OpenFile(path, "ab");
  if (file == nullptr) return Reason(errno);
  std::fclose(file);
  if (!existed) RemovePath(path);
  return "";
}

bool IsSameFile(const std::string& first, const std::string& second) {
  FileNumber a, b;
  return NumberOf(first, &a) && NumberOf(second, &b) && a.device == b.device && a.file == b.file;
}

bool IsSameFile(const std::string& path, std::FILE* stream) {
  FileNumber a, b;
  return NumberOf(path, &a) && NumberOf(stream, &b) && a.device == b.device && a.file == b.file;
}

OutputGuard::OutputGuard(std::string path)
    : path_(std::move(path)), existed_(IsStandardStream(path_) || NameExists(path_)) {}

std::string OutputGuard::Discard() const {
  if (IsStandardStream(path_)) return "";  // standard output: nothing of the run's to take back
  bool plainFile = false;
  if (!NameExists(path_, &plainFile)) return "";
  if (existed_) return "; " + path_ + " was there before and is left in place";
  if (!plainFile) return "; " + path_ + " is not a plain file and is left in place";
  if (RemovePath(path_) != 0) return "; " + path_ + " could not be removed: " + Reason(errno);
  return "; " + path_ + " was removed";
}
