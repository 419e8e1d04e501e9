// Files written by real peers (speexenc, ffmpeg's libspeex encoder) and chains made by
// concatenating them: the chain table, the size and the samples the host receives, against a
// plain libspeex decode and against speexdec.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/entry_points.h"
#include "module_input.h"
#include "ogg_inspect.h"
#include "reader/comments.h"
#include "reader_harness.h"
#include "reference_decode.h"
#include "test_support.h"

using namespace speexflt;

namespace {

struct PeerFile {
  std::string path;
  int rate = 0;
  int channels = 0;
  int64_t samplesPerChannel = 0;  // of the input signal
};

// speexdec's 16-bit output against the module's floats: speexdec trims the codec's delay at the
// start (and cuts the end at the granule position), so its samples are found at some offset in
// the module's. Returns the largest difference once aligned, skipping the first skip frames.
double SpeexdecDifference(const std::vector<float>& module, const std::vector<int16_t>& speexdec,
                          int channels, size_t skip) {
  if (speexdec.empty() || module.size() < speexdec.size()) return 1e9;
  size_t bestOffset = 0;
  double bestSum = 1e300;
  const size_t probe = std::min<size_t>(speexdec.size(), 4000 * static_cast<size_t>(channels));
  for (size_t offset = 0; offset + speexdec.size() <= module.size() && offset <= 4000; offset += channels) {
    double sum = 0;
    for (size_t i = skip * channels; i < probe; ++i) sum += std::fabs(module[offset + i] - speexdec[i]);
    if (sum < bestSum) bestSum = sum, bestOffset = offset;
  }
  double worst = 0;
  for (size_t i = skip * channels; i < speexdec.size(); ++i) {
    const double expected = std::fmax(-32768.0, std::fmin(32767.0, module[bestOffset + i]));
    worst = std::fmax(worst, std::fabs(expected - speexdec[i]));
  }
  return worst;
}

class Peers : public ::testing::Test {
 protected:
  // A speech-like WAV encoded by speexenc with the flags.
  PeerFile Speexenc(const std::string& name, int rate, int channels, const std::string& flags,
                    int milliseconds = 700) {
    PeerFile file;
    file.rate = rate;
    file.channels = channels;
    file.samplesPerChannel = static_cast<int64_t>(rate) * milliseconds / 1000;
    const std::string wav = dir_.File(name + ".wav");
    file.path = dir_.File(name + ".spx");
    WriteWav16(wav, rate, channels, SpeechLikeSignal(rate, channels, static_cast<int>(file.samplesPerChannel), next_++));
    const CommandResult run = RunCommand("speexenc " + flags + " " + ShellQuote(wav) + " " + ShellQuote(file.path));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return file;
  }

  // The same through GStreamer's encoder and Ogg muxer, as most Linux players' pipelines make
  // them.
  PeerFile Gstreamer(const std::string& name, int rate, int channels, int milliseconds) {
    PeerFile file;
    file.rate = rate;
    file.channels = channels;
    const std::string wav = dir_.File(name + ".wav");
    file.path = dir_.File(name + ".spx");
    WriteWav16(wav, rate, channels, SpeechLikeSignal(rate, channels, rate * milliseconds / 1000, next_++));
    const CommandResult run =
        RunCommand("gst-launch-1.0 -q filesrc location=" + ShellQuote(wav) +
                   " ! wavparse ! audioconvert ! speexenc ! oggmux ! filesink location=" + ShellQuote(file.path));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return file;
  }

  PeerFile Ffmpeg(const std::string& name, int rate, int channels, const std::string& flags) {
    PeerFile file;
    file.rate = rate;
    file.channels = channels;
    const std::string wav = dir_.File(name + ".wav");
    file.path = dir_.File(name + ".spx");
    WriteWav16(wav, rate, channels, SpeechLikeSignal(rate, channels, rate * 7 / 10, next_++));
    const CommandResult run = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(wav) +
                                         " -c:a libspeex " + flags + " -f ogg " + ShellQuote(file.path));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return file;
  }

