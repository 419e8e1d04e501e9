// A host that closes a session twice, passes a handle of the other kind or one the module never
// gave: the host contract rules all of them out, and the module refuses them without following
// them (host/session_block.h). The native stand-in of global memory answers such handles as
// Windows does, so that one table of misuse runs over both builds.
#include <gtest/gtest.h>

#include <cctype>

#include "handle_misuse.h"
#include "host/entry_points.h"
#include "ogg_build.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

// Every call that takes a session handle answers 0, or does nothing, for this handle.
void ExpectRefusedEverywhere(HGLOBAL handle) {
  BYTE buffer[64] = {};
  char text[128] = "unchanged";
  EXPECT_EQ(ReadFilterInput(handle, buffer, sizeof buffer), 0u);
  EXPECT_EQ(FilterGetFileSize(handle), 0u);
  EXPECT_EQ(FilterOptions(handle), 0u);
  EXPECT_EQ(FilterOptionsString(handle, text), 0u);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(WriteFilterOutput(handle, buffer, sizeof buffer), 0u);
  CloseFilterInput(handle);
  CloseFilterOutput(handle);
}

TEST(SessionHandles, AClosedSessionIsRefusedAsWindowsRefusesIt) {
  TempDir dir;
  const ResourceCensus before = TakeCensus();
  WriteFileBytes(dir.File("in.spx"), SpeexChain(SimpleChain(0, 1, 3)));
  LONG rate = 0, chunk = 0;
  WORD bits = 0, channels = 0;
  HGLOBAL input = OpenFilterInput(dir.File("in.spx").c_str(), &rate, &bits, &channels, 0, &chunk);
  ASSERT_NE(input, nullptr);
  CloseFilterInput(input);
  ExpectRefusedEverywhere(input);

  HGLOBAL output = OpenFilterOutput(dir.File("out.spx").c_str(), 8000, 16, 1, 0, &chunk, 0);
  ASSERT_NE(output, nullptr);
  const Bytes silence(640, 0);
  EXPECT_EQ(WriteFilterOutput(output, silence.data(), 640), 640u);
  CloseFilterOutput(output);
  const Bytes saved = ReadFileBytes(dir.File("out.spx"));
  ExpectRefusedEverywhere(output);
  EXPECT_EQ(ReadFileBytes(dir.File("out.spx")), saved) << "a second close wrote to the file";
  EXPECT_EQ(TakeCensus(), before);
}

TEST(SessionHandles, AHandleTheModuleNeverGaveIsRefused) {
  alignas(16) unsigned char notABlock[256] = {};
  ExpectRefusedEverywhere(notABlock);
  for (unsigned char byte : notABlock) ASSERT_EQ(byte, 0) << "the module wrote through the handle";
  // The stand-in knows no such block: no lock, and a free that fails returns the handle. (Windows
  // locks an aligned pointer to memory to itself instead, which the module refuses too: the
  // misuse table shows it under Wine.)
  EXPECT_EQ(GlobalLock(notABlock), nullptr);
  EXPECT_EQ(GlobalFree(notABlock), static_cast<HGLOBAL>(notABlock));
  EXPECT_EQ(GlobalFlags(notABlock), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

// The misuse table over the linked module; the Windows tests run it over the DLL under Wine.
class HandleMisuse : public ::testing::TestWithParam<std::string> {};

TEST_P(HandleMisuse, IsRefusedAndTheLiveSessionsEndWhole) {
  const ModuleEntries module{&QueryZuzoFilter,   &FilterUnderstandsFormat, &GetSuggestedSampleType,
                             &OpenFilterOutput,  &WriteFilterOutput,       &CloseFilterOutput,
                             &OpenFilterInput,   &ReadFilterInput,         &CloseFilterInput,
                             &FilterGetFileSize, &FilterOptions,           &FilterOptionsString};
  TempDir dir;
  const ResourceCensus before = TakeCensus();
  for (const std::string& problem : RunHandleMisuseCase(module, dir.path(), GetParam()))
    ADD_FAILURE() << problem;
  EXPECT_EQ(TakeCensus(), before) << "blocks or files left behind";
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HandleMisuse, ::testing::ValuesIn(HandleMisuseCases()), CaseName);

}  // namespace
