// Texts and file names on each platform. Inside the driver every text is UTF-8. On Windows the
// arguments arrive as UTF-16, file names go to Windows and to libsndfile as UTF-16 and messages
// to a console as UTF-16, while the module, like the editor's other modules, takes ANSI names.
// Elsewhere names and texts pass as they are.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// The system's words for an error code (GetLastError), without the final stop and line end, and
// the code: "The specified module could not be found (error 126)". `subject` takes the place of
// the %1 that some texts have ("%1 is not a valid Win32 application").
std::string ErrorText(unsigned long code, const std::string& subject = "the file");
#endif

// Writes UTF-8 text on a stream: as UTF-16 when the stream is a Windows console, whose code page
// may spell less; else as its bytes.
void WriteText(std::FILE* stream, const std::string& text);

// The name to hand the module for `path`: on Windows its ANSI spelling, or, where the ANSI code
// page cannot spell it, the file's short (8.3) name, which a file has only once it exists (an
// output's temporary file is made before the module is given its name). "" with the reason in
// *why when there is no such name.
std::string ModuleFileName(const std::string& path, std::string* why);
