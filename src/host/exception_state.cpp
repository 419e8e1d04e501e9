// The Windows module's own per-thread exception records (exception_state.h).
//
// The C++ runtime finds a thread's record through __cxa_get_globals, a function of the C++ ABI
// (the Itanium ABI that GCC follows on Windows too), which the runtime calls when an exception
// is thrown, caught, rethrown or ended. GCC's MinGW runtime keeps the record in emulated
// thread-local storage, allocated on the thread's first throw, and aborts when that allocation
// fails. Defining the two functions here keeps the runtime's own definitions out of the link,
// so that every exception the module throws finds its record in this table: no allocation, and
// nothing that can end the host. The exception object itself needs none either when memory has
// run out: the runtime then takes it from its emergency pool, made when the module was loaded.
#include "host/exception_state.h"

#include <atomic>
#include <cxxabi.h>

#include "platform/platform.h"

// The record, as the ABI lays it out: the stack of caught exceptions and the count of those in
// flight. (ARM's unwinder adds a field; the module is built for x86 only.)
namespace __cxxabiv1 {
struct __cxa_eh_globals {
  __cxa_exception* caughtExceptions;
  unsigned int uncaughtExceptions;
};
}  // namespace __cxxabiv1

namespace speexflt {
namespace {

struct Entry {
  std::atomic<DWORD> thread{0};  // the holder's thread; 0 for a free entry (no thread has id 0)
  abi::__cxa_eh_globals record{};
};
static_assert(std::atomic<DWORD>::is_always_lock_free, "taking an entry needs no lock");

// More threads than any host runs inside the module at once.
constexpr int kEntries = 64;
Entry entries[kEntries];

// The record of a thread that holds no entry. The module throws nothing outside its guarded
// calls, so this stays empty; it is here so that the runtime always gets a record.
abi::__cxa_eh_globals unguardedRecord{};

Entry* EntryOf(DWORD thread) {
  for (Entry& entry : entries)
    if (entry.thread.load(std::memory_order_relaxed) == thread) return &entry;
  return nullptr;
}

abi::__cxa_eh_globals* CurrentRecord() {
  Entry* entry = EntryOf(GetCurrentThreadId());
  return entry != nullptr ? &entry->record : &unguardedRecord;
}

}  // namespace

ThreadExceptionState::ThreadExceptionState() noexcept : entry_(nullptr) {
  const DWORD thread = GetCurrentThreadId();
  // Only this thread writes its own id into an entry, so finding it here is no race.
  if (EntryOf(thread) != nullptr) return;
  for (;;) {
    for (Entry& entry : entries) {
      DWORD free = 0;
      if (entry.thread.compare_exchange_strong(free, thread, std::memory_order_acquire)) {
        entry_ = &entry;
        return;
      }
    }
    Sleep(0);
  }
}

ThreadExceptionState::~ThreadExceptionState() {
  if (entry_ != nullptr) static_cast<Entry*>(entry_)->thread.store(0, std::memory_order_release);
}

}  // namespace speexflt

// Externally visible: the runtime's objects, compiled without link-time optimisation, call them.
extern "C" __attribute__((externally_visible)) abi::__cxa_eh_globals* abi::__cxa_get_globals() noexcept {
  return speexflt::CurrentRecord();
}
extern "C" __attribute__((externally_visible)) abi::__cxa_eh_globals* abi::__cxa_get_globals_fast() noexcept {
  return speexflt::CurrentRecord();
}