  std::vector<int16_t> Speexdec(const std::string& path) {
    const std::string raw = path + ".raw";
    const CommandResult run = RunCommand("speexdec " + ShellQuote(path) + " " + ShellQuote(raw));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const Bytes bytes = ReadFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // The checks every single-chain peer file passes.
  void CheckSingleChain(const PeerFile& file, bool compareWithSpeexdec = true) {
    SCOPED_TRACE(file.path);
    auto reader = OpenReader(file.path);
    ASSERT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
    EXPECT_EQ(reader->ChainCount(), 1);
    const ModuleReading reading = ReadThroughModule(file.path);
    ASSERT_TRUE(reading.opened);
    const std::vector<float>& samples = reading.samples;
    EXPECT_EQ(reading.rate, file.rate);
    EXPECT_EQ(reading.channels, file.channels);
    const int64_t granule = LastGranule(ReadFileBytes(file.path));
    EXPECT_EQ(reading.size, static_cast<DWORD>(granule * file.channels * 4));
    if (file.samplesPerChannel > 0) {
      EXPECT_EQ(granule, file.samplesPerChannel);  // speexenc's last granule
    }

    const ReferenceAudio reference = ReferenceDecode(file.path);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples, reference.samples);
    // Whole frames: at least as many samples as the granule positions count.
    EXPECT_GE(static_cast<int64_t>(samples.size()), granule * file.channels);
    if (compareWithSpeexdec) {
      // Mono: speexdec rounds the same floats to 16 bits (at most 0.5 apart). Stereo: it spreads
      // the rounded mono samples with the channel gains and truncates again, and its stereo
      // state starts at full gain where the module's starts at 0; so the first samples are
      // skipped and two roundings' worth (scaled by gains near 1.5 here) is allowed.
      const double tolerance = file.channels == 2 ? 2.5 : 0.5;
      const size_t skip = file.channels == 2 ? 1000 : 0;
      EXPECT_LE(SpeexdecDifference(samples, Speexdec(file.path), file.channels, skip), tolerance);
    }
  }

  TempDir dir_;
  int next_ = 1;
};

struct EncodeCase {
  const char* name;
  int rate;
  int channels;
  const char* flags;
};

std::ostream& operator<<(std::ostream& out, const EncodeCase& c) { return out << c.name; }

class SpeexencFiles : public Peers, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(SpeexencFiles, ReadLikeAPlainDecodeAndLikeSpeexdec) {
  const EncodeCase& c = GetParam();
  CheckSingleChain(Speexenc(c.name, c.rate, c.channels, c.flags));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SpeexencFiles,
    ::testing::Values(EncodeCase{"narrowband", 8000, 1, "-n"}, EncodeCase{"wideband", 16000, 1, "-w"},
                      EncodeCase{"ultra_wideband", 32000, 1, "-u"}, EncodeCase{"narrowband_stereo", 8000, 2, "-n"},
                      EncodeCase{"wideband_stereo", 16000, 2, "-w"},
                      EncodeCase{"ultra_wideband_stereo_vbr", 32000, 2, "-u --vbr"},
                      EncodeCase{"vbr", 16000, 1, "-w --vbr"}, EncodeCase{"abr", 16000, 1, "-w --abr 12000"},
                      EncodeCase{"vad_dtx", 8000, 1, "-n --vad --dtx"},
                      EncodeCase{"vbr_dtx_stereo", 16000, 2, "-w --vbr --dtx"},
                      EncodeCase{"low_quality", 8000, 1, "-n --quality 0 --comp 1"}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

class SpeexencFramesPerPacket : public Peers, public ::testing::WithParamInterface<int> {};

TEST_P(SpeexencFramesPerPacket, ReadLikeAPlainDecodeAndLikeSpeexdec) {
  // 0.71 s: the last packet is padded with terminators unless the frames divide evenly.
  const int frames = GetParam();
  const struct {
    int rate;
    const char* flag;
  } modes[] = {{8000, "-n"}, {16000, "-w"}, {32000, "-u"}};
  for (const auto& mode : modes)
    CheckSingleChain(Speexenc("nframes", mode.rate, frames % 3 == 0 ? 2 : 1,
                              std::string(mode.flag) + " --nframes " + std::to_string(frames), 710));
}

INSTANTIATE_TEST_SUITE_P(OneToTen, SpeexencFramesPerPacket, ::testing::Range(1, 11));

TEST_F(Peers, SpeexencCommentsAreParsed) {
  const PeerFile file = Speexenc("comments", 8000, 1, "-n --author 'A. Writer' --title Speech --comment KEY=value=2");
  auto reader = OpenReader(file.path);
  ASSERT_TRUE(reader->opened());
  std::vector<std::pair<std::string, std::string>> entries;
  for (const CommentEntry& entry : reader->chains()[0].comments) entries.emplace_back(entry.key, entry.value.value_or("(none)"));
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].first, "Comment");
  EXPECT_EQ(entries[0].second.rfind("Encoded with Speex", 0), 0u) << entries[0].second;
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(std::string("author"), std::string("A. Writer"))),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(std::string("title"), std::string("Speech"))),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(std::string("KEY"), std::string("value=2"))),
            entries.end());
}

