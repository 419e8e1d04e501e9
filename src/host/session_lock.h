// Session handles: an open file is a movable global memory block that the host holds as an
// opaque handle. Every call locks the block on entry and must unlock it on every way out;
// SessionLock ties the unlock to scope so that no return path can forget it.
#pragma once

#include "platform/platform.h"

// The flags every session block is allocated with.
constexpr UINT kSessionBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

template <typename Session>
class SessionLock {
 public:
  explicit SessionLock(HGLOBAL handle)
      : handle_(handle),
        session_(handle ? static_cast<Session*>(GlobalLock(handle)) : nullptr) {}
  ~SessionLock() { Unlock(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  explicit operator bool() const { return session_ != nullptr; }
  Session* operator->() const { return session_; }
  Session& operator*() const { return *session_; }

  // Unlocks early, for a call that must unlock before it returns something else.
  void Unlock() {
    if (session_ != nullptr) GlobalUnlock(handle_);
    session_ = nullptr;
  }

  // Ends the session: unlocks the block and frees it. The close calls and the failed opens end
  // here; the handle is dead afterwards. The session's own contents must be released first.
  void UnlockAndFree() {
    Unlock();
    if (handle_ != nullptr) GlobalFree(handle_);
    handle_ = nullptr;
  }

 private:
  HGLOBAL handle_;
  Session* session_;
};

// Allocates a zero-filled session block; nullptr when memory runs out.
template <typename Session>
HGLOBAL AllocateSessionBlock() {
  return GlobalAlloc(kSessionBlockFlags, sizeof(Session));
}
