// How the peers that trust granule positions play a save, whose granules allow for the encoder's
// lookahead as the reference encoder writes them. speexdec plays a save of several audio pages
// gapless: every sample given, at its place, nothing before or after it. GStreamer's decoder
// starts its output at the first decoded sample and ends it at the last granule, so it plays
// every sample given but the last decoder's delay (40, 80, 160 samples), the share of the delay
// that granules do not describe. The granules change nothing for the readers that decode every
// frame: the module and ffmpeg give the same samples, and the module the same size, as for the
// same file with granules that count whole frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/options_word.h"
#include "module_input.h"
#include "ogg_build.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"

using namespace speexflt;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kToneHz = 1000;

// Quiet speech, then 10 ms of a loud tone: the last samples, which a decoder that trims too
// much loses first.
std::vector<int16_t> SpeechEndingInATone(int rate, int channels, int sampleFrames) {
  std::vector<int16_t> samples = SpeechLikeSignal(rate, channels, sampleFrames, 3);
  const int toneStart = sampleFrames - rate / 100;
  for (int i = 0; i < sampleFrames; ++i)
    for (int c = 0; c < channels; ++c) {
      int16_t& sample = samples[static_cast<size_t>(i) * channels + c];
      sample = i < toneStart ? static_cast<int16_t>(sample / 16)
                             : static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * kPi * kToneHz * i / rate)));
    }
  return samples;
}

// The largest difference between a 16-bit decode and the module's floats, from `skip` sample
// frames on. Mono: the same floats rounded to 16 bits. Stereo: the rounded mono spread by the
// channel gains, whose state starts elsewhere, so the start is skipped and two roundings' worth
// allowed (as for speexdec in the reader's peer tests).
double LargestDifference(const std::vector<int16_t>& decoded, const std::vector<float>& module, size_t skip) {
  double worst = 0;
  for (size_t i = skip; i < decoded.size() && i < module.size(); ++i) {
    const double expected = std::fmax(-32768.0, std::fmin(32767.0, module[i]));
    worst = std::fmax(worst, std::fabs(expected - decoded[i]));
  }
  return worst;
}

// Normalised correlation of the last `count` values of two signals; 0 when one is shorter.
template <typename A, typename B>
double TailCorrelation(const std::vector<A>& a, const std::vector<B>& b, size_t count) {
  if (a.size() < count || b.size() < count) return 0;
  return Correlation(a.data() + a.size() - count, b.data() + b.size() - count, count);
}