TEST_F(Peers, SpeexencWithASkeletonStreamFirstIsRefused) {
  // The file's first logical stream is the skeleton, whose first packet is no Speex header.
  const PeerFile file = Speexenc("skeleton", 16000, 1, "-w --skeleton");
  auto reader = OpenReader(file.path);
  EXPECT_FALSE(reader->opened());
  EXPECT_EQ(reader->failure(), ReadFailure::kCannotReadHeader);
}

TEST_F(Peers, FfmpegFiles) {
  ASSERT_TRUE(HaveProgram("ffmpeg"));
  // speexdec is not compared here: ffmpeg's first granule position makes speexdec trim the
  // start differently; the plain decode is the reference.
  CheckSingleChain(Ffmpeg("ffmpeg_wideband", 16000, 1, ""), false);
  CheckSingleChain(Ffmpeg("ffmpeg_narrowband_stereo", 8000, 2, ""), false);
  CheckSingleChain(Ffmpeg("ffmpeg_four_frames", 32000, 1, "-frames_per_packet 4 -cbr_quality 4"), false);
  CheckSingleChain(Ffmpeg("ffmpeg_vbr_stereo", 16000, 2, "-vad 1 -vbr 1"), false);
}

TEST_F(Peers, GstreamerFiles) {
  ASSERT_TRUE(HaveProgram("gst-launch-1.0"));
  // GStreamer's last granule position can count a few samples past the frames it wrote (125 in
  // ultra-wideband here): such a file declares what it delivers, the others their granules.
  // Every frame is delivered, as decoded plainly.
  for (const PeerFile& file : {Gstreamer("gst_narrowband", 8000, 1, 1013), Gstreamer("gst_wideband_stereo", 16000, 2, 700),
                               Gstreamer("gst_ultra_wideband", 32000, 1, 1013)}) {
    SCOPED_TRACE(file.path);
    const ModuleReading reading = ReadThroughModule(file.path);
    ASSERT_TRUE(reading.opened);
    EXPECT_EQ(reading.channels, file.channels);
    const int64_t granuleBytes = LastGranule(ReadFileBytes(file.path)) * file.channels * 4;
    const int64_t deliveredBytes = static_cast<int64_t>(reading.samples.size()) * 4;
    EXPECT_EQ(reading.size, static_cast<DWORD>(std::min(granuleBytes, deliveredBytes)));
    EXPECT_EQ(reading.samples, ReferenceDecode(file.path).samples);
  }
}

TEST_F(Peers, ConcatenatedFilesAreChains) {
  const PeerFile narrow = Speexenc("chain_narrow", 8000, 1, "-n");
  const PeerFile wide = Speexenc("chain_wide_stereo", 16000, 2, "-w --vbr");
  const PeerFile ultra = Speexenc("chain_ultra", 32000, 1, "-u --nframes 3");
  const PeerFile ff = Ffmpeg("chain_ffmpeg", 16000, 1, "");
  const std::vector<PeerFile> parts = {narrow, wide, ultra, ff};
  Bytes joined;
  int64_t expectedSize = 0;
  for (const PeerFile& part : parts) {
    const Bytes bytes = ReadFileBytes(part.path);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    expectedSize += LastGranule(bytes) * parts.front().channels * 4;  // as the host gets them
  }
  const std::string path = dir_.File("chained.spx");
  WriteFileBytes(path, joined);

  auto reader = OpenReader(path);
  ASSERT_TRUE(reader->opened()) << static_cast<int>(reader->failure());
  ASSERT_EQ(reader->ChainCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reader->ChainRate(i), parts[static_cast<size_t>(i)].rate) << i;
    EXPECT_EQ(reader->ChainChannels(i), parts[static_cast<size_t>(i)].channels) << i;
    EXPECT_EQ(reader->ChainSamples(i), LastGranule(ReadFileBytes(parts[static_cast<size_t>(i)].path))) << i;
  }
  const ModuleReading reading = ReadThroughModule(path);
  EXPECT_EQ(reading.rate, 8000);
  EXPECT_EQ(reading.channels, 1);
  EXPECT_EQ(reading.size, static_cast<DWORD>(expectedSize));
  EXPECT_EQ(reading.samples, ReferenceDecode(path).samples);  // mono throughout, as the first chain

  // Stereo first: everything comes as stereo pairs.
  const Bytes stereoFirst = Concat({ReadFileBytes(wide.path), ReadFileBytes(narrow.path)});
  const std::string stereoPath = dir_.File("stereo-first.spx");
  WriteFileBytes(stereoPath, stereoFirst);
  const ModuleReading stereo = ReadThroughModule(stereoPath);
  EXPECT_EQ(stereo.channels, 2);
  const ReferenceAudio reference = ReferenceDecode(stereoPath);
  EXPECT_EQ(reference.chains, 2);
  EXPECT_EQ(stereo.samples, reference.samples);
}

