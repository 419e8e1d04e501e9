/*
 * Loads a module through the system's loader and keeps its handle for the life of the
 * FilterModule, so a function pointer found through it must not be called after the object is
 * gone. Load sets the handle, lookups read it and give nullptr while it is null, and the
 * destructor releases it. The default path comes from the running executable's own location, not
 * the working directory.
 */
#include "filter_module.h"

#ifdef _WIN32
#include "platform/platform.h"
#include "text_encoding.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

FilterModule::~FilterModule() {
  if (handle_ == nullptr) return;
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

bool FilterModule::Load(const std::string& path, std::string* error) {
  path_ = path;
#ifdef _WIN32
  handle_ = LoadLibraryW(Widen(path).c_str());
  if (handle_ == nullptr) {
    *error = "cannot load module " + path + ": " + ErrorText(GetLastError(), path);
    return false;
  }
#else
  // A name without a slash would be searched on the library path; the driver means a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes a function the module needs but cannot resolve fail here, where the reason can
  // be reported, rather than at a later call.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    *error = "cannot load module " + path + ": " + dlerror();
    return false;
  }
#endif
  return true;
}

void* FilterModule::FindSymbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

std::string DefaultModulePath() {
  std::string self;
#ifdef _WIN32
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  self = Narrow(std::wstring(buffer.data(), length));
  const size_t slash = self.find_last_of("\\/");
#else
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) self.assign(buffer.data(), static_cast<size_t>(length));
  const size_t slash = self.find_last_of('/');
#endif
  // /opt/speexflt gives /opt/speex.flt, and /speexflt gives an empty folder and so /speex.flt. A
  // failed lookup leaves self empty, which gives ./speex.flt.
  const std::string folder = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
  return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + "speex.flt";
}
