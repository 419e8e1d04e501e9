// Where a save's pages go: the twin of the reader's ByteStream. FileByteSink, the module's only
// sink, writes a new file beside the one it is to replace and puts it in that file's place only
// once the save is whole, so that a save that fails leaves the earlier file as it was. Its
// writes go to the system as they are made, so that the call that produced a page learns
// whether it reached the disk; and it holds room on the disk for what the close will write, so
// that a full disk fails a write call, which can say so, and not the close, which cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace speexflt {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Writes the bytes; false when not all of them could be written.
  virtual bool Write(const void* bytes, size_t count) = 0;
  // Makes sure the disk holds room for `bytes` more than have been written, so that writing them
  // cannot run out of space; false when it has not that room. A sink that holds no room (a
  // device, a pipe) answers true.
  virtual bool Reserve(uint64_t bytes) = 0;
  // Ends an output that is whole: gives back the room not used and puts the file in its place.
  // false when that failed; the file it was to replace is then as it was. A sink destroyed
  // without it removes what it wrote, where it wrote beside the file.
  virtual bool Commit() = 0;

 protected:
  ByteSink() = default;
};

class FileByteSink final : public ByteSink {
 public:
  // The output for a path:
  // - a plain file (or a link to one): a new file beside the file, "FILE.speexflt-partial-PID-N",
  //   with the file's attributes (natively its mode and owner), moved over it by Commit; a file
  //   that may not be written over is refused, as writing over it would be;
  // - no file: the same, the new file moved to the name;
  // - a device, a pipe, a folder, a link that leads nowhere, and a file in a folder where no file
  //   can be made beside it: written in place, created or emptied at once.
  // None when the output cannot be created or the disk is full.
  static std::unique_ptr<FileByteSink> Create(const char* path);
  ~FileByteSink() override;

  bool Write(const void* bytes, size_t count) override;
  bool Reserve(uint64_t bytes) override;
  bool Commit() override;

 private:
  FileByteSink() = default;
  bool WriteBeside(const char* path);
  bool CreateBeside(const std::string& target, HANDLE model);
  bool GiveBackRoom();
  bool MoveTo(int64_t position);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool holdsRoom_ = false;  // a file on a disk, on which room can be held
  int64_t written_ = 0;     // the bytes written, and where the next write goes
  int64_t fileEnd_ = 0;     // the file's length: what was written and the room held behind it
  std::string target_;      // the file the new one takes the place of; "" when written in place
  std::string temporary_;   // the new file's name while it is written; "" when written in place
  bool deletePending_ = false;  // the system deletes the new file with its handle, however the
                                // process ends, until Commit keeps it
};

}  // namespace speexflt
