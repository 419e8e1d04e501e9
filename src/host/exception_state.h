// Where a thread's C++ exception state lives while it runs a session's call.
//
// The C++ runtime keeps, for each thread, the exceptions it has thrown and caught. The Windows
// runtime (GCC's, for MinGW) makes that record the first time the thread throws, on the heap,
// and ends the process when it cannot: so the first std::bad_alloc on a thread whose memory has
// run out would end the host instead of giving it its 0 result. The Windows module therefore
// keeps the record itself (exception_state.cpp), in a table of its own that needs no memory:
// each guarded call holds an entry of it for its thread while it runs. Every exception of the
// module is thrown and caught inside one guarded call, so an entry is empty again when the call
// leaves it. Natively the runtime's own record needs no allocation, and this holds nothing.
#pragma once

namespace speexflt {

#ifdef _WIN32
class ThreadExceptionState {
 public:
  // Holds an entry for the calling thread (or shares the one it holds already, in a guarded call
  // within another); while every entry is held by other threads, waits for one to be left.
  ThreadExceptionState() noexcept;
  ~ThreadExceptionState();
  ThreadExceptionState(const ThreadExceptionState&) = delete;
  ThreadExceptionState& operator=(const ThreadExceptionState&) = delete;

 private:
  void* entry_;  // the entry this object holds, or null when an outer call holds the thread's
};
#else
class ThreadExceptionState {
 public:
  ThreadExceptionState() noexcept {}
};
#endif

}  // namespace speexflt
