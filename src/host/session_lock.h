// Session handles: an open file is a movable global memory block that the host holds as an
// opaque handle. Every call locks the block on entry and must unlock it on every way out;
// SessionLock ties the unlock to scope so that no return path can forget it.
#pragma once


#include "platform/platform.h"

// The flags every session block is allocated with (0x2042).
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

  // Unlocks early, for the close calls that free the block after unlocking it.
  void Unlock() {
    if (session_ != nullptr) GlobalUnlock(handle_);
    session_ = nullptr;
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
