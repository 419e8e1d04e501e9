// The library entry does no work. Every session lives in its own handle; the only state the
// module keeps across sessions is the serial number generator's start and counter (atomic), made
// on the first save, not here.
#include "platform/platform.h"

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
#endif
