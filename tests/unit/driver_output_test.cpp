// What decode writes and what the driver tells its user: every output format of the driver's
// table reopens in libsndfile with the module's samples; unknown extensions are refused with the
// list; - is standard output for decode and standard input for encode; encode ends with one
// summary line; the 4 GiB limits and the progress are decided right without writing 4 GiB; and
// the help names every command and option of the table.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "commands.h"
#include "ogg_inspect.h"
#include "progress.h"
#include "save_fixtures.h"
#include "sound_output.h"
#include "test_support.h"

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

std::vector<float> AsFloats(const Bytes& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

std::string Decode(const std::string& in, const std::string& out, const std::string& flags = "") {
  return DriverCommand() + "decode " + ShellQuote(in) + " " + ShellQuote(out) + " " + flags;
}

class DriverOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostWav(dir_.File("in.wav"), 16000, 2, 16, HostSamples(SpeechLikeSignal(16000, 2, 6000), 16));
    ASSERT_EQ(SaveThroughModule(dir_.File("in.spx"), {16000, 16, 2, 0x80000038u, 16000},
                                HostSamples(SpeechLikeSignal(16000, 2, 6000), 16)),
              "");
    const CommandResult raw = RunCommand(Decode(dir_.File("in.spx"), dir_.File("samples.raw")));
    ASSERT_EQ(raw.exitCode, 0) << raw.errors;
    samples_ = AsFloats(ReadFileBytes(dir_.File("samples.raw")));
    ASSERT_FALSE(samples_.empty());
  }

  TempDir dir_;
  std::vector<float> samples_;  // the module's, as delivered
};

// Every format in the table, by each of its extensions and at each --bits it takes: the file
// libsndfile reopens has the input's rate and channels, the format the table names, and the
// module's samples (exactly in float, at full scale 1.0; to the nearest step, within full scale,
// in an integer format). A headerless one is reopened as what it is said to hold.
TEST_F(DriverOutput, EveryFormatReopensWithTheModulesSamples) {
  for (const OutputFormat& format : OutputFormats()) {
    if (!CanWrite(format)) continue;
    std::string extensions = format.extensions;
    for (size_t at = 0; at < extensions.size();) {
      const size_t end = std::min(extensions.find(' ', at), extensions.size());
      const std::string extension = extensions.substr(at, end - at);
      at = end + 1;
      for (const int bits : kOutputBits) {
        const int written = FormatAtBits(format, bits);
        if (written == 0) continue;  // the module's own bytes, below; or a width the format lacks
        SCOPED_TRACE(extension + ", " + std::to_string(bits) + " bits");
        const std::string out = dir_.File("out." + extension);
        const CommandResult run = RunCommand(Decode(dir_.File("in.spx"), out, "--chunk 1001 --bits " + std::to_string(bits)));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        SF_INFO info{};
        if ((written & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) info = SF_INFO{0, 16000, 2, written, 0, 0};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 16000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format, written);
        std::vector<double> back(samples_.size() + 100);
        const sf_count_t got = sf_read_double(file, back.data(), static_cast<sf_count_t>(back.size()));
        sf_close(file);
        ASSERT_EQ(static_cast<size_t>(got), samples_.size());
        const int subtype = written & SF_FORMAT_SUBMASK;
        const double step = subtype == SF_FORMAT_PCM_24 ? 1.0 / 8388608 : subtype == SF_FORMAT_PCM_16 ? 1.0 / 32768 : 0.0;
        for (size_t i = 0; i < samples_.size(); ++i) {
          const double exact = samples_[i] / 32768.0;
          const double want = step > 0 ? std::max(-1.0, std::min(exact, 1.0 - step)) : exact;
          ASSERT_NEAR(back[i], want, step / 2 + 1e-12) << i;
        }
        std::remove(out.c_str());
      }
    }
  }
}

