/*
 * Opens a file through the module's own entry points and, when that fails, finds the most telling
 * reason to print. Open fills the handle and the public format fields, and the destructor gives
 * the handle back through the close entry that Open looked up, so the module must stay loaded
 * until then.
 */
#include "input_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "command.h"
#include "files.h"
#include "page_check.h"
#include "text_encoding.h"

InputFile::~InputFile() {
  if (handle_ != nullptr && close_ != nullptr) close_(handle_);
}

bool InputFile::Open(const std::string& path, int* exitCode) {
  auto* open = REQUIRE_ENTRY(module_, OpenFilterInput);
  // Looked up before the file is opened, so that a handle is never obtained without the means to
  // close it.
  close_ = REQUIRE_ENTRY(module_, CloseFilterInput);
  if (open == nullptr || close_ == nullptr) {
    *exitCode = kExitRefused;
    return false;
  }
  std::string why;
  const std::string name = ModuleFileName(path, &why);
  if (!name.empty()) handle_ = open(name.c_str(), &rate, &bits, &channels, 0, &chunk);
  if (handle_ == nullptr) {
    // The reasons go from specific to general: an unreadable file replaces what ModuleFileName
    // said, and the Ogg streams are examined only when neither gave a reason.
    const std::string reason = WhyUnreadable(path);
    if (!reason.empty()) why = reason;
    if (why.empty()) why = WhyOggFileIsRefused(path);
    *exitCode = Fail(kExitRefused, "cannot open " + path + ": " +
                                       (why.empty() ? "not an Ogg Speex file that the module reads" : why));
    return false;
  }
  return true;
}

std::string Description(const FilterModule& module, HGLOBAL handle) {
  auto* describe = module.Find<decltype(FilterOptionsString)>("FilterOptionsString");
  if (describe == nullptr) return "";
  // Zeroed, so that a call that writes nothing yields "".
  char text[512] = {};
  describe(handle, text);
  text[sizeof text - 1] = '\0';
  return text;
}

std::string WhyOggFileIsRefused(const std::string& path) {
  return WhyOggFileIsRefused(path, CheckOggPages(path).firstStreams);
}

std::string WhyOggFileIsRefused(const std::string& path, const std::vector<std::string>& streams) {
  if (streams.empty() || streams.front() == "Speex") return "";
  std::string list;
  for (size_t i = 0; i < streams.size(); ++i)
    list += (i == 0 ? "" : i + 1 == streams.size() ? " and " : ", ") + streams[i];
  const std::string kind = streams.size() == 1 ? "its stream is " : "its streams are ";
  if (std::find(streams.begin(), streams.end(), "Speex") == streams.end())
    return "an Ogg file, but not of Speex: " + kind + list;
  // ffmpeg copies the Speex stream alone, named by its place among the audio streams.
  constexpr const char* kAudio[] = {"Speex", "Vorbis", "Opus", "FLAC", "PCM", "CELT"};
  const auto isAudio = [&](const std::string& codec) { return std::find(std::begin(kAudio), std::end(kAudio), codec) != std::end(kAudio); };
  const auto speex = std::find(streams.begin(), streams.end(), "Speex");
  // ffmpeg counts audio streams from 0, so the audio streams ahead of the Speex one give its
  // index. For Theora, Vorbis, Speex, before is 1 and the option reads "-map 0:a:1"; for Theora,
  // Speex it is the only audio stream and "-map 0:a" will do.
  const auto before = std::count_if(streams.begin(), speex, isAudio);
  const bool alone = before == 0 && std::count_if(speex + 1, streams.end(), isAudio) == 0;
  return "its first Ogg stream is " + streams.front() + " (" + kind + list +
         "), and the module reads a file whose first stream is Speex; `ffmpeg -i " + path + " -map 0:a" +
         (alone ? "" : ":" + std::to_string(before)) + " -c copy OUT.spx` makes one that it opens";
}
