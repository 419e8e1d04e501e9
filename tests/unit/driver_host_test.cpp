// The host driver's command contract for the entry points that need no file: output lines,
// exit codes and one-line errors, through the real module loaded by path.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Counts newline characters, not lines of text: "a\nb" gives 1 and an empty string 0. A count of 1
// therefore also shows that the message ends its line.
int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The output is compared whole, so a line added, dropped or moved fails the test as surely as a
// changed value.
TEST(DriverQuery, PrintsTheModulesDescription) {
  const CommandResult run = RunCommand(DriverCommand() + "query");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output,
            "name: Speex\n"
            "description: Speex - free speech codec\n"
            "extensions: SPX OGG\n"
            "chunk: 16000\n"
            "capabilities: 0x907\n"
            "result: 1154\n");
}

// The first request has each value adjusted: 5999 becomes 6000, 12 bits become 16 and 3 channels
// become 2. The second, 8000 Hz with 16 bits and 1 channel, prints zeros for all three and differs
// in its result too.
TEST(DriverSuggest, PrintsTheFourValues) {
  const CommandResult run = RunCommand(DriverCommand() + "suggest 5999 12 3");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, "rate: 6000\nbits: 16\nchannels: 2\nresult: 12\n");
  EXPECT_EQ(RunCommand(DriverCommand() + "suggest 8000 16 1").output,
            "rate: 0\nbits: 0\nchannels: 0\nresult: 16\n");
}

// The exit code lets a shell script branch on the answer. A module that cannot be loaded also
// exits with 1, but prints nothing on standard output, so "no" is what tells the two apart.
TEST(DriverProbe, AnswersWithItsExitCode) {
  TempDir dir;
  const std::string junk = dir.File("junk.spx");
  WriteFileBytes(junk, Text("not an ogg file"));
  const CommandResult no = RunCommand(DriverCommand() + "probe " + ShellQuote(junk));
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_EQ(no.output, "no\n");

  // The positive sample is half a second (4000 samples at 8000 Hz) encoded by the speexenc tool,
  // not by the driver, so the probe is checked against another program's file. The tool must be on
  // the PATH.
  const std::string wav = dir.File("in.wav");
  const std::string spx = dir.File("in.spx");
  WriteWav16(wav, 8000, 1, SpeechLikeSignal(8000, 1, 4000));
  ASSERT_EQ(RunCommand("speexenc " + ShellQuote(wav) + " " + ShellQuote(spx)).exitCode, 0);
  const CommandResult yes = RunCommand(DriverCommand() + "probe " + ShellQuote(spx));
  EXPECT_EQ(yes.exitCode, 0);
  EXPECT_EQ(yes.output, "yes\n");
}

// `arguments` goes to the shell unquoted, so "probe a b" arrives as three words and "" as none.
// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct UsageCase {
  const char* name;
  const char* arguments;
  int exitCode;
};

class DriverErrors : public ::testing::TestWithParam<UsageCase> {};

// Standard output must stay empty on failure, so that a caller capturing it never takes an error
// for a result.
TEST_P(DriverErrors, FailWithOneLineOnStderr) {
  const CommandResult run = RunCommand(DriverCommand() + GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode);
  EXPECT_EQ(run.output, "");
  EXPECT_GE(LineCount(run.errors), 1);
  EXPECT_LE(LineCount(run.errors), 2) << run.errors;  // the error, and for usage errors the usage
  EXPECT_NE(run.errors.find("speexflt"), std::string::npos) << run.errors;
}

// Usage errors exit with 2, apart from the 1 of a run that fails. 65536 is the first value that
// does not fit in 16 unsigned bits.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverErrors,
    ::testing::Values(UsageCase{"NoCommand", "", 2}, UsageCase{"UnknownCommand", "frobnicate", 2},
                      UsageCase{"ProbeWithoutFile", "probe", 2},
                      UsageCase{"ProbeTwoFiles", "probe a b", 2},
                      UsageCase{"QueryWithArgument", "query x", 2},
                      UsageCase{"SuggestTooFew", "suggest 8000 16", 2},
                      UsageCase{"SuggestNotANumber", "suggest 8000 sixteen 1", 2},
                      UsageCase{"SuggestBitsTooWide", "suggest 8000 65536 1", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's reason, and where the driver looks for the module: beside itself, or where
// --module says.
TEST(DriverModule, ReportsAModuleThatCannotBeLoadedWithTheReasonAndWhereItLooks) {
  TempDir dir;
  WriteFileBytes(dir.File("junk.flt"), Bytes(4096, 'x'));  // long enough to have a header, not an ELF one
  // The copy sits in a directory without a speex.flt, so the third case, run without --module,
  // finds nothing beside it.
  ASSERT_EQ(RunCommand("cp " + ShellQuote(DriverPath()) + " " + ShellQuote(dir.File("speexflt"))).exitCode, 0);
  const std::string named = "; --module PATH names the module file, speex.flt (without it the driver loads the one "
                            "beside itself)\n";
  struct Case {
    std::string command;
    std::string message;
  };
  // The path appears twice in each message: once from the driver and once at the head of the
  // dynamic loader's own reason, whose wording is the system's.
  for (const Case& c :
       {Case{ShellQuote(DriverPath()) + " --module /nonexistent/speex.flt query",
             "cannot load module /nonexistent/speex.flt: /nonexistent/speex.flt: cannot open shared object file: No "
             "such file or directory" + named},
        Case{ShellQuote(DriverPath()) + " --module " + ShellQuote(dir.File("junk.flt")) + " query",
             "cannot load module " + dir.File("junk.flt") + ": " + dir.File("junk.flt") + ": invalid ELF header" + named},
        Case{ShellQuote(dir.File("speexflt")) + " query",
             "cannot load module " + dir.File("speex.flt") + ": " + dir.File("speex.flt") +
                 ": cannot open shared object file: No such file or directory; without --module PATH the driver "
                 "loads the speex.flt beside itself: put the module there, or name it with --module PATH\n"}}) {
    const CommandResult run = RunCommand(c.command);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "speexflt: " + c.message);
  }
}

// The library loads, so the failure comes at the symbol lookup, and the message must name the
// symbol.
TEST(DriverModule, ReportsAMissingEntryPointByName) {
  // Any shared object that is not this module lacks its entry points.
  const CommandResult run =
      RunCommand(ShellQuote(DriverPath()) + " --module " + ShellQuote(SPEEXFLT_OGG_LIBRARY) + " query");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LineCount(run.errors), 1) << run.errors;
  EXPECT_NE(run.errors.find("QueryZuzoFilter"), std::string::npos) << run.errors;
}

// Run without --module, this needs the build to place speex.flt in the driver's own directory.
TEST(DriverModule, FindsTheModuleBesideItself) {
  const CommandResult run = RunCommand(ShellQuote(DriverPath()) + " query");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("name: Speex\n"), std::string::npos);
}

}  // namespace
