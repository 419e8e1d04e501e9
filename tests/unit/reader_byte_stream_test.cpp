// FileByteStream over real file handles: reads at and across the end, failed reads, seeking
// (past 4 GiB on a sparse file, and on a handle that cannot seek), and ownership of the handle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "reader/byte_stream.h"
#include "test_support.h"

using namespace speexflt;

namespace {

HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

int Descriptor(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

bool DescriptorIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

Bytes Numbered(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

class FileByteStreamTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(FileByteStreamTest, ReadsInBlocksUntilTheEnd) {
  const Bytes content = Numbered(450);
  FileByteStream stream(OpenForReading(Write("450.bin", content)));
  Bytes got(200);
  ASSERT_EQ(stream.Read(got.data(), 200), 200u);
  EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(content.begin(), content.begin() + 200));
  ASSERT_EQ(stream.Read(got.data(), 200), 200u);
  // The read that straddles the end returns what remained; the next one returns 0.
  ASSERT_EQ(stream.Read(got.data(), 200), 50u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 50), Bytes(content.begin() + 400, content.end()));
  EXPECT_EQ(stream.Read(got.data(), 200), 0u);
  EXPECT_EQ(stream.Tell(), 450);
}

TEST_F(FileByteStreamTest, AFailedReadReadsAsZeroBytes) {
  const std::string path = Write("out.bin", Numbered(300));
  HANDLE writeOnly = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  FileByteStream stream(writeOnly);
  Bytes got(200);
  EXPECT_EQ(stream.Read(got.data(), 200), 0u);
}

TEST_F(FileByteStreamTest, SeekToZeroRewinds) {
  const Bytes content = Numbered(500);
  FileByteStream stream(OpenForReading(Write("500.bin", content)));
  Bytes got(200);
  stream.Read(got.data(), 200);
  stream.Read(got.data(), 200);
  EXPECT_EQ(stream.Seek(0), 0);
  EXPECT_EQ(stream.Tell(), 0);
  ASSERT_EQ(stream.Read(got.data(), 200), 200u);
  EXPECT_EQ(got[1], content[1]);
}

TEST_F(FileByteStreamTest, SeeksBeyondFourGibibytesWithTheHighWord) {
  const std::string path = dir_.File("sparse.bin");
  const int64_t far = (int64_t{5} << 30) + 123;  // past 4 GiB, with a nonzero low word
  {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "MARK", 4, static_cast<off_t>(far)), 4) << "no sparse files here";
    close(fd);
  }
  FileByteStream stream(OpenForReading(path));
  EXPECT_EQ(stream.Seek(far), far);
  EXPECT_EQ(stream.Tell(), far);
  char mark[4] = {};
  ASSERT_EQ(stream.Read(mark, 4), 4u);
  EXPECT_EQ(std::string(mark, 4), "MARK");
  EXPECT_EQ(stream.Tell(), far + 4);
  // A position whose low word is 0xFFFFFFFF is a success, not the failure value.
  const int64_t allOnes = (int64_t{1} << 32) + 0xFFFFFFFFll;
  EXPECT_EQ(stream.Seek(allOnes), allOnes);
  EXPECT_EQ(stream.Seek(0), 0);
}

// A failed seek is told from a seek to 0 (which SeekToZeroRewinds shows returning 0).
TEST_F(FileByteStreamTest, AHandleThatCannotSeekGivesMinusOne) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  {
    FileByteStream pipeStream(reinterpret_cast<HANDLE>(static_cast<intptr_t>(pipeEnds[1])));
    EXPECT_EQ(pipeStream.Seek(5), -1);
    EXPECT_EQ(pipeStream.Seek(0), -1);
    EXPECT_EQ(pipeStream.Tell(), -1);
  }
  close(pipeEnds[0]);
}

TEST_F(FileByteStreamTest, OwnsItsHandle) {
  HANDLE handle = OpenForReading(Write("owned.bin", Numbered(10)));
  const int fd = Descriptor(handle);
  ASSERT_TRUE(DescriptorIsOpen(fd));
  std::unique_ptr<ByteStream> stream = std::make_unique<FileByteStream>(handle);
  stream.reset();  // through the base: the file's destructor runs and closes the handle
  EXPECT_FALSE(DescriptorIsOpen(fd));

  // No file: nothing is closed (CloseHandle would have set the last error).
  SetLastError(NO_ERROR);
  delete static_cast<ByteStream*>(new FileByteStream(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), NO_ERROR);
}

}  // namespace