// Raw output without a header: .raw is the module's own bytes, exactly as delivered; .f32, and
// standard output, 32-bit floats at full scale 1.0, as sox and ffmpeg take f32; --bits 16 or 24
// gives integers in .raw and on standard output, and a name or format of f32 takes no other width.
TEST_F(DriverOutput, RawOutputIsTheModulesBytesOrFloatsAtFullScaleOne) {
  for (const char* name : {"out.raw", "out.RAW"}) {
    ASSERT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File(name), "--chunk 7")).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir_.File(name)), ReadFileBytes(dir_.File("samples.raw"))) << name;
  }
  std::vector<float> unit(samples_);
  for (float& sample : unit) sample /= 32768.0f;
  const Bytes unitBytes(reinterpret_cast<const uint8_t*>(unit.data()), reinterpret_cast<const uint8_t*>(unit.data() + unit.size()));
  ASSERT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File("out.f32"), "--chunk 7")).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("out.f32")), unitBytes);
  const CommandResult piped = RunCommand(Decode(dir_.File("in.spx"), "-") + " | cat");
  ASSERT_EQ(piped.exitCode, 0) << piped.errors;
  EXPECT_EQ(Bytes(piped.output.begin(), piped.output.end()), unitBytes);
  const CommandResult shorts = RunCommand(Decode(dir_.File("in.spx"), "-", "--bits 16") + " | cat");
  ASSERT_EQ(shorts.exitCode, 0) << shorts.errors;
  ASSERT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File("out16.raw"), "--bits 16")).exitCode, 0);
  EXPECT_EQ(Bytes(shorts.output.begin(), shorts.output.end()), ReadFileBytes(dir_.File("out16.raw")));
  EXPECT_EQ(shorts.output.size(), samples_.size() * 2);
  for (const char* refused : {"out.f32 --bits 16", "out.wav --format f32 --bits 24", "out.flac --bits 32",
                              "out.wav --bits 8", "out.wav --bits sixteen"}) {
    SCOPED_TRACE(refused);
    const std::string words = refused;
    const size_t space = words.find(' ');
    const CommandResult run =
        RunCommand(Decode(dir_.File("in.spx"), dir_.File(words.substr(0, space)), words.substr(space + 1)));
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find("--bits"), std::string::npos) << run.errors;
  }
}

// What goes down a pipe is what sox and ffmpeg take for f32: sox clips no sample of a signal
// within full scale, and both write the samples that decode writes to a WAV (ffmpeg the very
// bits).
TEST(DriverPipe, IsAtTheScaleThatSoxAndFfmpegTake) {
  if (!HaveProgram("sox") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "no sox or ffmpeg";
  TempDir dir;
  const std::string wav = ShellQuote(dir.File("in.wav")), spx = ShellQuote(dir.File("in.spx"));
  ASSERT_EQ(RunCommand("sox -n -r 16000 -c 2 -b 16 " + wav + " synth 2 sine 300:2000 sine 440 gain -12").exitCode, 0);
  ASSERT_EQ(RunCommand(DriverCommand() + "encode --quiet " + wav + " " + spx).exitCode, 0);
  ASSERT_EQ(RunCommand(Decode(dir.File("in.spx"), dir.File("want.wav"))).exitCode, 0);
  const auto samples = [](const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> all(static_cast<size_t>(file != nullptr ? info.frames * info.channels : 0));
    if (file != nullptr) sf_read_float(file, all.data(), static_cast<sf_count_t>(all.size()));
    if (file != nullptr) sf_close(file);
    return all;
  };
  const std::vector<float> want = samples(dir.File("want.wav"));
  ASSERT_FALSE(want.empty());
  const CommandResult bySox = RunCommand(Decode(dir.File("in.spx"), "-") + " | sox -t f32 -r 16000 -c 2 - -e float " +
                                         ShellQuote(dir.File("sox.wav")));
  ASSERT_EQ(bySox.exitCode, 0) << bySox.errors;
  EXPECT_EQ(bySox.errors.find("clipped"), std::string::npos) << bySox.errors;
  // sox carries samples as 32-bit integers, which round a float's last bit or so.
  const std::vector<float> got = samples(dir.File("sox.wav"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-7) << i;
  const CommandResult byFfmpeg = RunCommand(Decode(dir.File("in.spx"), "-") +
                                            " | ffmpeg -nostdin -v error -f f32le -ar 16000 -ac 2 -i - -c:a pcm_f32le " +
                                            ShellQuote(dir.File("ffmpeg.wav")));
  ASSERT_EQ(byFfmpeg.exitCode, 0) << byFfmpeg.errors;
  EXPECT_EQ(samples(dir.File("ffmpeg.wav")), want);
}

TEST_F(DriverOutput, AnUnknownExtensionIsRefusedWithTheList) {
  for (const char* name : {"out.mp3", "out", "out.spx", "out."}) {
    SCOPED_TRACE(name);
    const CommandResult run = RunCommand(Decode(dir_.File("in.spx"), dir_.File(name)));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("; decode writes " + KnownExtensions(false) + ";"), std::string::npos) << run.errors;
    EXPECT_NE(access(dir_.File(name).c_str(), F_OK), 0) << "refused before anything is made";
  }
  EXPECT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File("out.wav"), "--format ogg")).exitCode, 2);
}