std::vector<int16_t> Int16(const std::string& text) {
  std::vector<int16_t> samples(text.size() / 2);
  std::memcpy(samples.data(), text.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> Decode(const std::string& commandLine) {
  const CommandResult run = RunCommand(commandLine);
  EXPECT_EQ(run.exitCode, 0) << commandLine << "\n" << run.errors;
  return Int16(run.output);
}

std::vector<int16_t> Speexdec(const std::string& path) { return Decode("speexdec " + ShellQuote(path) + " - 2>/dev/null"); }
std::vector<int16_t> Gstreamer(const std::string& path) {
  return Decode("gst-launch-1.0 -q filesrc location=" + ShellQuote(path) +
                " ! oggdemux ! speexdec ! audioconvert ! audio/x-raw,format=S16LE,layout=interleaved ! fdsink fd=1");
}
std::vector<int16_t> Ffmpeg(const std::string& path) {
  return Decode("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f s16le -");
}

// The same file with the granules of whole frames, (k + 1) x frame capped at the samples given,
// on every audio page.
Bytes WithWholeFrameGranules(const Bytes& file, int frame, int64_t given) {
  Bytes changed = file;
  const OggFileInfo info = InspectOgg(file);
  const std::vector<PageSpan> pages = SplitPages(file);
  int64_t packets = 0;
  for (size_t i = 2; i < pages.size(); ++i) {
    packets += info.pages[i].packetsCompleted;
    if (info.pages[i].granule <= 0) continue;
    const int64_t granule = std::min(packets * frame, given);
    for (int b = 0; b < 8; ++b) changed[pages[i].offset + 6 + b] = static_cast<uint8_t>(granule >> (8 * b));
  }
  FixPageChecksums(&changed);
  return changed;
}

struct GaplessCase {
  const char* name;
  int rate, channels, sampleFrames;
};
void PrintTo(const GaplessCase& c, std::ostream* out) { *out << c.name; }

class PeersPlayTheSave : public ::testing::TestWithParam<GaplessCase> {};

TEST_P(PeersPlayTheSave, ToItsLastSample) {
  for (const char* peer : {"speexdec", "gst-launch-1.0", "ffmpeg"})
    if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
  const GaplessCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("out.spx");
  const std::vector<int16_t> input = SpeechEndingInATone(c.rate, c.channels, c.sampleFrames);
  ASSERT_EQ(SaveThroughModule(path, {c.rate, 16, c.channels, kDefaultOptionsWord, 16000}, HostSamples(input, 16)), "");
  const OggFileInfo saved = InspectOggFile(path);
  const bool severalPages = saved.pages.size() > 3;
  EXPECT_EQ(severalPages, c.sampleFrames > c.rate) << "a second fits one audio page, five do not";
  // One audio page is also the last: speexdec then trims only its end, and GStreamer too.

  const ModuleReading module = ReadThroughModule(path);
  if (severalPages) {
    const std::vector<int16_t> speexdec = Speexdec(path);
    EXPECT_EQ(speexdec.size(), input.size()) << "speexdec plays exactly the samples given";
    EXPECT_GE(TailCorrelation(input, speexdec, static_cast<size_t>(c.rate / 100 * c.channels)), 0.9)
        << "the tone is in its place";
    // GStreamer: the decoded samples from the first on, up to the last granule (the samples
    // given) plus the encoder's lookahead, which the first granule counts back.
    const std::vector<int16_t> gstreamer = Gstreamer(path);
    EXPECT_EQ(gstreamer.size(), static_cast<size_t>(c.sampleFrames + EncoderLookaheadForRate(c.rate)) * c.channels);
    EXPECT_LE(LargestDifference(gstreamer, module.samples, c.channels == 2 ? 2000 : 0), c.channels == 2 ? 2.5 : 0.5);
  }

  // The module and ffmpeg decode every frame: the granules change nothing for them.
  const std::string wholeFrames = dir.File("whole-frames.spx");
  WriteFileBytes(wholeFrames, WithWholeFrameGranules(ReadFileBytes(path), FrameSamplesForRate(c.rate), c.sampleFrames));
  const ModuleReading before = ReadThroughModule(wholeFrames);
  EXPECT_EQ(module.size, static_cast<DWORD>(c.sampleFrames * c.channels * 4));
  EXPECT_EQ(module.size, before.size);
  EXPECT_EQ(module.samples, before.samples);
  EXPECT_EQ(Ffmpeg(path), Ffmpeg(wholeFrames));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeersPlayTheSave,
    ::testing::Values(GaplessCase{"NarrowbandMonoOnePage", 8000, 1, 8000},
                      GaplessCase{"NarrowbandMonoPages", 8000, 1, 8000 * 5},
                      GaplessCase{"NarrowbandStereoPagesPartFrame", 8000, 2, 8000 * 5 + 77},
                      GaplessCase{"WidebandMonoPagesPartFrame", 16000, 1, 16000 * 5 + 123},
                      GaplessCase{"WidebandStereoOnePagePartFrame", 16000, 2, 16000 * 3 / 4 + 5},
                      GaplessCase{"WidebandStereoPages", 16000, 2, 16000 * 5},
                      GaplessCase{"UltraWidebandMonoPages", 32000, 1, 32000 * 5},
                      GaplessCase{"UltraWidebandMonoOnePage", 32000, 1, 32000},
                      GaplessCase{"UltraWidebandStereoPagesPartFrame", 32000, 2, 32000 * 5 + 601}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
