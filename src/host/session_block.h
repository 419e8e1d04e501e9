// Session handles: an open file is a movable global memory block that the host holds as an
// opaque handle. The session, a C++ object, is constructed into its block when the file is
// opened and destroyed in it when the file is closed (or its open fails); every call in between
// locks the block on entry and unlocks it on every way out, which SessionLock ties to scope.
// Nothing that fails inside a session (a refusal, memory running out) crosses these functions:
// the host sees its 0 result.
//
// A host may pass a handle of the other kind, or one the module never made: a block of its own,
// a fixed block, garbage, or a closed session's handle that the system has since given to a new
// session of the other kind. Each block therefore begins with a header that names its kind and
// its own handle, written once the session is open and cleared before the block is freed; a
// call finds its session only in a movable block large enough to hold it whose header names the
// call's kind and the handle it came with. Any other handle is refused as a freed one is: no
// session, and the block left as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/exception_state.h"
#include "platform/platform.h"

namespace speexflt {

class InputSession;
class OutputSession;

// The flags every session block is allocated with.
constexpr UINT kSessionBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// The head of every session block.
struct SessionHeader {
  uint64_t kind;   // the session's SessionKind; kNoSession before it is open and once it has ended
  HGLOBAL handle;  // the handle the block was made for: a copy of the block elsewhere is no session
};

constexpr uint64_t kNoSession = 0;

// Eight characters as one tag, readable in a dump of the block.
constexpr uint64_t Tag(const char (&text)[9]) {
  uint64_t tag = 0;
  for (int i = 7; i >= 0; --i) tag = tag << 8 | static_cast<unsigned char>(text[i]);
  return tag;
}

// The kind of each session; a type without one is no session.
template <typename Session>
struct SessionKind;
template <>
struct SessionKind<InputSession> {
  static constexpr uint64_t value = Tag("spx.read");
};
template <>
struct SessionKind<OutputSession> {
  static constexpr uint64_t value = Tag("spx.save");
};

// The alignment the system gives every block: 8 bytes on 32-bit Windows, 16 on 64-bit systems.
constexpr size_t kBlockAlignment = 2 * sizeof(void*);
// Where the session lies in its block: behind the header, aligned as the block is.
constexpr size_t kSessionOffset =
    (sizeof(SessionHeader) + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;

template <typename Session>
constexpr size_t SessionBlockSize() {
  static_assert(SessionKind<Session>::value != kNoSession, "every session has a kind");
  static_assert(alignof(Session) <= kBlockAlignment, "the session is aligned in its block");
  return kSessionOffset + sizeof(Session);
}

inline SessionHeader ReadHeader(const void* block) {
  SessionHeader header;
  std::memcpy(&header, block, sizeof header);
  return header;
}

inline void WriteHeader(void* block, const SessionHeader& header) {
  std::memcpy(block, &header, sizeof header);
}

template <typename Session>
Session* SessionIn(void* block) {
  return std::launder(reinterpret_cast<Session*>(static_cast<unsigned char*>(block) + kSessionOffset));
}

// Locks the block behind the handle and returns it, when it holds an open session of this kind
// made for this handle; otherwise null, with the block as it was (unlocked again).
template <typename Session>
void* LockSessionBlock(HGLOBAL handle) noexcept {
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);  // null for a freed handle, or one the system does not know
  if (block == nullptr) return nullptr;
  // A fixed block, and any value the system takes for a pointer, locks to itself and counts no
  // lock; a session block is movable. Only a movable block's size is asked, which the system
  // keeps in its own entry, and nothing in the block is read before its size covers the session.
  if (block == handle) return nullptr;
  if (GlobalSize(handle) >= SessionBlockSize<Session>()) {
    const SessionHeader header = ReadHeader(block);
    if (header.kind == SessionKind<Session>::value && header.handle == handle) return block;
  }
  GlobalUnlock(handle);
  return nullptr;
}

template <typename Session>
class SessionLock {
 public:
  // No session for any handle that LockSessionBlock refuses.
  explicit SessionLock(HGLOBAL handle) noexcept : handle_(handle) {
    if (void* block = LockSessionBlock<Session>(handle)) session_ = SessionIn<Session>(block);
  }
  ~SessionLock() {
    if (session_ != nullptr) GlobalUnlock(handle_);
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  explicit operator bool() const noexcept { return session_ != nullptr; }
  Session* operator->() const noexcept { return session_; }
  Session& operator*() const noexcept { return *session_; }

 private:
  HGLOBAL handle_;
  Session* session_ = nullptr;
};

// A session's call, whose failure (an exception of any kind) becomes the given result. Its
// exceptions keep their records in the module's own table, so that reaching the result needs no
// memory (exception_state.h).
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
  const ThreadExceptionState exceptionState;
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
  HGLOBAL handle = GlobalAlloc(kSessionBlockFlags, SessionBlockSize<Session>());
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  static_assert(std::is_nothrow_default_constructible_v<Session>,
                "a session is constructed into its block before anything can fail");
  Session* session = new (SessionIn<Session>(block)) Session();
  const bool opened = Guarded(false, [&] { return open(*session); });
  if (opened) WriteHeader(block, {SessionKind<Session>::value, handle});
  else session->~Session();
  GlobalUnlock(handle);
  if (opened) return handle;
  GlobalFree(handle);
  return nullptr;
}

// Ends a session: last(session), then the block is marked as holding none, the session is
// destroyed in it and the block freed; the handle is dead afterwards. Nothing for any handle
// that LockSessionBlock refuses.
template <typename Session, typename Last>
void CloseSession(HGLOBAL handle, Last last) noexcept {
  void* block = LockSessionBlock<Session>(handle);
  if (block == nullptr) return;
  Session* session = SessionIn<Session>(block);
  Guarded(true, [&] {
    last(*session);
    return true;
  });
  WriteHeader(block, {kNoSession, nullptr});
  session->~Session();
  GlobalUnlock(handle);
  GlobalFree(handle);
}

}  // namespace speexflt
