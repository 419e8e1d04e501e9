// Session handles: an open file is a movable global memory block that the host holds as an
// opaque handle. The session, a C++ object, is constructed into its block when the file is
// opened and destroyed in it when the file is closed (or its open fails); every call in between
// locks the block on entry and unlocks it on every way out, which SessionLock ties to scope.
// Nothing that fails inside a session (a refusal, memory running out) crosses these functions:
// the host sees its 0 result.
#pragma once

#include <new>

#include "platform/platform.h"

namespace speexflt {

// The flags every session block is allocated with.
constexpr UINT kSessionBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

template <typename Session>
class SessionLock {
 public:
  // No session for a null handle, or one the system does not know.
  explicit SessionLock(HGLOBAL handle)
      : handle_(handle), session_(handle ? static_cast<Session*>(GlobalLock(handle)) : nullptr) {}
  ~SessionLock() {
    if (session_ != nullptr) GlobalUnlock(handle_);
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  explicit operator bool() const { return session_ != nullptr; }
  Session* operator->() const { return session_; }
  Session& operator*() const { return *session_; }

 private:
  HGLOBAL handle_;
  Session* session_;
};

// A session's call, whose failure (an exception of any kind) becomes the given result.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

// Makes a session block, constructs the session in it and opens it with open(session). Returns
// the handle, unlocked; or null, having destroyed the session and freed the block, when memory
// runs out or open fails or throws.
template <typename Session, typename Open>
HGLOBAL OpenSession(Open open) noexcept {
  HGLOBAL handle = GlobalAlloc(kSessionBlockFlags, sizeof(Session));
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  Session* session = new (block) Session();
  const bool opened = Guarded(false, [&] { return open(*session); });
  if (!opened) session->~Session();
  GlobalUnlock(handle);
  if (opened) return handle;
  GlobalFree(handle);
  return nullptr;
}

// Ends a session: last(session), then the session is destroyed in its block and the block
// freed; the handle is dead afterwards. Nothing for a null or unknown handle.
template <typename Session, typename Last>
void CloseSession(HGLOBAL handle, Last last) noexcept {
  Session* session = handle ? static_cast<Session*>(GlobalLock(handle)) : nullptr;
  if (session == nullptr) return;
  Guarded(true, [&] {
    last(*session);
    return true;
  });
  session->~Session();
  GlobalUnlock(handle);
  GlobalFree(handle);
}

}  // namespace speexflt
