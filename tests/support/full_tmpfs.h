// A small tmpfs of `size` bytes, filled up, for a test's life: a file system on which the next
// write fails with "No space left on device", or the next writes past `room` bytes (in whole
// 4 KiB blocks). With room for all of it, it is just small.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "test_support.h"

// It is mounted in a mount namespace of the test process's own, so that nothing outside sees it
// and it goes with the process however the process ends. Needs root; why() says what kept it
// from being made, and tests skip then.
class FullTmpfs {
 public:
  explicit FullTmpfs(size_t room = 0, size_t size = 64 * 1024);
  ~FullTmpfs();
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// The names in a folder, links and all, but for the filler of a full disk.
std::vector<std::string> FolderNames(const std::string& folder);
