#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include "platform/platform.h"

#include "text_encoding.h"
#else
#include <dirent.h>
#include <signal.h>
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

// Creates `path` empty, only if nothing has that name; 0 or the errno of the failure. With a
// file to take the place of, it gets that file's permissions (and, where the driver may give it,
// its owner) before anything is written, as a file written over in place keeps them.
int CreateNewFile(const std::string& path, const std::string& replaced) {
#ifdef _WIN32
  (void)replaced;
  const int file = _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file < 0) return errno;
  _close(file);
#else
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) return errno;
  struct stat old;
  if (!replaced.empty() && stat(replaced.c_str(), &old) == 0) {
    // Only root may give a file away: for anyone else the new file is their own, as is right.
    if (fchown(file, old.st_uid, old.st_gid) != 0) errno = 0;
    if (fchmod(file, old.st_mode & 07777) != 0) errno = 0;
  }
  close(file);
#endif
  return 0;
}

#ifdef _WIN32
// What Windows opens a name as (FILE_TYPE_DISK, _CHAR for NUL, CON and COM1, _PIPE), whatever
// attributes it reports; FILE_TYPE_UNKNOWN when it opens nothing.
DWORD TypeOfName(const std::string& path) {
  HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type;
}
#endif

// The folder a path is in, as a path ("." for a bare name), and the name in it.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}
std::string NameIn(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned long ThisProcess() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Whether a process of that id runs (or may: one the driver may not ask about is taken as running).
bool ProcessRuns(unsigned long id) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
#else
  return id <= static_cast<unsigned long>(INT32_MAX) && (kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH);
#endif
}

// The process id in a temporary file's name, "TARGET.speexflt-partial-PID" or "...-PID-N", or 0
// when the name is no such file's.
unsigned long TemporaryFileProcess(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (digits == 0 || digits > 10) return 0;
  if (digits < rest.size() &&
      (rest[digits] != '-' || digits + 1 == rest.size() || rest.find_first_not_of("0123456789", digits + 1) != std::string::npos))
    return 0;
  return std::strtoul(rest.substr(0, digits).c_str(), nullptr, 10);
}

// Removes the temporary files that runs onto `target` left beside it when they were ended
// outright, those of processes that are gone. Only plain files of that name are removed.
void RemoveLeftTemporaryFiles(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = NameIn(target) + ".speexflt-partial-";
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Widen(folder + "\\" + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
#else
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) names.push_back(entry->d_name);
  closedir(listing);
#endif
  for (const std::string& name : names) {
    const unsigned long process = TemporaryFileProcess(name, prefix);
    bool plainFile = false;
    const std::string path = folder + "/" + name;
    if (process != 0 && process != ThisProcess() && !ProcessRuns(process) && NameExists(path, &plainFile) && plainFile)
      RemovePath(path);
  }
}

}  // namespace

bool IsDevice(const std::string& path) {
#ifdef _WIN32
  return TypeOfName(path) == FILE_TYPE_CHAR;
#else
  StatRecord info;
  return StatPath(path, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
#endif
}

bool IsNamedPipe(const std::string& path) {
#ifdef _WIN32
  return TypeOfName(path) == FILE_TYPE_PIPE;
#else
  StatRecord info;
  return StatPath(path, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
#endif
}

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
  if (StatPath(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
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

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (replacing()) RemovePath(temporary_);
}

std::string OutputFile::Prepare() {
  if (IsStandardStream(path_)) return "";
  if (IsFolder(path_)) return Reason(EISDIR);
  target_ = path_;
#ifdef _WIN32
  // NUL, CON, and nul.wav too (a device's name with any extension), are written in place.
  if (const DWORD type = TypeOfName(path_); type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN) {
    existed_ = true;
    return "";
  }
#endif
  bool plainFile = false;
  existed_ = NameExists(path_, &plainFile);
#ifndef _WIN32
  // A link to a plain file: the file it leads to is replaced, and the link keeps leading to it.
  struct stat info;
  if (existed_ && !plainFile && stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (char* resolved = realpath(path_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
      plainFile = true;
    }
  }
#endif
  if (existed_ && !plainFile) return "";  // a device, a pipe, a dangling link: in place
  if (existed_) {
    // A file that may not be written over is not replaced either.
    const std::string why = WhyUncreatable(target_);
    if (!why.empty()) return why;
  }
  RemoveLeftTemporaryFiles(target_);
  const std::string process = std::to_string(ThisProcess());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        target_ + ".speexflt-partial-" + process + (attempt == 0 ? "" : "-" + std::to_string(attempt));
    const int error = CreateNewFile(name, existed_ ? target_ : "");
    if (error == 0) {
      temporary_ = name;
      return "";
    }
    // A file that may be written over, in a folder that takes no new file: the temporary file
    // is what the folder refuses, which "Permission denied" alone does not say.
    if (error == EACCES && existed_)
      return Reason(error) + " to make a file in " + FolderOf(target_) + ", which the output needs: it is written beside " +
             NameIn(target_) + " first, as " + NameIn(target_) + ".speexflt-partial-PID, and then moved over it";
    if (error != EEXIST) return Reason(error);
  }
  return Reason(EEXIST);
}

std::string OutputFile::Commit() {
  if (!replacing()) return "";
  std::string why;
#ifdef _WIN32
  if (MoveFileExW(Widen(temporary_).c_str(), Widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
    why = ErrorText(GetLastError());
#else
  if (rename(temporary_.c_str(), target_.c_str()) != 0) why = Reason(errno);
#endif
  if (!why.empty()) {
    const std::string finished = temporary_;
    return "cannot move the finished output, " + finished + ", to " + path_ + ": " + why + Discard();
  }
  temporary_.clear();
  return "";
}

std::string OutputFile::Discard() {
  if (IsStandardStream(path_)) return "";
  if (replacing()) {
    std::string removal;
    if (RemovePath(temporary_) != 0 && errno != ENOENT)
      removal = "; the unfinished " + temporary_ + " could not be removed: " + Reason(errno);
    temporary_.clear();
    return removal + "; " + path_ + (existed_ ? " is left as it was" : " was not created");
  }
  return existed_ && NameExists(path_) ? "; " + path_ + " was there before and is left in place" : "";
}
