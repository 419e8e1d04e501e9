// How the peers that trust granule positions play a save, whose granules allow for the encoder's
// lookahead as the reference encoder writes them. speexdec cuts from the start of a page what its
// frames hold beyond its granule's advance, and from its last page what that page's frames hold
// beyond it: so every audio page between the first and the last advances by exactly its frames,
// the packets whose granule is capped at the samples given sit alone on the last page, and even
// a short save has a first audio page that is not its last. speexdec then plays every save
// gapless: every sample given, at its place, nothing before or after it. GStreamer's decoder
// starts its output at the first decoded sample and ends it at the last granule, so it plays
// every sample given but the last decoder's delay (40, 80, 160 samples), the share of the delay
// that granules do not describe. The granules change nothing for the readers that decode every
// frame: the module and ffmpeg give the same samples, and the module the same size, as for the
// same file with granules that count whole frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// The offset (within a frame either way) at which `decoded`, a 16-bit decode of a save, best
// matches the module's decode of it from the codec's delay on: 0 when it plays every sample at
// its place. Each half is matched on its own, so that a gap in the middle shows too; the larger
// offset is returned.
int OffsetFromTheModulesPlace(const std::vector<int16_t>& decoded, const std::vector<float>& module, int channels,
                              int codecDelay, int frame) {
  const size_t frames = decoded.size() / static_cast<size_t>(channels);
  int worst = 0;
  for (const size_t from : {size_t{0}, frames / 2}) {
    const size_t count = (from == 0 ? frames / 2 : frames - from) * static_cast<size_t>(channels);
    int best = 0;
    double bestCorrelation = -2;
    for (int offset = -frame; offset <= frame; ++offset) {
      const int64_t at = static_cast<int64_t>(from) + codecDelay + offset;
      if (at < 0 || static_cast<size_t>(at) * channels + count > module.size()) continue;
      const double correlation = Correlation(&module[static_cast<size_t>(at) * channels],
                                             &decoded[from * static_cast<size_t>(channels)], count);
      if (correlation > bestCorrelation) bestCorrelation = correlation, best = offset;
    }
    if (std::abs(best) > std::abs(worst)) worst = best;
  }
  return worst;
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
  // A second fits one audio page but for its capped packets, which make a last page of their
  // own: otherwise speexdec would trim that page only at its end.
  EXPECT_GE(InspectOggFile(path).pages.size(), 4u);

  const ModuleReading module = ReadThroughModule(path);
  const std::vector<int16_t> speexdec = Speexdec(path);
  EXPECT_EQ(speexdec.size(), input.size()) << "speexdec plays exactly the samples given";
  EXPECT_GE(TailCorrelation(input, speexdec, static_cast<size_t>(c.rate / 100 * c.channels)), 0.9)
      << "the tone is in its place";
  // GStreamer: the decoded samples from the first on, up to the last granule (the samples
  // given) plus the encoder's lookahead, which the first granule counts back.
  const std::vector<int16_t> gstreamer = Gstreamer(path);
  EXPECT_EQ(gstreamer.size(), static_cast<size_t>(c.sampleFrames + EncoderLookaheadForRate(c.rate)) * c.channels);
  EXPECT_LE(LargestDifference(gstreamer, module.samples, c.channels == 2 ? 2000 : 0), c.channels == 2 ? 2.5 : 0.5);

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
    ::testing::Values(GaplessCase{"NarrowbandMonoASecond", 8000, 1, 8000},
                      GaplessCase{"NarrowbandMonoPages", 8000, 1, 8000 * 5},
                      GaplessCase{"NarrowbandStereoPagesPartFrame", 8000, 2, 8000 * 5 + 77},
                      GaplessCase{"WidebandMonoPagesPartFrame", 16000, 1, 16000 * 5 + 123},
                      GaplessCase{"WidebandStereoUnderASecondPartFrame", 16000, 2, 16000 * 3 / 4 + 5},
                      GaplessCase{"WidebandStereoPages", 16000, 2, 16000 * 5},
                      GaplessCase{"UltraWidebandMonoPages", 32000, 1, 32000 * 5},
                      GaplessCase{"UltraWidebandMonoASecond", 32000, 1, 32000},
                      GaplessCase{"UltraWidebandStereoPagesPartFrame", 32000, 2, 32000 * 5 + 601}),
    [](const auto& info) { return std::string(info.param.name); });

// Chirps rising from 150 Hz to a fifth of the rate, one every half second, with a partial: a
// sound that matches itself at one offset only within a frame, where speech would at each pitch
// period. The right channel is the left at three fifths.
std::vector<int16_t> RisingChirps(int rate, int channels, int sampleFrames) {
  std::vector<int16_t> samples(static_cast<size_t>(sampleFrames) * channels);
  double phase = 0;
  for (int i = 0; i < sampleFrames; ++i) {
    const double sinceChirp = std::fmod(static_cast<double>(i) / rate, 0.5);
    phase += 2 * kPi * (150.0 + (rate / 5.0 - 150.0) * sinceChirp / 0.5) / rate;
    const double value = 6000.0 * std::sin(phase) + 2000.0 * std::sin(3.1 * phase);
    for (int ch = 0; ch < channels; ++ch)
      samples[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(ch == 0 ? value : value * 0.6));
  }
  return samples;
}

