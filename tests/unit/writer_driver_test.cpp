// The driver's encode command: it hands the module exactly the host bytes of the WAV, in blocks
// of any size, with the options word of its flags; and it fails with the contract's exit codes.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include "host/options_word.h"
#include "ogg_inspect.h"
#include "save_fixtures.h"
#include "test_support.h"

using namespace speexflt;

namespace {

// Reduces a saved file to the contents of its audio packets, in order. Page layout and granules
// are left out, so two saves compare equal when the encoder's output is the same.
std::vector<Bytes> AudioPacketBytes(const std::string& path) {
  std::vector<Bytes> packets;
  for (const OggPacketInfo& packet : AudioPackets(InspectOggFile(path))) packets.push_back(packet.bytes);
  return packets;
}

// The paths are quoted but the flags are not, so the shell splits "--quality 3" into two
// arguments.
CommandResult Encode(const std::string& in, const std::string& out, const std::string& flags) {
  return RunCommand(DriverCommand() + "encode " + ShellQuote(in) + " " + ShellQuote(out) + " " + flags);
}

// One row gives the same settings twice: as flags for the driver and as the options word for a
// direct save through the module.
struct DriverCase {
  const char* name;
  int rate, width, channels;
  const char* flags;
  OptionsWord word;  // what the flags must amount to
};
void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class DriverEncode : public ::testing::TestWithParam<DriverCase> {};

// Saves the same host bytes by two routes, once through the driver's command line and once
// straight through the module, and expects the same audio packets from both.
TEST_P(DriverEncode, HandsOverTheWavsHostBytesWithTheFlagsOptionsWord) {
  const DriverCase& c = GetParam();
  TempDir dir;
  // Half a second and 11 sample frames more, so at 8000 Hz the 4011 samples do not fill a whole
  // number of 160-sample codec frames.
  const Bytes host = HostSamples(SpeechLikeSignal(c.rate, c.channels, c.rate / 2 + 11, 2), c.width);
  WriteHostWav(dir.File("in.wav"), c.rate, c.channels, c.width, host);
  const CommandResult run = Encode(dir.File("in.wav"), dir.File("driver.spx"), c.flags);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, "");
  // No progress when stderr is not a terminal: only the summary line.
  EXPECT_EQ(run.errors.rfind("saved " + dir.File("driver.spx") + ": ", 0), 0u) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;

  // The direct save takes the row's own options word, so a flag that the driver parses wrongly
  // shows up as different packets.
  ASSERT_EQ(SaveThroughModule(dir.File("direct.spx"), {c.rate, c.width, c.channels, c.word, 16000}, host), "");
  const std::vector<Bytes> want = AudioPacketBytes(dir.File("direct.spx"));
  // Without this check, two saves with no audio packets would compare equal and pass.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(AudioPacketBytes(dir.File("driver.spx")), want);
}