// encode writes Ogg Speex, so only under a name of Ogg Speex; any other is refused before
// anything is opened, and a file of that name is left as it was.
TEST_F(DriverOutput, EncodeWritesOnlyUnderAnOggSpeexName) {
  WriteFileBytes(dir_.File("kept.wav"), Text("a file the user keeps"));
  for (const char* name : {"kept.wav", "out.wav", "out.mp3", "out", "out.", "out.spx.bak"}) {
    SCOPED_TRACE(name);
    const bool existed = access(dir_.File(name).c_str(), F_OK) == 0;
    const CommandResult run =
        RunCommand(DriverCommand() + "encode " + ShellQuote(dir_.File("in.wav")) + " " + ShellQuote(dir_.File(name)));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("; encode writes .spx .ogg .oga;"), std::string::npos) << run.errors;
    EXPECT_EQ(access(dir_.File(name).c_str(), F_OK) == 0, existed) << "refused before anything is made";
  }
  EXPECT_EQ(ReadFileBytes(dir_.File("kept.wav")), Text("a file the user keeps"));
  for (const char* name : {"out.spx", "out.ogg", "out.oga", "OUT.SPX", "out.Ogg"}) {
    SCOPED_TRACE(name);
    const CommandResult run = RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(dir_.File("in.wav")) + " " +
                                         ShellQuote(dir_.File(name)));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(AudioPackets(InspectOggFile(dir_.File(name))).empty());
  }
}

TEST_F(DriverOutput, DashIsStandardOutputForDecode) {
  // Raw floats by default (the module's own with --format raw), and any format that streams, down
  // a pipe.
  const CommandResult raw = RunCommand(Decode(dir_.File("in.spx"), "-", "--chunk 999 --format raw") + " | cat");
  ASSERT_EQ(raw.exitCode, 0) << raw.errors;
  EXPECT_EQ(Bytes(raw.output.begin(), raw.output.end()), ReadFileBytes(dir_.File("samples.raw")));
  const CommandResult flac = RunCommand(Decode(dir_.File("in.spx"), "-", "--format flac") + " > " +
                                        ShellQuote(dir_.File("piped.flac")));
  ASSERT_EQ(flac.exitCode, 0) << flac.errors;
  ASSERT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File("named.flac"))).exitCode, 0);
  std::vector<int> piped(samples_.size() + 10), named(samples_.size() + 10);
  for (auto [name, buffer] : {std::pair{"piped.flac", &piped}, std::pair{"named.flac", &named}}) {
    SF_INFO info{};
    SNDFILE* file = sf_open(dir_.File(name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << name;
    buffer->resize(static_cast<size_t>(sf_read_int(file, buffer->data(), static_cast<sf_count_t>(buffer->size()))));
    sf_close(file);
  }
  EXPECT_EQ(piped.size(), samples_.size());
  EXPECT_EQ(piped, named);

  // A format whose header is finished last goes to a file that standard output is, not a pipe.
  const CommandResult wav = RunCommand(Decode(dir_.File("in.spx"), "-", "--format wav") + " > " +
                                       ShellQuote(dir_.File("redirected.wav")));
  ASSERT_EQ(wav.exitCode, 0) << wav.errors;
  ASSERT_EQ(RunCommand(Decode(dir_.File("in.spx"), dir_.File("named.wav"))).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("redirected.wav")), ReadFileBytes(dir_.File("named.wav")));
  const CommandResult pipe = RunCommand(Decode(dir_.File("in.spx"), "-", "--format wav") + " | cat");
  EXPECT_NE(pipe.errors.find("cannot go down a pipe"), std::string::npos) << pipe.errors;
  EXPECT_EQ(pipe.output, "");

  // Standard input is no file for the module to open.
  EXPECT_EQ(RunCommand(Decode("-", dir_.File("out.raw")) + " < " + ShellQuote(dir_.File("in.spx"))).exitCode, 2);
}