// speexdec over saves whose last frames fall just before, at and after the end of a page of a
// longer save of the same input (the lengths at which a page before the last would hold a
// capped packet, were it paged as libogg pages, and lose samples in the middle), and over
// short saves from four frames up to the length of one audio page: it plays every save to its
// length, each sample at its place. Every mode, mono and stereo, CBR and VBR.
struct PagingCase {
  const char* name;
  int rate, channels;
  bool vbr;
};
void PrintTo(const PagingCase& c, std::ostream* out) { *out << c.name; }

class SpeexdecPlaysEveryLength : public ::testing::TestWithParam<PagingCase> {};

TEST_P(SpeexdecPlaysEveryLength, AtItsPlaceAndWhole) {
  for (const char* peer : {"speexdec", "oggz-validate"})
    if (!HaveProgram(peer)) GTEST_SKIP() << "no " << peer;
  const PagingCase& c = GetParam();
  TempDir dir;
  const int frame = FrameSamplesForRate(c.rate);
  const int lookahead = EncoderLookaheadForRate(c.rate), codecDelay = CodecDelayForRate(c.rate);
  const SaveSettings settings{c.rate, 16, c.channels, PackOptions({8, 3, c.vbr, false, false}), 16000};
  // Every save is a prefix of the same input, so that its pages end where the long one's do.
  const std::vector<int16_t> input = RisingChirps(c.rate, c.channels, 12 * c.rate);
  const auto save = [&](const std::string& path, int sampleFrames) {
    const std::vector<int16_t> prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(sampleFrames) * c.channels);
    return SaveThroughModule(path, settings, HostSamples(prefix, 16));
  };
  const std::string longPath = dir.File("long.spx");
  ASSERT_EQ(save(longPath, 12 * c.rate), "");
  std::vector<int> pageEnds;  // the frames up to the end of each audio page
  for (const OggPacketInfo& packet : AudioPackets(InspectOggFile(longPath)))
    if (packet.granule > 0) pageEnds.push_back(static_cast<int>(packet.packetNo - 1));
  ASSERT_GE(pageEnds.size(), 3u);

  // Around a page end of P frames: the last frame ends the page (P x frame less the codec's
  // delay), then one more frame whose granule is capped, up to the first length whose frame P
  // is not capped.
  const auto aroundPageEnd = [&](int pageFrames) {
    const int end = pageFrames * frame;
    return std::vector<int>{end - codecDelay, end - codecDelay + 1, end - lookahead - 1, end - lookahead,
                            end - lookahead + 1};
  };
  std::vector<int> lengths = {4 * frame, 4 * frame + frame / 2 + 3, pageEnds[0] * frame / 2};
  for (const int pageFrames : {pageEnds[0], pageEnds[1]})
    for (const int length : aroundPageEnd(pageFrames)) lengths.push_back(length);

  for (const int length : lengths) {
    SCOPED_TRACE(std::to_string(length) + " sample frames");
    const std::string path = dir.File("save.spx");
    ASSERT_EQ(save(path, length), "");
    const OggFileInfo saved = InspectOggFile(path);
    EXPECT_EQ(PagingFault(saved, c.rate, length), "");
    EXPECT_GE(saved.pages.size(), 4u) << "the first audio page is not the last";
    const CommandResult validate = RunCommand("oggz-validate " + ShellQuote(path));
    EXPECT_EQ(validate.exitCode, 0) << validate.output << validate.errors;

    const std::vector<int16_t> played = Speexdec(path);
    EXPECT_EQ(played.size(), static_cast<size_t>(length) * c.channels);
    EXPECT_EQ(OffsetFromTheModulesPlace(played, ReadThroughModule(path).samples, c.channels, codecDelay, frame), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeexdecPlaysEveryLength,
    ::testing::Values(PagingCase{"NarrowbandMonoCbr", 8000, 1, false}, PagingCase{"NarrowbandMonoVbr", 8000, 1, true},
                      PagingCase{"NarrowbandStereoCbr", 8000, 2, false}, PagingCase{"NarrowbandStereoVbr", 8000, 2, true},
                      PagingCase{"WidebandMonoCbr", 16000, 1, false}, PagingCase{"WidebandMonoVbr", 16000, 1, true},
                      PagingCase{"WidebandStereoCbr", 16000, 2, false}, PagingCase{"WidebandStereoVbr", 16000, 2, true},
                      PagingCase{"UltraWidebandMonoCbr", 32000, 1, false},
                      PagingCase{"UltraWidebandMonoVbr", 32000, 1, true},
                      PagingCase{"UltraWidebandStereoCbr", 32000, 2, false},
                      PagingCase{"UltraWidebandStereoVbr", 32000, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
