// An interrupted encode or decode is a failed run: Ctrl-C, SIGTERM or SIGHUP (on Windows Ctrl-C,
// Ctrl-Break or closing the console) removes the output that the run created, as a failure does,
// and the driver then ends as that interrupt ends a program, so that a shell sees 130 or 143.
#pragma once

#include <string>

#include "files.h"

class InterruptGuard {
 public:
  // From here until the guard goes, an interrupt removes `output` if the run created it. An
  // interrupt that the driver was started to ignore (nohup, a background job) stays ignored.
  explicit InterruptGuard(const OutputGuard& output);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The output is whole: an interrupt from here on leaves it (and still ends the driver).
  void Keep();

  // POSIX: the signal handler removes the output and ends the process at once (unlink and the
  // signal's default action are all it may do there), so this is never true. Windows: the console
  // handler runs on a thread of its own while the module may hold the file open, so it only asks;
  // the loops see this, end the session as a failure does, and call Exit.
  static bool Requested();
  // Ends the process as the interrupt that was requested ends a program.
  [[noreturn]] static void Exit();

 private:
  std::string path_;  // "" when the output is not the run's to remove
};