TEST_F(DriverOutput, DashIsStandardInputForEncode) {
  const std::string in = ShellQuote(dir_.File("in.wav"));
  ASSERT_EQ(RunCommand(DriverCommand() + "encode --quiet " + in + " " + ShellQuote(dir_.File("named.spx"))).exitCode, 0);
  const std::vector<OggPacketInfo> want = AudioPackets(InspectOggFile(dir_.File("named.spx")));
  ASSERT_FALSE(want.empty());
  // From a pipe, whose length is not known, and from a file that standard input is.
  for (const std::string& feed : {"cat " + in + " | ", std::string("< ") + in + " "}) {
    SCOPED_TRACE(feed);
    const CommandResult run =
        RunCommand(feed + DriverCommand() + "encode --quiet - " + ShellQuote(dir_.File("piped.spx")));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<OggPacketInfo> got = AudioPackets(InspectOggFile(dir_.File("piped.spx")));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].bytes, want[i].bytes) << i;
  }
  // The module writes by name: standard output is refused before anything is read.
  EXPECT_EQ(RunCommand(DriverCommand() + "encode " + in + " -").exitCode, 2);
}

// "saved OUT: S s, N bytes, K kbps on average, MODE": the duration given, OUT's size, the
// bitrate over that duration and the mode the module reports; no bitrate for a save shorter
// than half a second, whose headers outweigh its audio; nothing with --quiet.
TEST(DriverEncodeSummary, SaysDurationBytesBitrateAndMode) {
  struct Case {
    int rate, channels, frames;
    const char* mode;
  };
  TempDir dir;
  for (const Case& c : {Case{8000, 1, 12000, "narrowband"}, Case{16000, 2, 8000, "wideband (sub-band CELP)"},
                        Case{32000, 2, 15999, "ultra-wideband (sub-band CELP)"}, Case{8000, 1, 1, "narrowband"},
                        Case{44100, 1, 0, "ultra-wideband (sub-band CELP)"}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
    WriteHostWav(dir.File("in.wav"), c.rate, c.channels, 16, HostSamples(SpeechLikeSignal(c.rate, c.channels, c.frames), 16));
    const std::string out = dir.File("out.spx");
    const CommandResult run = RunCommand(DriverCommand() + "encode " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(out));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        run.errors, match,
        std::regex("saved (.*): ([0-9.]+) s, ([0-9]+) bytes, (?:([0-9.]+) kbps on average, )?(.*)\n")))
        << run.errors;
    EXPECT_EQ(match[1], out);
    const double seconds = static_cast<double>(c.frames) / c.rate;
    EXPECT_NEAR(std::stod(match[2]), seconds, 0.005);
    const int64_t bytes = static_cast<int64_t>(ReadFileBytes(out).size());
    EXPECT_EQ(std::stoll(match[3]), bytes);
    ASSERT_EQ(match[4].matched, seconds >= 0.5) << run.errors;
    if (match[4].matched) {
      EXPECT_NEAR(std::stod(match[4]), bytes * 8 / seconds / 1000, 0.05);
    }
    EXPECT_EQ(match[5], c.mode);

    const CommandResult quiet =
        RunCommand(DriverCommand() + "encode --quiet " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(out));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.errors, "");
  }
  EXPECT_EQ(EncodeSummary("out.spx", 1, 8000, 243, "narrowband"), "saved out.spx: 0.00 s, 243 bytes, narrowband");
  // A device has no size, so no bitrate either; the module cannot open it to name its mode.
  const std::string device = dir.File("device.spx");
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, HostSamples(SpeechLikeSignal(8000, 1, 16000), 16));
  const CommandResult toDevice = RunCommand(DriverCommand() + "encode " + ShellQuote(dir.File("in.wav")) + " " + ShellQuote(device));
  EXPECT_EQ(toDevice.exitCode, 0) << toDevice.errors;
  EXPECT_EQ(toDevice.errors, "saved " + device + ": 2.00 s, mode unknown\n");
}

