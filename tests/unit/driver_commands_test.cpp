// The driver as a user of speexdec, flac and sox meets it: each command line of the table ends
// with its exit code, and its messages hold the words that say what happened and why: devices
// that take any format, inputs of Ogg Speex and raw samples, usage errors that name the word they
// could not take, files that begin with another stream, a --chunk that cannot be allocated, and
// the test command's verdict.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "save_fixtures.h"
#include "test_support.h"

namespace {

struct LineCase {
  LineCase(const char* name, std::string line, int exitCode, std::vector<std::string> errors,
           std::vector<std::string> output = {}, const char* limit = "")
      : name(name), line(std::move(line)), exitCode(exitCode), errors(std::move(errors)), output(std::move(output)),
        limit(limit) {}
  const char* name;
  // The command line after the driver's own words; a word naming a file of the fixture folder,
  // or one of its outputs (out.*), stands for its path; a part before " | " feeds the driver.
  std::string line;
  int exitCode;
  std::vector<std::string> errors;  // words that stderr must hold, in any order; none: it is empty
  std::vector<std::string> output;  // the same for stdout
  const char* limit;                // a limit of the shell's on the driver ("ulimit -v 1000000")
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class DriverCommandLines : public ::testing::TestWithParam<LineCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    chmod(dir_->path().c_str(), 0755);
    const auto quiet = [](const std::string& command) { return RunCommand("cd " + ShellQuote(dir_->path()) + " && " + command); };
    const Bytes speech = HostSamples(SpeechLikeSignal(8000, 1, 8000), 16);
    WriteHostWav(dir_->File("in.wav"), 8000, 1, 16, speech);
    SaveThroughModule(dir_->File("in.spx"), {}, speech);
    WriteHostWav(dir_->File("wide.wav"), 16000, 1, 16, HostSamples(SpeechLikeSignal(16000, 1, 16000), 16));
    SaveThroughModule(dir_->File("wide.spx"), {16000, 16, 1, 0x80000038u, 16000},
                      HostSamples(SpeechLikeSignal(16000, 1, 16000), 16));
    WriteFileBytes(dir_->File("mixed.spx"), Concat({ReadFileBytes(dir_->File("in.spx")), ReadFileBytes(dir_->File("wide.spx"))}));
    const Bytes whole = ReadFileBytes(dir_->File("in.spx"));
    WriteFileBytes(dir_->File("cut.spx"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3)));
    quiet("speexenc --skeleton in.wav skeleton.spx");
    quiet("oggenc -Q -o vorbis.ogg in.wav");
    quiet("ffmpeg -nostdin -v error -i in.wav -c:a pcm_f32le -f f32le in.f32");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The line with the folder's names made paths.
  static std::string WithPaths(const std::string& line) {
    std::string result;
    size_t at = 0;
    while (at < line.size()) {
      const size_t end = std::min(line.find(' ', at), line.size());
      std::string word = line.substr(at, end - at);
      const size_t stop = word.find_last_not_of(":;,");
      const std::string tail = word.substr(stop + 1);
      word.erase(stop + 1);
      const std::string bare = word.substr(0, word.find('/'));
      if (!bare.empty() && (access(dir_->File(bare).c_str(), F_OK) == 0 || word.rfind("out.", 0) == 0))
        word = dir_->File(word);
      result += (result.empty() ? "" : " ") + word + tail;
      at = end + 1;
    }
    return result;
  }

  static TempDir* dir_;
};
TempDir* DriverCommandLines::dir_ = nullptr;

