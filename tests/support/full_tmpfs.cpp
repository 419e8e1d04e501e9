/*
 * Mounts a size-limited tmpfs over a temporary folder, writes zero blocks until one fails, then
 * shortens that filler to give back the room asked for. Failures are kept in why_, and mounted_
 * tells the destructor whether to unmount.
 */
#include "full_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

FullTmpfs::FullTmpfs(size_t room, size_t size) {
  if (geteuid() != 0) {
    why_ = "not root";
    return;
  }
  // Once per process: a namespace of its own, whose mounts do not travel back to the system's.
  static const bool ownNamespace =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  const std::string options = "size=" + std::to_string(size);
  // Without the private namespace the mount is not even tried, so it cannot show up in the
  // system's.
  if (!ownNamespace || mount("speexflt-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
  std::FILE* filler = std::fopen(File("filler").c_str(), "wb");
  const char block[4096] = {};
  // Flushing each block makes a full disk end the loop at once.
  while (filler != nullptr && std::fwrite(block, 1, sizeof block, filler) == sizeof block &&
         std::fflush(filler) == 0) {
  }
  if (filler == nullptr) return;
  // Hand back the room asked for: the filler, shorter by that many bytes.
  struct stat info;
  // With room 4096, a filler of 65536 bytes is cut to 61440; one smaller than room stays whole.
  if (room > 0 && fstat(fileno(filler), &info) == 0 && info.st_size >= static_cast<off_t>(room)) {
    if (ftruncate(fileno(filler), info.st_size - static_cast<off_t>(room)) != 0) why_ = "cannot make room";
  }
  std::fclose(filler);
}

FullTmpfs::~FullTmpfs() {
  // Detaching works even with files still open there, and happens before dir_ is destroyed.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::istringstream listing(RunCommand("ls -A " + ShellQuote(folder)).output);
  for (std::string name; std::getline(listing, name);)
    if (name != "filler") names.push_back(name);
  return names;
}
