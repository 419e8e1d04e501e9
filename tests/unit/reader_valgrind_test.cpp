// The host driver reads good and damaged files under valgrind's memcheck: no invalid access, no
// use of uninitialised memory, no leak. (AddressSanitizer covers the same ground in the asan
// build, where valgrind cannot run.)
#include <gtest/gtest.h>

#include <cctype>

#include "reader_fixtures.h"
#include "test_support.h"

namespace {

// One file per test, so that they run side by side.
class Valgrind : public ::testing::TestWithParam<std::string> {};

TEST_P(Valgrind, TheDriverReadsTheFileCleanly) {
  if (kSanitizedBuild) GTEST_SKIP() << "valgrind does not run sanitized programs";
  if (!HaveProgram("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  TempDir dir;
  std::string file;
  for (const ReaderFixture& fixture : ReaderFixtures(dir.path()))
    if (fixture.name == GetParam()) WriteFileBytes(file = dir.File(fixture.name), fixture.bytes);
  ASSERT_FALSE(file.empty());
  const std::string valgrind =
      "valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect ";
  for (const std::string& command : {"decode " + ShellQuote(file) + " " + ShellQuote(dir.File("out.raw")) +
                                         " --chunk 1000",
                                     "info " + ShellQuote(file)}) {
    const CommandResult run = RunCommand(valgrind + DriverCommand() + command);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << command << " exit " << run.exitCode << "\n" << run.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Valgrind,
                         ::testing::Values("good.spx", "chains-mixed.spx", "noise-audio.spx",
                                           "frames-per-packet-huge.spx", "truncated-mid-page.spx",
                                           "version-3.spx", "junk.spx", "bad-comment.spx"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