TEST_F(Peers, TheDriverWritesWhatTheModuleDelivers) {
  const PeerFile file = Speexenc("driver", 16000, 2, "-w");
  const std::vector<float> samples = ReadThroughModule(file.path).samples;

  const CommandResult info = RunCommand(DriverCommand() + "info " + ShellQuote(file.path));
  ASSERT_EQ(info.exitCode, 0) << info.errors;
  // Each line is "KEY: VALUE" and a comment after " # ", the description's lines after it.
  const auto line = [](const std::string& value, const std::string& comment) {
    return value + std::string(value.size() < 21 ? 21 - value.size() : 0, ' ') + " # " + comment + "\n";
  };
  const std::string expected =
      line("rate: 16000", "the file's: sample rate of its first chain, Hz") +
      line("channels: 2", "the file's: channels of its first chain") +
      line("bits: 32", "the module's, for every file: float samples, full scale +/-32768") +
      line("bytes: " + std::to_string(file.samplesPerChannel * 8),
           "the file's: decoded size as the module reports it, modulo 4 GiB") +
      line("options: 0x80000038", "the module's, for every file: its default, not the file's: quality 8, "
                                  "complexity 3, VBR off, VAD off, DTX off");
  EXPECT_EQ(info.output.substr(0, expected.size()), expected);
  // The file's own lines follow; the description's come last.
  const std::string description = line("description:", "the file's, in the module's words, on the lines below") + "Speex ";
  EXPECT_NE(info.output.find("\n" + description), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("\nMode: wideband (sub-band CELP)\n"), std::string::npos) << info.output;

  // Raw: the bytes as delivered, whatever the request size.
  const std::string raw = dir_.File("driver.raw"), raw3 = dir_.File("driver3.raw");
  ASSERT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path) + " " + ShellQuote(raw)).exitCode, 0);
  ASSERT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path) + " " + ShellQuote(raw3) + " --chunk 3").exitCode, 0);
  const Bytes rawBytes = ReadFileBytes(raw);
  ASSERT_EQ(rawBytes.size(), samples.size() * 4);
  EXPECT_EQ(std::memcmp(rawBytes.data(), samples.data(), rawBytes.size()), 0);
  EXPECT_EQ(ReadFileBytes(raw3), rawBytes);

  // WAV: 32-bit float at the file's rate and channels, on the +-1.0 scale.
  const std::string wav = dir_.File("driver.wav");
  ASSERT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path) + " " + ShellQuote(wav) + " --chunk 1001").exitCode, 0);
  SF_INFO info2{};
  SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info2);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(info2.samplerate, 16000);
  EXPECT_EQ(info2.channels, 2);
  EXPECT_EQ(info2.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<float> back(samples.size() + 10);
  const sf_count_t got = sf_read_float(in, back.data(), static_cast<sf_count_t>(back.size()));
  sf_close(in);
  ASSERT_EQ(static_cast<size_t>(got), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(back[i], samples[i] / 32768.0f) << i;

  // Refused files and usage errors: one line on stderr.
  const CommandResult refused = RunCommand(DriverCommand() + "info " + ShellQuote(dir_.File("driver.wav")));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;
  EXPECT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path)).exitCode, 2);
  EXPECT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path) + " x.raw --chunk 0").exitCode, 2);
  EXPECT_EQ(RunCommand(DriverCommand() + "info").exitCode, 2);
  EXPECT_EQ(RunCommand(DriverCommand() + "decode " + ShellQuote(file.path) + " " +
                       ShellQuote(dir_.File("no/such/folder/out.raw"))).exitCode, 1);
}

}  // namespace