// Where the summary gives a bitrate, it is never far above the most that the mode takes: that
// of a long save at quality 10 (a constant bitrate, whatever the signal).
TEST(DriverEncodeSummary, NoBitrateFarAboveTheModesMost) {
  TempDir dir;
  const auto kbps = [&](int rate, int channels, int frames) {
    WriteHostWav(dir.File("in.wav"), rate, channels, 16, HostSamples(SpeechLikeSignal(rate, channels, frames), 16));
    const CommandResult run = RunCommand(DriverCommand() + "encode --quality 10 " + ShellQuote(dir.File("in.wav")) +
                                         " " + ShellQuote(dir.File("out.spx")));
    std::smatch match;
    EXPECT_TRUE(std::regex_search(run.errors, match, std::regex("([0-9.]+) kbps on average"))) << run.errors;
    return match.empty() ? 0.0 : std::stod(match[1]);
  };
  for (int rate : {8000, 16000, 32000}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      const double most = kbps(rate, channels, rate * 20);
      for (double seconds : {0.5, 0.75, 1.0, 2.0})
        EXPECT_LE(kbps(rate, channels, static_cast<int>(seconds * rate)), most * 1.25) << seconds;
    }
  }
}

// The choice of container and the limit of the 32-bit ones, for sizes far past what a test can
// write. The module's estimate falls a little short of a decode (delay and padding), so WAV
// turns to RF64 a margin before its limit; RF64 then closes as a RIFF WAVE if it stays below.
// The limit counts the file's samples: 16-bit ones take half the module's 4 bytes.
TEST(DriverLargeOutput, WavTurnsToRf64NearFourGiBAndSmallContainersStopAtTheirLimit) {
  const OutputFormat& wav = *FindOutputFormat("wav");
  const OutputFormat& aiff = *FindOutputFormat("aiff");
  const OutputFormat& w64 = *FindOutputFormat("w64");
  const OutputFormat& raw = *FindOutputFormat("raw");
  struct Choice {
    int bits;
    int64_t bytes;
    int fileFormat;
  };
  for (const Choice& c : {Choice{32, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT}, Choice{32, 3 * kGiB, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          Choice{32, 4 * kGiB - 1024, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                          Choice{32, 100 * kGiB, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                          Choice{16, 6 * kGiB, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Choice{16, 8 * kGiB - 1024, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                          Choice{24, 5 * kGiB, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          Choice{24, 6 * kGiB, SF_FORMAT_RF64 | SF_FORMAT_PCM_24}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.bytes));
    EXPECT_EQ(FileFormatFor(wav, c.bits, c.bytes), c.fileFormat);
  }
  EXPECT_EQ(FileFormatFor(aiff, 32, 100 * kGiB), aiff.format);

  struct Case {
    const OutputFormat& format;
    int fileFormat, bits;
    int64_t bytes;
    bool holds;
  };
  for (const Case& c : {Case{wav, wav.format, 32, 4 * kGiB - 128 * 1024, true}, Case{wav, wav.format, 32, 4 * kGiB, false},
                        Case{wav, wav.large, 32, 100 * kGiB, true}, Case{aiff, aiff.format, 32, 4 * kGiB - 128 * 1024, true},
                        Case{aiff, aiff.format, 32, 4 * kGiB, false}, Case{aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 6 * kGiB, true},
                        Case{aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 8 * kGiB, false},
                        Case{wav, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16, 100 * kGiB, true},
                        Case{w64, w64.format, 32, 100 * kGiB, true}, Case{raw, 0, 32, 100 * kGiB, true}}) {
    SCOPED_TRACE(std::string(c.format.extensions) + " " + std::to_string(c.bits) + " bits, " + std::to_string(c.bytes));
    EXPECT_EQ(Holds(c.fileFormat, c.format, c.bits, c.bytes), c.holds);
  }
}

// The module's size is 32 bits wide; an estimate tells how many times 4 GiB it lost, when it is
// within 2 GiB of the truth.
TEST(DriverLargeOutput, TheExpectedSizeAddsTheMultiplesOfFourGiBThatTheModuleCannotCount) {
  const int64_t truth = 40 * 3600 * int64_t{32000};  // 40 hours at 8000 Hz: 4.29 GiB of samples
  const auto reported = static_cast<uint32_t>(truth & 0xFFFFFFFF);
  struct Case {
    uint32_t reported;
    int64_t estimate, expected;
  };
  for (const Case& c : {Case{reported, truth, truth}, Case{reported, truth + kGiB, truth}, Case{reported, truth - kGiB, truth},
                        Case{320000, 320000, 320000}, Case{320000, 0, 320000}, Case{320000, 4 * kGiB, 4 * kGiB + 320000},
                        Case{reported, 0, reported}}) {
    SCOPED_TRACE(std::to_string(c.reported) + " reported, " + std::to_string(c.estimate) + " estimated");
    EXPECT_EQ(ExpectedDecodeBytes(c.reported, c.estimate), c.expected);
  }
}

TEST(DriverProgress, NeverPassesOneHundredPercent) {
  struct Case {
    int64_t done, total;
    bool finished;
    int percent;
  };
  for (const Case& c : {Case{0, 1000, false, 0}, Case{500, 1000, false, 50}, Case{1000, 1000, false, 100},
                        Case{1200, 1000, false, 100}, Case{900, 1000, true, 100}, Case{1200, 1000, true, 100},
                        Case{5 * kGiB, kGiB, false, -1}, Case{5 * kGiB, kGiB, true, -1},
                        Case{123, 0, false, -1}, Case{123, 0, true, -1}}) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(ProgressPercent(c.done, c.total, c.finished), c.percent);
  }
}

// The help is made from the command table; these check that it shows all of it.
TEST(DriverHelp, NamesEveryCommandOptionAndExitCode) {
  const CommandResult help = RunCommand(ShellQuote(DriverPath()) + " --help");
  ASSERT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.errors, "");
  for (const char* text : {"--module PATH", "--version", "--help", "\n  0  ", "\n  1  ", "\n  2  "})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(help.output.find(std::string("\n  ") + command.name + " " + command.operands), std::string::npos);
    EXPECT_NE(help.output.find(command.summary), std::string::npos);
    // COMMAND --help, and --help COMMAND as tools with commands take it, give the same.
    const std::string name = command.name;
    for (const std::string& form : {name + " --help", name + " -h", "--help " + name, "-h " + name}) {
      const CommandResult own = RunCommand(ShellQuote(DriverPath()) + " " + form);
      ASSERT_EQ(own.exitCode, 0);
      EXPECT_EQ(own.errors, "");
      EXPECT_EQ(own.output.rfind("usage: speexflt [--module PATH] " + std::string(command.name), 0), 0u) << own.output;
      EXPECT_NE(own.output.find("\nexit codes:\n"), std::string::npos);
      for (const Option& option : command.options) {
        const std::string words = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        EXPECT_NE(own.output.find("[" + words + "]"), std::string::npos) << "usage: " << words;
        EXPECT_NE(own.output.find("\n  " + words + " "), std::string::npos) << "options: " << words;
        const std::string firstLine = option.help.substr(0, option.help.find('\n'));
        EXPECT_NE(own.output.find(firstLine), std::string::npos) << firstLine;
      }
    }
  }
  // The defaults of the encoder's options are the options word's.
  const CommandResult encode = RunCommand(ShellQuote(DriverPath()) + " encode --help");
  EXPECT_NE(encode.output.find("(default: 8)"), std::string::npos);
  EXPECT_NE(encode.output.find("(default: 3)"), std::string::npos);
  // The formats of decode that this build writes are in its help, each with its extensions.
  const CommandResult decode = RunCommand(ShellQuote(DriverPath()) + " decode --help");
  for (const OutputFormat& format : OutputFormats()) {
    if (CanWrite(format)) {
      EXPECT_NE(decode.output.find(FormatTitle(format)), std::string::npos) << format.name;
    }
  }
  EXPECT_NE(decode.output.find("+/-32768"), std::string::npos) << "the raw scale";
}

// Words that --version and --help do not take are refused plainly, on one line and with exit 2,
// rather than taken for an unknown command.
TEST(DriverHelp, RefusesWordsItDoesNotTake) {
  struct Case {
    const char* words;
    const char* message;
  };
  for (const Case& c : {Case{"--version extra", "speexflt: --version takes nothing after it, not 'extra'; usage: speexflt --version\n"},
                        Case{"--version --help", "speexflt: --version takes nothing after it, not '--help'; usage: speexflt --version\n"},
                        Case{"--help encode decode", "speexflt: --help takes one command, not 'decode' after it; usage: speexflt --help [COMMAND]\n"}}) {
    SCOPED_TRACE(c.words);
    const CommandResult run = RunCommand(ShellQuote(DriverPath()) + " " + c.words);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.message);
  }
  const CommandResult unknown = RunCommand(ShellQuote(DriverPath()) + " --help encoder");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.errors.rfind("speexflt: unknown command 'encoder'\n", 0), 0u) << unknown.errors;
}

}  // namespace
