#include "sound_formats.h"

#include <sndfile.h>

#include <algorithm>

namespace {

// The formats whose readers in libsndfile 1.2 seek: from a pipe, FLAC loses its sync, HTK is
// not recognised, VOC, WVE and XI are refused, SDS never returns from the open, CAF gives no
// samples and RF64 loses the last few. The unit tests read each format through a pipe to keep
// this list true.
constexpr int kSeekingFormats[] = {SF_FORMAT_CAF, SF_FORMAT_FLAC, SF_FORMAT_HTK, SF_FORMAT_RF64,
                                   SF_FORMAT_SDS, SF_FORMAT_VOC,  SF_FORMAT_WVE, SF_FORMAT_XI};

constexpr int kNamedFormats[] = {SF_FORMAT_SD2};

std::vector<SoundFormat> AskLibsndfile() {
  std::vector<SoundFormat> formats;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || info.name == nullptr) continue;
    if (info.format == SF_FORMAT_RAW) continue;
    const std::string name = info.name;
    formats.push_back({info.format, name, name.substr(0, name.find(" ("))});
  }
  return formats;
}

std::string JoinShortNames(bool (*wanted)(int format)) {
  std::vector<std::string> names;
  for (const SoundFormat& format : ReadableFormats())
    if (wanted(format.format) && std::find(names.begin(), names.end(), format.shortName) == names.end())
      names.push_back(format.shortName);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

const std::vector<SoundFormat>& ReadableFormats() {
  static const std::vector<SoundFormat> formats = AskLibsndfile();
  return formats;
}

bool HasMajorFormat(int format) {
  if (format == SF_FORMAT_RAW) return true;  // always there, though not among the readable ones
  for (const SoundFormat& known : ReadableFormats())
    if (known.format == format) return true;
  return false;
}

std::string ReadableFormatList() {
  return JoinShortNames([](int) { return true; });
}

std::string ShortFormatName(int format, const std::string& otherwise) {
  for (const SoundFormat& known : ReadableFormats())
    if (known.format == format) return known.shortName;
  return otherwise;
}

bool NeedsSeekableInput(int format) {
  return std::find(std::begin(kSeekingFormats), std::end(kSeekingFormats), format) != std::end(kSeekingFormats);
}

std::string SeekingFormatList() { return JoinShortNames(NeedsSeekableInput); }

bool ReadsOnlyByName(int format) {
  return std::find(std::begin(kNamedFormats), std::end(kNamedFormats), format) != std::end(kNamedFormats);
}

std::string NamedFormatList() { return JoinShortNames(ReadsOnlyByName); }
