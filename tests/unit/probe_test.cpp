// FilterUnderstandsFormat against real files: made by peers in the test, or built page by page
// with libogg where a peer cannot make the case.
#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <speex/speex_header.h>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "test_support.h"

namespace {

struct Packet {
  Bytes bytes;
  bool beginsStream = false;
};

// One logical stream whose packets each end their page (every packet is flushed).
Bytes OggStream(int serial, const std::vector<Packet>& packets) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  Bytes file;
  int64_t number = 0;
  for (const Packet& p : packets) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(p.bytes.data());
    packet.bytes = static_cast<long>(p.bytes.size());
    packet.b_o_s = p.beginsStream;
    packet.packetno = number++;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) {
      file.insert(file.end(), page.header, page.header + page.header_len);
      file.insert(file.end(), page.body, page.body + page.body_len);
    }
  }
  ogg_stream_clear(&stream);
  return file;
}

// Clears the beginning-of-stream flag of the file's first page (libogg always sets it).
Bytes WithoutBeginFlag(Bytes file) {
  ogg_page page{};
  page.header = file.data();
  page.header_len = 27 + file[26];
  page.body = file.data() + page.header_len;
  long body = 0;
  for (int i = 0; i < file[26]; ++i) body += file[27 + i];
  page.body_len = body;
  file[5] &= static_cast<uint8_t>(~0x02);
  ogg_page_checksum_set(&page);
  return file;
}

Bytes SpeexHeaderPacket() {
  SpeexHeader header;
  InitStreamHeader(&header, 8000, 1, kModeNarrowband, 0);
  int length = 0;
  char* packet = speex_header_to_packet(&header, &length);
  Bytes bytes(packet, packet + length);
  speex_header_free(packet);
  return bytes;
}

class Probe : public ::testing::Test {
 protected:
  void SetUp() override { descriptorsBefore_ = OpenDescriptorCount(); }
  void TearDown() override { EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_) << "a handle leaked"; }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }

  // A short Speex file made by speexenc from a speech-like signal.
  Bytes SpeexencFile(const std::string& flags = "") {
    if (!HaveProgram("speexenc")) ADD_FAILURE() << "speexenc is missing";
    const std::string wav = dir_.File("in.wav");
    const std::string spx = dir_.File("peer.spx");
    WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 8000));
    const CommandResult run = RunCommand("speexenc " + flags + " " + ShellQuote(wav) + " " + ShellQuote(spx));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return ReadFileBytes(spx);
  }

  Bytes OggencFile() {
    if (!HaveProgram("oggenc")) ADD_FAILURE() << "oggenc is missing";
    const std::string wav = dir_.File("vorbis-in.wav");
    const std::string ogg = dir_.File("peer.ogg");
    WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 8000));
    const CommandResult run = RunCommand("oggenc -Q -o " + ShellQuote(ogg) + " " + ShellQuote(wav));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return ReadFileBytes(ogg);
  }

  TempDir dir_;
  int descriptorsBefore_ = 0;
};

TEST_F(Probe, RecognisesFilesMadeBySpeexenc) {
  EXPECT_EQ(FilterUnderstandsFormat(Write("wide.spx", SpeexencFile()).c_str()), 1u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("narrow.spx", SpeexencFile("-n")).c_str()), 1u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("ultra.spx", SpeexencFile("-u --vbr")).c_str()), 1u);
}

TEST_F(Probe, RecognisesAHeaderPageInAFileShorterThanOneRead) {
  const Bytes file = SpeexencFile();
  // The first page: a 27-byte header, a one-entry segment table and the 80-byte header packet.
  ASSERT_GE(file.size(), 108u);
  const Bytes firstPage(file.begin(), file.begin() + 108);
  EXPECT_EQ(FilterUnderstandsFormat(Write("first-page.spx", firstPage).c_str()), 1u);
  // One byte less and the page is incomplete.
  const Bytes cut(file.begin(), file.begin() + 107);
  EXPECT_EQ(FilterUnderstandsFormat(Write("cut.spx", cut).c_str()), 0u);
}

TEST_F(Probe, RefusesWhatDoesNotBeginWithASpeexStream) {
  const Bytes speex = SpeexencFile();
  const Bytes vorbis = OggencFile();
  EXPECT_EQ(FilterUnderstandsFormat(Write("vorbis.ogg", vorbis).c_str()), 0u);
  // Only the first logical stream counts, even when a Speex stream follows it.
  EXPECT_EQ(FilterUnderstandsFormat(Write("vorbis-then-speex.ogg", Concat({vorbis, speex})).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("junk.spx", Concat({Text("junk"), speex})).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("empty.spx", {}).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("text.spx", Text("Speex   is not enough")).c_str()), 0u);
}

TEST_F(Probe, NeedsTheWholeFirstPageInsideTheFirstRead) {
  // A header packet may be longer than 80 bytes; one of 300 bytes makes a first page of 330.
  Bytes longHeader = SpeexHeaderPacket();
  longHeader.resize(300, 0);
  const Bytes longFirstPage = OggStream(7, {{longHeader, true}, {Bytes(41, 0), false}});
  EXPECT_EQ(FilterUnderstandsFormat(Write("long-page.spx", longFirstPage).c_str()), 0u);

  Bytes header = SpeexHeaderPacket();
  header.resize(150, 0);  // still inside the first read: recognised
  const Bytes shortFirstPage = OggStream(7, {{header, true}, {Bytes(41, 0), false}});
  EXPECT_EQ(FilterUnderstandsFormat(Write("short-page.spx", shortFirstPage).c_str()), 1u);
}

TEST_F(Probe, RefusesBadHeaderPackets) {
  Bytes shortHeader = SpeexHeaderPacket();
  shortHeader.resize(79);
  Bytes badMode = SpeexHeaderPacket();
  badMode[40] = 3;
  EXPECT_EQ(FilterUnderstandsFormat(Write("79.spx", OggStream(1, {{shortHeader, true}})).c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(Write("mode3.spx", OggStream(1, {{badMode, true}})).c_str()), 0u);
  // A tiny first packet must not make the header check read past it.
  EXPECT_EQ(FilterUnderstandsFormat(Write("tiny.spx", OggStream(1, {{Text("Spe"), true}})).c_str()), 0u);
  // The header packet must begin its stream.
  EXPECT_EQ(FilterUnderstandsFormat(Write("no-bos.spx", WithoutBeginFlag(OggStream(1, {{SpeexHeaderPacket(), false}}))).c_str()),
            0u);
}

TEST_F(Probe, AnswersNoWithoutAFile) {
  EXPECT_EQ(FilterUnderstandsFormat(nullptr), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(""), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(dir_.File("missing.spx").c_str()), 0u);
  EXPECT_EQ(FilterUnderstandsFormat(dir_.path().c_str()), 0u);  // a folder
}

}  // namespace
