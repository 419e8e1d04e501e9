// reference_codec: the codec that the module's must match bit for bit. It is the tests' plain
// encode and decode loops (tests/support/plain_codec.cpp, reference_decode.cpp) linked against Debian's own libspeex
// and libogg, never the module's, and it checks what the module saved or decoded.
//
//   reference_codec encode IN.wav SAVED.spx [--quality Q] [--complexity C] [--vbr] [--vad] [--dtx]
//       the audio packets of SAVED.spx, which the module saved from IN.wav (16-bit PCM or 32-bit
//       float) with those settings, against the reference's packets for the same samples
//   reference_codec decode FILE.spx DECODED.raw
//       the floats the module decoded from FILE.spx (the driver's raw output) against the
//       reference's decode of FILE.spx
//
// Exit codes: 0 identical, 1 different (the first difference on stderr), 2 usage or unreadable input.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ogg_inspect.h"
#include "plain_codec.h"
#include "reference_decode.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: reference_codec encode IN.wav SAVED.spx [--quality Q] [--complexity C] "
               "[--vbr] [--vad] [--dtx]\n"
               "       reference_codec decode FILE.spx DECODED.raw\n");
  return 2;
}

// A float as its value and its bits: two that differ in the last bit print alike otherwise.
std::string Exactly(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", value, bits);
  return text;
}

int Differ(const std::string& what) {
  std::fprintf(stderr, "reference_codec: %s\n", what.c_str());
  return 1;
}

// The samples the driver hands the module for a WAV, on the 16-bit scale; false if the file is
// neither 16-bit PCM nor 32-bit float.
bool ReadSamples(const std::string& path, int* rate, int* channels, std::vector<float>* samples) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  const int type = info.format & SF_FORMAT_SUBMASK;
  samples->resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  bool read = false;
  if (type == SF_FORMAT_PCM_16) {
    std::vector<short> shorts(samples->size());
    read = sf_readf_short(file, shorts.data(), info.frames) == info.frames;
    samples->assign(shorts.begin(), shorts.end());
  } else if (type == SF_FORMAT_FLOAT) {
    read = sf_readf_float(file, samples->data(), info.frames) == info.frames;
    for (float& sample : *samples) sample *= 32768.0f;  // as the driver scales them: exactly
  }
  sf_close(file);
  *rate = info.samplerate;
  *channels = info.channels;
  return read;
}

int CheckEncode(const std::vector<std::string>& words) {
  if (words.size() < 2) return Usage();
  PlainSettings settings{0, 0, 8, 3, false, false, false};  // the module's defaults
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    if ((word == "--quality" || word == "--complexity") && i + 1 < words.size()) {
      (word == "--quality" ? settings.quality : settings.complexity) = std::atoi(words[++i].c_str());
    } else if (word == "--vbr") {
      settings.vbr = true;
    } else if (word == "--vad") {
      settings.vad = true;
    } else if (word == "--dtx") {
      settings.dtx = true;
    } else {
      return Usage();
    }
  }
  std::vector<float> samples;
  if (!ReadSamples(words[0], &settings.rate, &settings.channels, &samples)) {
    std::fprintf(stderr, "reference_codec: cannot read %s as 16-bit or float WAV\n", words[0].c_str());
    return 2;
  }
  const std::vector<Bytes> expected = PlainEncode(settings, samples, CodecDelayForRate(settings.rate));
  const std::vector<OggPacketInfo> saved = AudioPackets(InspectOggFile(words[1]));
  for (size_t i = 0; i < expected.size() && i < saved.size(); ++i) {
    if (saved[i].bytes != expected[i])
      return Differ("audio packet " + std::to_string(i) + " of " + std::to_string(expected.size()) +
                    " differs (" + std::to_string(saved[i].bytes.size()) + " bytes saved, " +
                    std::to_string(expected[i].size()) + " expected)");
  }
  if (saved.size() != expected.size())
    return Differ(std::to_string(saved.size()) + " audio packets saved, " +
                  std::to_string(expected.size()) + " expected");
  return 0;
}

int CheckDecode(const std::vector<std::string>& words) {
  if (words.size() != 2) return Usage();
  const ReferenceAudio reference = ReferenceDecode(words[0]);
  if (reference.samples.empty()) {
    std::fprintf(stderr, "reference_codec: no samples in %s\n", words[0].c_str());
    return 2;
  }
  const Bytes decoded = ReadFileBytes(words[1]);
  const size_t expectedBytes = reference.samples.size() * sizeof(float);
  const size_t common = std::min(decoded.size(), expectedBytes) / sizeof(float);
  for (size_t i = 0; i < common; ++i) {
    float sample;
    std::memcpy(&sample, &decoded[i * sizeof(float)], sizeof sample);
    if (std::memcmp(&sample, &reference.samples[i], sizeof sample) != 0)
      return Differ("sample " + std::to_string(i) + " of " + std::to_string(reference.samples.size()) +
                    " differs: " + Exactly(sample) + " decoded, " + Exactly(reference.samples[i]) +
                    " expected");
  }
  if (decoded.size() != expectedBytes)
    return Differ(std::to_string(decoded.size()) + " bytes decoded, " + std::to_string(expectedBytes) +
                  " expected");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> words(argv + 2, argv + argc);
  if (command == "encode") return CheckEncode(words);
  if (command == "decode") return CheckDecode(words);
  return Usage();
}