// PackOptions takes quality, complexity, VBR, VAD and DTX in that order, with -1 where the flags
// give no number. --chunk has no place in the word: it must not change the packets, even at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverEncode,
    ::testing::Values(
        DriverCase{"EightBitDefaults", 8000, 8, 1, "", kDefaultOptionsWord},
        DriverCase{"SixteenBitVbr", 16000, 16, 2, "--vbr", PackOptions({-1, -1, 1, 0, 0})},
        DriverCase{"TwentyFourBitQualityComplexity", 32000, 24, 1, "--quality 3 --complexity 7",
                   PackOptions({3, 7, 0, 0, 0})},
        DriverCase{"FloatVadDtx", 22050, 32, 2, "--vad --dtx --chunk 5", PackOptions({-1, -1, 0, 1, 1})},
        DriverCase{"EverySwitchInOneBytCalls", 11025, 16, 1, "--dtx --vad --vbr --quality 0 --chunk 1",
                   PackOptions({0, -1, 1, 1, 1})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverEncode, ReadsOtherSampleFormatsAsFloats) {
  // A 32-bit integer WAV goes to the module as 32-bit floats on the 16-bit scale.
  TempDir dir;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32;
  // In write mode libsndfile takes the rate, channels and format from info, so they are set before
  // the open.
  SNDFILE* file = sf_open(dir.File("in.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const std::vector<int16_t> signal = SpeechLikeSignal(8000, 1, 4000);
  std::vector<int> samples(signal.begin(), signal.end());
  // Moves each 16-bit value to the top half of the 32-bit integer: 1000 becomes 65536000. Even
  // -32768 fits, as it lands on the lowest int.
  for (int& sample : samples) sample *= 65536;
  sf_write_int(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the WAV on disk, so it has to happen before the driver reads the file.
  sf_close(file);
  ASSERT_EQ(Encode(dir.File("in.wav"), dir.File("driver.spx"), "").exitCode, 0);

  Bytes host;
  for (int16_t sample : signal) {
    // The expected bytes keep the 16-bit scale: a sample of 1000 is handed over as 1000.0f, not as
    // a fraction of full scale. A float holds every 16-bit value exactly.
    const float value = sample;
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    host.insert(host.end(), raw, raw + 4);
  }
  ASSERT_EQ(SaveThroughModule(dir.File("direct.spx"), {8000, 32, 1, kDefaultOptionsWord, 16000}, host), "");
  EXPECT_EQ(AudioPacketBytes(dir.File("driver.spx")), AudioPacketBytes(dir.File("direct.spx")));
}

struct FailureCase {
  const char* name;
  const char* arguments;  // the file names stand for files in the test's folder
  int exitCode;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DriverEncodeFailures : public ::testing::TestWithParam<FailureCase> {};

// Every case gets the same set of input files, and its arguments pick from them. missing.wav is
// deliberately never created.
TEST_P(DriverEncodeFailures, EndWithTheContractsExitCodeAndOneLine) {
  const FailureCase& c = GetParam();
  TempDir dir;
  WriteHostWav(dir.File("in.wav"), 8000, 1, 16, HostSamples(SpeechLikeSignal(8000, 1, 800), 16));
  WriteHostWav(dir.File("fast.wav"), 96000, 1, 16, HostSamples(SpeechLikeSignal(96000, 1, 800), 16));
  WriteHostWav(dir.File("three.wav"), 8000, 3, 16, HostSamples(SpeechLikeSignal(8000, 3, 800), 16));
  WriteFileBytes(dir.File("junk.wav"), Text("RIFF but not really a wave file"));
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The link gives it a
  // name ending in .spx, since an output named .wav is refused with code 2 before the disk
  // matters.
  ASSERT_EQ(symlink("/dev/full", dir.File("full.spx").c_str()), 0);
  std::string arguments = c.arguments;
  for (const char* name : {"in.wav", "fast.wav", "three.wav", "junk.wav", "missing.wav", "out.spx", "full.spx"}) {
    const size_t at = arguments.find(name);
    // Only the first occurrence of a name is replaced. The out.spx inside
    // /nonexistent-folder/out.spx matches as well, but the result still lies under the folder that
    // does not exist.
    if (at != std::string::npos) arguments.replace(at, std::string(name).size(), ShellQuote(dir.File(name)));
  }
  const CommandResult run = RunCommand(DriverCommand() + "encode " + arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
  EXPECT_EQ(run.output, "");
  const long lines = std::count(run.errors.begin(), run.errors.end(), '\n');
  EXPECT_EQ(lines, 1) << run.errors;
  EXPECT_EQ(run.errors.rfind("speexflt: ", 0), 0u) << run.errors;
}

// Code 2 goes with a command line that is wrong in itself: file count, flags, flag values or the
// output's extension. Code 1 goes with a well-formed command that fails on its files, such as an
// unreadable input, a refused rate or a failed write.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverEncodeFailures,
    ::testing::Values(
        FailureCase{"NoFiles", "", 2}, FailureCase{"OneFile", "in.wav", 2},
        FailureCase{"ThreeFiles", "in.wav out.spx extra", 2},
        FailureCase{"QualityAboveTen", "in.wav out.spx --quality 11", 2},
        FailureCase{"QualityNotANumber", "in.wav out.spx --quality high", 2},
        FailureCase{"QualityMissing", "in.wav out.spx --quality", 2},
        FailureCase{"ComplexityNegative", "in.wav out.spx --complexity -1", 2},
        FailureCase{"ChunkZero", "in.wav out.spx --chunk 0", 2},
        FailureCase{"UnknownFlag", "in.wav out.spx --stereo", 2},
        FailureCase{"MissingInput", "missing.wav out.spx", 1},
        FailureCase{"NotAWave", "junk.wav out.spx", 1},
        FailureCase{"RateTheModuleRefuses", "fast.wav out.spx", 1},
        FailureCase{"ThreeChannels", "three.wav out.spx", 1},
        FailureCase{"UncreatableOutput", "in.wav /nonexistent-folder/out.spx", 1},
        FailureCase{"OutputNamedAsAnotherFormat", "in.wav out.wav", 2},
        FailureCase{"FullDisk", "in.wav full.spx", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverEncodeUnderValgrind, LeaksNothingAndReadsNoUninitialisedMemory) {
  if (kSanitizedBuild) GTEST_SKIP() << "valgrind cannot run a sanitized build";
  if (!HaveProgram("valgrind")) GTEST_SKIP() << "no valgrind";
  TempDir dir;
  struct Format {
    int rate, channels, width;
    const char* flags;
  };
  // Every mode, both channel counts, every host width, and the encoder switches.
  for (const Format& format : {Format{8000, 1, 16, ""}, Format{16000, 2, 8, "--vbr --chunk 999"},
                               Format{32000, 1, 24, "--vad --dtx"},
                               Format{44100, 2, 32, "--quality 10 --complexity 10"}}) {
    // Each round overwrites in.wav and out.spx in the same folder.
    WriteHostWav(dir.File("in.wav"), format.rate, format.channels, format.width,
                 HostSamples(SpeechLikeSignal(format.rate, format.channels, format.rate / 2 + 11),
                             format.width));
    // A distinct exit code of 99 makes valgrind's findings fail the run even when the driver
    // itself ends with 0. Only definite and indirect leaks count as errors, so memory still
    // reachable at exit does not fail the test.
    const CommandResult run = RunCommand(
        "valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect "
        "--errors-for-leak-kinds=definite,indirect " +
        DriverCommand() + "encode --quiet " + ShellQuote(dir.File("in.wav")) + " " +
        ShellQuote(dir.File("out.spx")) + " " + format.flags);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // With -q for valgrind and --quiet for the driver, a good run prints nothing, so any text here
    // is a report.
    EXPECT_EQ(run.errors, "") << format.rate << " Hz, " << format.width << " bits";
  }
}

}  // namespace
