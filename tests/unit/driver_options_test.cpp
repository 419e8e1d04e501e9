// The driver's options command natively. The dialog needs Windows' dialog services, so the native
// module leaves its two entry points out and the command reports the missing one; the command's
// own arguments are checked before the module is asked.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(DriverOptions, NativeModuleHasNoDialog) {
  for (const char* arguments : {"options", "options --word 0x80000125"}) {
    const CommandResult run = RunCommand(DriverCommand() + arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
    EXPECT_NE(run.errors.find("FilterGetOptions"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
  }

  void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_EQ(dlsym(module, "FilterGetOptions"), nullptr);
  EXPECT_EQ(dlsym(module, "DIALOGMsgProc"), nullptr);
  dlclose(module);
}

class DriverOptionsUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(DriverOptionsUsage, IsAUsageError) {
  const CommandResult run = RunCommand(DriverCommand() + "options " + GetParam());
  EXPECT_EQ(run.exitCode, 2) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("usage: speexflt"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Table, DriverOptionsUsage,
                         ::testing::Values("--word", "--word zz", "--word 0x100000000", "--word -1",
                                           "--word 0x", "--wurd 0x1", "0x80000038",
                                           "--word 1 --word 2"));

}  // namespace
