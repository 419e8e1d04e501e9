// The driver's words as getopt-style tools take them: every option with a value takes it as the
// next word or after "=", with the same result; a missing value is named as such.
#include <gtest/gtest.h>

#include <cstdio>

#include "save_fixtures.h"
#include "test_support.h"

namespace {

// The two spellings of one command give the same output file.
TEST(DriverArguments, NameEqualsValueIsNameThenValue) {
  TempDir dir;
  const Bytes speech = HostSamples(SpeechLikeSignal(16000, 1, 4000), 16);
  WriteHostWav(dir.File("in.wav"), 16000, 1, 16, speech);
  // The fields are rate, width, channels, option word and bytes per call. This save is the input
  // of the two decode cases.
  ASSERT_EQ(SaveThroughModule(dir.File("in.spx"), {16000, 16, 1, 0x80000038u, 16000}, speech), "");
  struct Case {
    const char* command;
    const char* input;
    const char* output;
    const char* spaced;
    const char* joined;
  };
  for (const Case& c : {Case{"encode", "in.wav", "out.spx", "--quality 3 --complexity 2 --chunk 999 --vbr",
                             "--quality=3 --complexity=2 --chunk=999 --vbr"},
                        Case{"decode", "in.spx", "out.raw", "--format raw --chunk 7", "--format=raw --chunk=7"},
                        Case{"decode", "in.spx", "out.bin", "--format .wav", "--format=.wav"}}) {
    SCOPED_TRACE(c.joined);
    std::vector<Bytes> results;
    // Both spellings write to the same output name, so the command lines differ in nothing but the
    // options.
    for (const char* options : {c.spaced, c.joined}) {
      const CommandResult run = RunCommand(DriverCommand() + c.command + " " + ShellQuote(dir.File(c.input)) + " " +
                                           ShellQuote(dir.File(c.output)) + " --quiet " + options);
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      results.push_back(ReadFileBytes(dir.File(c.output)));
      // Removed so that the second run cannot pass on the file the first one left.
      std::remove(dir.File(c.output).c_str());
    }
    // Two empty files would compare equal and prove nothing.
    ASSERT_FALSE(results[0].empty());
    if (std::string(c.command) == "encode")  // two saves differ only in their serial numbers
      EXPECT_EQ(results[0].size(), results[1].size());
    else
      EXPECT_EQ(results[0], results[1]);
  }
  // DriverCommand gives --module and its path as two words, so this option needs its joined form
  // written out here.
  const CommandResult module =
      RunCommand(ShellQuote(DriverPath()) + " --module=" + ShellQuote(ModulePath()) + " query");
  EXPECT_EQ(module.exitCode, 0) << module.errors;
  EXPECT_EQ(module.output, RunCommand(DriverCommand() + "query").output);
}

struct MissingCase {
  const char* arguments;
  const char* message;  // what the one line on stderr begins with, after "speexflt: "
};

class DriverMissingValue : public ::testing::TestWithParam<MissingCase> {};

// The file names in the cases are not created here, so the complaint about the arguments has to
// come before any attempt to open them; a missing input exits with 1, not 2.
TEST_P(DriverMissingValue, IsAUsageErrorThatNamesTheOption) {
  // DriverCommand is not used because it would supply a --module of its own, and some cases are
  // about that very option.
  const CommandResult run = RunCommand(ShellQuote(DriverPath()) + " " + GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2) << run.errors;
  EXPECT_EQ(run.output, "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the driver's line may go on after the message.
  EXPECT_EQ(run.errors.rfind(std::string("speexflt: ") + GetParam().message, 0), 0u) << run.errors;
  // The first newline must be the last character. With empty stderr both sides wrap to the same
  // value and this check passes, so the prefix check above is what rejects silence.
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
}

// A following word that starts with dashes, even a bare "--", does not count as a value. The last
// three rows cover the neighbouring errors: a value where none is taken, one out of range, and an
// unknown name.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverMissingValue,
    ::testing::Values(
        MissingCase{"encode in.wav out.spx --quality", "option --quality needs a value: --quality Q or --quality=Q"},
        MissingCase{"encode in.wav out.spx --quality=", "option --quality needs a value"},
        MissingCase{"encode --quality --vbr in.wav out.spx", "option --quality needs a value"},
        MissingCase{"encode in.wav out.spx --chunk --", "option --chunk needs a value"},
        MissingCase{"decode in.spx out.wav --format", "option --format needs a value: --format EXT or --format=EXT"},
        MissingCase{"decode in.spx out.wav --format=", "option --format needs a value"},
        MissingCase{"options --word", "option --word needs a value"},
        MissingCase{"--module", "option --module needs a value: --module PATH or --module=PATH"},
        MissingCase{"--module= query", "option --module needs a value"},
        MissingCase{"--module --help", "option --module needs a value"},
        MissingCase{"encode in.wav out.spx --vbr=1", "option --vbr takes no value"},
        MissingCase{"encode in.wav out.spx --quality=11", "--quality takes a number from 0 to 10, not '11'"},
        MissingCase{"encode in.wav out.spx --qualty=3", "unknown option --qualty"}));

}  // namespace
