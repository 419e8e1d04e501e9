/*
 * Converts text between UTF-8 and the encodings that Windows calls take, and passes it through
 * unchanged on other platforms. The Windows half measures with one call, then converts into a
 * buffer of that size. Widen and Narrow carry the other functions: messages are widened for a
 * console, system error texts narrowed, and a file name widened before its ANSI spelling is tried,
 * first as given and then as its short name.
 */
#include "text_encoding.h"

#ifdef _WIN32
#include <io.h>
#include "platform/platform.h"

namespace {

// The ANSI spelling of a name; false when the code page has no character for one of its own.
bool AnsiSpelling(const std::wstring& wide, std::string* ansi) {
  if (GetACP() == CP_UTF8) {  // every name has one; the conversion takes no "lossy" flag then
    *ansi = Narrow(wide);
    return true;
  }
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a missing letter could become a similar one with lossy still
  // FALSE, and the result would name another file. The -1 counts the terminator in: "a.spx" gives
  // 6, cut back to 5 below.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                         nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  ansi->assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &(*ansi)[0], length, nullptr, nullptr);
  ansi->resize(static_cast<size_t>(length) - 1);
  return true;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  // An empty text makes this call return 0, so the result is empty too.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], length, nullptr, nullptr);
  return utf8;
}

std::string ErrorText(unsigned long code, const std::string& subject) {
  wchar_t* buffer = nullptr;
  // IGNORE_INSERTS leaves any %1 in the text, as no arguments are passed for it; the loop below
  // fills it in.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Narrow(std::wstring(buffer, length)) : "";
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Stepping past the inserted subject keeps a "%1" within it from being replaced again, without
  // end.
  for (size_t at = 0; (at = text.find("%1", at)) != std::string::npos; at += subject.size())
    text.replace(at, 2, subject);
  const std::string number = "error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
}

void WriteText(std::FILE* stream, const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, which then gets the UTF-8 bytes.
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // WriteConsoleW bypasses the stream's buffer, so text already waiting there must go out first.
    std::fflush(stream);
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fputs(text.c_str(), stream);
}

std::string ModuleFileName(const std::string& path, std::string* why) {
  const std::wstring wide = Widen(path);
  std::string ansi;
  if (AnsiSpelling(wide, &ansi)) return ansi;
  // This size includes the terminator, while a successful second call returns the length without
  // it; got >= length therefore means the buffer was too small.
  const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
  std::wstring shortName(length, L'\0');
  const DWORD got = length > 0 ? GetShortPathNameW(wide.c_str(), &shortName[0], length) : 0;
  if (got == 0 || got >= length) {
    *why = "its name has no spelling in the ANSI code page " + std::to_string(GetACP()) +
           ", which the module takes names in, and Windows gives it no short name (error " +
           std::to_string(GetLastError()) + ")";
    return "";
  }
  shortName.resize(got);
  // The short path can still hold characters outside the code page, so it is tested as well.
  if (AnsiSpelling(shortName, &ansi)) return ansi;
  *why = "its name has no spelling in the ANSI code page " + std::to_string(GetACP()) +
         ", which the module takes names in, and no short 8.3 name either (short names are off on "
         "its volume); rename it, or turn short names on (fsutil 8dot3name)";
  return "";
}

#else

void WriteText(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

std::string ModuleFileName(const std::string& path, std::string* /*why*/) { return path; }

#endif
