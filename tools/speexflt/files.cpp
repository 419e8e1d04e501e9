#include "files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string Reason(int error) { return std::strerror(error); }

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the name itself names something (a dangling link too), and whether that is a plain
// file rather than a link, a folder or a device.
bool NameExists(const std::string& path, bool* plainFile = nullptr) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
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

// The file a path leads to, links followed; false when it leads to none.
bool NumberOf(const std::string& path, FileNumber* number) {
#ifdef _WIN32
  // No access is asked for, only the file's information; folders open with backup semantics.
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return false;
  number->device = info.dwVolumeSerialNumber;
  number->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  number->device = static_cast<uint64_t>(info.st_dev);
  number->file = static_cast<uint64_t>(info.st_ino);
#endif
  return true;
}

}  // namespace

std::string WhyUnreadable(const std::string& path) {
  if (IsFolder(path)) return Reason(EISDIR);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Reason(errno);
  std::fclose(file);
  return "";
}

std::string WhyUncreatable(const std::string& path) {
  if (IsFolder(path)) return Reason(EISDIR);
  const bool existed = NameExists(path);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return Reason(errno);
  std::fclose(file);
  if (!existed) std::remove(path.c_str());
  return "";
}

bool IsSameFile(const std::string& first, const std::string& second) {
  FileNumber a, b;
  return NumberOf(first, &a) && NumberOf(second, &b) && a.device == b.device && a.file == b.file;
}

OutputGuard::OutputGuard(std::string path) : path_(std::move(path)), existed_(NameExists(path_)) {}

std::string OutputGuard::Discard() const {
  bool plainFile = false;
  if (!NameExists(path_, &plainFile)) return "";
  if (existed_) return "; " + path_ + " was there before and is left in place";
  if (!plainFile) return "; " + path_ + " is not a plain file and is left in place";
  if (std::remove(path_.c_str()) != 0) return "; " + path_ + " could not be removed: " + Reason(errno);
  return "; " + path_ + " was removed";
}