TEST_P(DriverCommandLines, EndWithTheirExitCodeAndSayWhy) {
  const LineCase& c = GetParam();
  const size_t pipe = c.line.find(" | ");
  const std::string feed = pipe == std::string::npos ? "" : "cd " + ShellQuote(dir_->path()) + " && " + c.line.substr(0, pipe) + " | ";
  const std::string words = pipe == std::string::npos ? c.line : c.line.substr(pipe + 3);
  // AddressSanitizer reserves more address space than such a limit leaves.
  if (*c.limit != '\0' && kSanitizedBuild) GTEST_SKIP() << "a limit of the address space stops the sanitizers";
  const std::string limit = *c.limit != '\0' ? std::string(c.limit) + " && " : "";
  const CommandResult run = RunCommand(limit + feed + DriverCommand() + WithPaths(words));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
  for (const std::string& word : c.errors) EXPECT_NE(run.errors.find(WithPaths(word)), std::string::npos) << word << ": " << run.errors;
  for (const std::string& word : c.output) EXPECT_NE(run.output.find(WithPaths(word)), std::string::npos) << word << ": " << run.output;
  if (c.errors.empty()) {
    EXPECT_EQ(run.errors, "");
  }
  RunCommand("rm -f " + ShellQuote(dir_->path()) + "/out.*");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverCommandLines,
    ::testing::Values(
        // A device takes any format: decode writes the module's floats to it, encode Ogg Speex.
        LineCase{"DecodeToADevice", "decode in.spx /dev/null", 0, {}},
        LineCase{"DecodeToADeviceInAFormat", "decode in.spx /dev/null --format wav --bits 16", 0, {}},
        LineCase{"EncodeToADevice", "encode in.wav /dev/null", 0, {"saved /dev/null: 1.00 s, mode unknown"}},
        // Ogg Speex and raw samples are inputs too.
        LineCase{"EncodeOggSpeexAtOtherSettings", "encode in.spx out.spx --quality 4", 0,
                 {"saved out.spx: 1.02 s", "narrowband"}},
        LineCase{"EncodeRawFromAPipe", "cat in.f32 | encode - out.spx --rate 8000", 0, {"saved out.spx: 1.00 s"}},
        LineCase{"EncodeRawWithoutItsRate", "cat in.f32 | encode - out.spx", 1,
                 {"not a sound file that libsndfile reads from a pipe", "--rate R --channels C --bits B"}},
        LineCase{"EncodeOggSpeexFromAPipe", "cat in.spx | encode - out.spx", 1,
                 {"nor Ogg Speex, which is read only by the file's name"}},
        LineCase{"RawOptionsWithoutTheRate", "encode in.wav out.spx --channels 2", 2, {"give --rate too"}},
        LineCase{"RawOptionsOnAFileWithAHeader", "encode in.wav out.spx --rate 8000", 1,
                 {"it is a WAV file, which says its own rate and channels"}},
        LineCase{"RawBitsOfNoWidth", "encode in.f32 out.spx --rate 8000 --bits 20", 2, {"--bits takes 16, 24 or 32"}},
        // Usage errors name the word they could not take.
        LineCase{"AWordTooMany", "encode in.wav out.spx extra", 2, {"unexpected 'extra': encode takes IN OUT"}},
        LineCase{"AnOptionBeforeItsCommand", "--quality 3 encode in.wav out.spx", 2,
                 {"unknown command '--quality': options follow the command they belong to (speexflt encode IN OUT "
                  "--quality Q)"}},
        LineCase{"ABitsThatTheFormatLacks", "decode in.spx out.flac --bits 32", 2,
                 {"FLAC holds no 32-bit samples: it takes --bits 16 or 24"}},
        // A file that begins with another stream says which, and how to make one the module opens.
        LineCase{"DecodeASkeletonFirstFile", "decode skeleton.spx out.wav", 1,
                 {"its first Ogg stream is Skeleton (its streams are Skeleton and Speex)",
                  "`ffmpeg -i skeleton.spx -map 0:a -c copy OUT.spx` makes one that it opens"}},
        LineCase{"InfoOfASkeletonFirstFile", "info skeleton.spx", 1, {"its first Ogg stream is Skeleton"}},
        LineCase{"EncodeASkeletonFirstFile", "encode skeleton.spx out.spx", 1, {"cannot read skeleton.spx: its first Ogg stream is Skeleton"}},
        LineCase{"DecodeAVorbisFile", "decode vorbis.ogg out.wav", 1, {"an Ogg file, but not of Speex: its stream is Vorbis"}},
        // test decodes without writing, and tells a damaged file by its exit code.
        LineCase{"TestAWholeFile", "test in.spx", 0, {}, {"in.spx: ok\n"}},
        LineCase{"TestAFileCutShort", "test cut.spx", 1, {"ends without an end-of-stream page"}, {"cut.spx: damaged\n"}},
        LineCase{"TestQuietly", "test cut.spx --quiet", 1, {"ends without an end-of-stream page"}},
        LineCase{"TestChainsOfTwoRates", "test mixed.spx", 0,
                 {"has a chain at another rate or channel count than its first (chain 2: 16000 Hz, 1 channel; chain 1: "
                  "8000 Hz, 1 channel)"},
                 {"mixed.spx: ok\n"}},
        LineCase{"InfoWarnsOfDamage", "info cut.spx", 0, {"ends without an end-of-stream page"}, {"chains: 1"}},
        // A block that cannot be allocated is a usage error, before anything is made.
        LineCase{"AChunkTooLargeToAllocate", "decode in.spx out.wav --chunk 2147483647", 2,
                 {"--chunk 2147483647 is a block larger than this build can allocate"}, {}, "ulimit -v 1000000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
