#include "writer/byte_sink.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace speexflt {
namespace {

// The bytes that hold room are written from this block of zeros.
constexpr int64_t kZeroBytes = 4096;
constexpr unsigned char kNoBytes[kZeroBytes] = {};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Tries enough names beside the file to pass those left by processes that ended outright.
constexpr int kNameAttempts = 100;

// New files of this process get a number each, so that saves made at once onto one file, on
// several threads, never share a name.
std::atomic<uint32_t> newFiles{0};

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The name by which the handle's file is reached, links followed, as a path the A calls take:
// Windows gives it as "\\?\C:\..." or "\\?\UNC\server\share\...". "" when it is not known.
std::string FinalName(HANDLE file) {
  std::vector<char> name(260);
  DWORD length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()), 0);
  if (length >= name.size()) {
    name.resize(length + 1);
    length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()), 0);
  }
  if (length == 0 || length >= name.size()) return "";
  std::string found(name.data(), length);
  const std::string unc = "\\\\?\\UNC\\", local = "\\\\?\\";
  if (found.compare(0, unc.size(), unc) == 0) return "\\\\" + found.substr(unc.size());
  if (found.compare(0, local.size(), local) == 0) return found.substr(local.size());
  return found;
}

// Whether two handles reach one file.
bool SameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a, b;
  return GetFileInformationByHandle(first, &a) != 0 && GetFileInformationByHandle(second, &b) != 0 &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool DiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

}  // namespace

std::unique_ptr<FileByteSink> FileByteSink::Create(const char* path) {
  std::unique_ptr<FileByteSink> sink(new FileByteSink());
  if (!sink->WriteBeside(path)) return nullptr;
  if (sink->file_ == INVALID_HANDLE_VALUE) {
    // In place, as the file was always written: created, or emptied.
    sink->file_ = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (sink->file_ == INVALID_HANDLE_VALUE) return nullptr;
  }
  sink->holdsRoom_ = GetFileType(sink->file_) == FILE_TYPE_DISK;
  return sink;
}

// Opens the new file beside the one the path leads to, when there is a plain file or none;
// leaves file_ closed where the path is to be written in place. false when the output is
// refused: a file that may not be written over, or a disk too full for a new file.
bool FileByteSink::WriteBeside(const char* path) {
  if (*path == '\0') return false;  // a name of nothing, beside which nothing is to be made
  // A look at what the path leads to, which asks for no access: a pipe opens without waiting
  // for its other end, and only the file's kind and name are asked.
  Handle look(CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!look.valid()) {
    const DWORD error = GetLastError();
    const bool noName = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // A link that leads nowhere is a name all the same: written in place, as it always was.
    if (!noName || GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    return CreateBeside(path, INVALID_HANDLE_VALUE);
  }
  const DWORD attributes = GetFileAttributesA(path);
  if (GetFileType(look.get()) != FILE_TYPE_DISK || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return true;
  // The file a link leads to is replaced, and the link kept. A final name that the ANSI code
  // page cannot spell (the host gave a short name) reaches no file, or another: then the new
  // file goes beside the name as given.
  std::string target = FinalName(look.get());
  {
    Handle check(target.empty() ? INVALID_HANDLE_VALUE
                                : CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!check.valid() || !SameFile(check.get(), look.get())) {
      target = path;
      Handle given(CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      // A file that may not be written over is not replaced either.
      if (!given.valid()) return false;
    }
  }
  // The new file takes the attributes of the one it replaces (natively its mode and owner).
  Handle model(CreateFileA(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
  return CreateBeside(target, model.get());
}

// Creates the new file beside `target`, to be deleted with its handle until Commit keeps it.
// Where the folder allows no new file, file_ stays closed and the output is written in place.
bool FileByteSink::CreateBeside(const std::string& target, HANDLE model) {
  const std::string stem = target + ".speexflt-partial-" + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = stem + std::to_string(newFiles.fetch_add(1, std::memory_order_relaxed));
    file_ = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, model);
    if (file_ != INVALID_HANDLE_VALUE) {
      target_ = target;
      temporary_ = name;
      FILE_DISPOSITION_INFO disposition{TRUE};
      deletePending_ = SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition) != 0;
      return true;
    }
    const DWORD error = GetLastError();
    if (DiskFull(error)) return false;
    if (error != ERROR_FILE_EXISTS) return true;  // in place
  }
  return true;
}

FileByteSink::~FileByteSink() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  // Written in place, the file keeps what was written; written beside, it goes.
  if (temporary_.empty()) GiveBackRoom();
  CloseHandle(file_);
  if (!temporary_.empty() && !deletePending_) DeleteFileA(temporary_.c_str());
}

bool FileByteSink::MoveTo(int64_t position) {
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  return SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) != 0;
}

bool FileByteSink::Write(const void* bytes, size_t count) {
  DWORD done = 0;
  const bool all = WriteFile(file_, bytes, static_cast<DWORD>(count), &done, nullptr) != 0 && done == count;
  written_ += done;
  fileEnd_ = std::max(fileEnd_, written_);
  return all;
}

// The room is real bytes behind what was written: a length set with SetEndOfFile alone makes a
// sparse file on many systems (Wine's on Linux among them), which holds no room at all. The
// writes that follow go over those bytes. No more is held than asked for, so that a limit on
// the file's size (not only the disk's blocks) lets through every save that fits it.
bool FileByteSink::Reserve(uint64_t bytes) {
  if (!holdsRoom_) return true;
  const int64_t end = written_ + static_cast<int64_t>(bytes);
  if (fileEnd_ >= end) return true;
  bool held = MoveTo(fileEnd_);
  while (held && fileEnd_ < end) {
    const DWORD count = static_cast<DWORD>(std::min<int64_t>(end - fileEnd_, kZeroBytes));
    DWORD done = 0;
    held = WriteFile(file_, kNoBytes, count, &done, nullptr) != 0 && done == count;
    fileEnd_ += done;
  }
  // The next page goes where the last one ended, whatever happened here.
  return MoveTo(written_) && held;
}

bool FileByteSink::GiveBackRoom() {
  if (!holdsRoom_ || fileEnd_ == written_) return true;
  if (!MoveTo(written_) || SetEndOfFile(file_) == 0) return false;
  fileEnd_ = written_;
  return true;
}

bool FileByteSink::Commit() {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  bool whole = GiveBackRoom();
  if (temporary_.empty()) {
    whole &= CloseHandle(file_) != 0;
    file_ = INVALID_HANDLE_VALUE;
    return whole;
  }
  if (whole && deletePending_) {
    FILE_DISPOSITION_INFO disposition{FALSE};
    whole = SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    deletePending_ = !whole;
  }
  // A close that fails may have lost bytes the system had not yet written out.
  whole &= CloseHandle(file_) != 0;
  file_ = INVALID_HANDLE_VALUE;
  whole = whole && MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!whole && !deletePending_) DeleteFileA(temporary_.c_str());
  temporary_.clear();
  return whole;
}

}  // namespace speexflt
