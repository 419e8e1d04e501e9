// The library entry does no work: the module keeps no global state, every session lives in its
// own handle.
#include "platform/platform.h"

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
#endif
