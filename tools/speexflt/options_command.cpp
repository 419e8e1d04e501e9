// options: shows the module's settings dialog as the editor does and prints the word it returns.
#include <cstdio>

#include "commands.h"
#include "host/options_word.h"
#include "text_encoding.h"

#ifdef _WIN32
#include <commctrl.h>
#endif

#ifdef _WIN32
namespace {

// The common-controls and window libraries are loaded when the dialog is asked for, rather than
// imported: every other command starts without them (under Wine they were most of the driver's
// start-up time). Each stays loaded until the process ends.
template <typename Function>
Function* SystemFunction(const wchar_t* library, const char* name) {
  const HMODULE handle = LoadLibraryW(library);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// Whether this process can make a window at all, which a dialog needs: not without a desktop to
// show it on, as under Wine with no X display.
bool CanCreateWindow() {
  auto* create = SystemFunction<decltype(CreateWindowExW)>(L"user32.dll", "CreateWindowExW");
  auto* destroy = SystemFunction<decltype(DestroyWindow)>(L"user32.dll", "DestroyWindow");
  if (create == nullptr || destroy == nullptr) return false;
  const HWND window = create(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  destroy(window);
  return true;
}

std::string NoDesktop() {
  return "; this session can make no window at all, as it has no desktop to show one on (under Wine: "
         "no X display; set DISPLAY)";
}

}  // namespace
#endif

std::string OptionsDetails() {
  constexpr speexflt::EncoderSettings defaults;
  char word[16];
  std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(speexflt::kDefaultOptionsWord));
  return "Shows the settings dialog of the Windows module (FilterGetOptions) as the editor's save\n"
         "dialog does, starting from --word, and prints \"options: 0xW\", the word chosen, or\n"
         "\"cancelled\". The word packs quality, complexity, VBR, VAD and DTX; the default one is\n" +
         std::string(word) + " (quality " + std::to_string(defaults.quality) + ", complexity " +
         std::to_string(defaults.complexity) + ", the rest off).\n";
}

int RunOptions(const FilterModule& module, const Invocation& invocation) {
  const long long word = invocation.Number("--word", 0);
  auto* getOptions = REQUIRE_ENTRY(module, FilterGetOptions);
  if (getOptions == nullptr) return kExitRefused;

#ifdef _WIN32
  // The module's trackbars need the common controls registered; the editor does that at start.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  if (auto* initialise = SystemFunction<decltype(InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx"))
    initialise(&controls);
  SetLastError(ERROR_SUCCESS);
  const DWORD result = getOptions(nullptr, static_cast<HINSTANCE>(module.handle()), 0, 0, 0,
                                  static_cast<DWORD>(word));
  // A packed word always has bit 31 set and bits 11-30 clear, so -1 can only be a failure.
  if (result == static_cast<DWORD>(-1)) {
    const DWORD code = GetLastError();
    return Fail(kExitRefused, "module " + module.path() + " could not show its settings dialog: " +
                                  (code != ERROR_SUCCESS ? ErrorText(code) : "the system gave no reason") +
                                  (CanCreateWindow() ? "" : NoDesktop()));
  }
  if (result == 0)
    std::printf("cancelled\n");
  else
    std::printf("options: 0x%08X\n", static_cast<unsigned>(result));
  return kExitOk;
#else
  // A native module has no dialog services to show a dialog with.
  (void)word;
  return Fail(kExitRefused, "the settings dialog needs the Windows module");
#endif
}
