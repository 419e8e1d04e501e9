#include "interruption.h"

#include <atomic>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include "platform/platform.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// The temporary file to remove on an interrupt: the guard's copy of its path, or nullptr.
std::atomic<const char*> g_output{nullptr};

#ifdef _WIN32

constexpr DWORD kNoEvent = ~DWORD{0};
std::atomic<DWORD> g_event{kNoEvent};
// Set by Exit: a console that closes ends the process as soon as its handler returns, so the
// handler waits for the cleanup first (Windows gives it five seconds).
HANDLE g_cleanedUp = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  g_event = event;
  if (event == CTRL_CLOSE_EVENT && g_cleanedUp != nullptr) WaitForSingleObject(g_cleanedUp, 4000);
  return TRUE;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];
bool g_handled[3];

// Only what is safe in a signal handler: lstat, unlink and the signal itself. SA_RESETHAND has
// given the signal its default action back, and SA_NODEFER lets that act at once.
void OnSignal(int signal) {
  const char* path = g_output.load();
  struct stat info;
  if (path != nullptr && lstat(path, &info) == 0 && S_ISREG(info.st_mode)) unlink(path);
  raise(signal);
}

#endif

}  // namespace

InterruptGuard::InterruptGuard(const OutputFile& output) : path_(output.temporary()) {
  g_output = path_.empty() ? nullptr : path_.c_str();
#ifdef _WIN32
  g_cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    g_handled[i] = false;
    if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    g_handled[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
#endif
}

InterruptGuard::~InterruptGuard() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (g_cleanedUp != nullptr) CloseHandle(g_cleanedUp);
  g_cleanedUp = nullptr;
#else
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (g_handled[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
#endif
  g_output = nullptr;
}

void InterruptGuard::Keep() { g_output = nullptr; }

bool InterruptGuard::Requested() {
#ifdef _WIN32
  return g_event != kNoEvent;
#else
  return false;
#endif
}

void InterruptGuard::Exit() {
#ifdef _WIN32
  std::fflush(stdout);
  if (g_cleanedUp != nullptr) SetEvent(g_cleanedUp);
  // What Windows gives a console program that Ctrl-C ends.
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  _exit(128 + SIGINT);
#endif
}
