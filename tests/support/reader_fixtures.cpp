/*
 * Builds named Ogg Speex files in memory, each with the failure expected on opening or on
 * decoding. Many come from a small chain plan with a field or two changed before the bytes are
 * made; others are finished bytes that are then cut, renumbered, damaged or joined. The random
 * content comes from generators with fixed seeds, so a failing case can be repeated. The work
 * folder is used only for the Vorbis stream, whose bytes depend on whether oggenc is installed.
 */
#include "reader_fixtures.h"

#include <algorithm>
#include <random>

#include "ogg_build.h"

namespace {

using speexflt::ReadFailure;
constexpr ReadFailure kNotSpeex = ReadFailure::kNotSpeex;
constexpr ReadFailure kCannotReadHeader = ReadFailure::kCannotReadHeader;
constexpr ReadFailure kOlder = ReadFailure::kOlderVersion;
constexpr ReadFailure kNewer = ReadFailure::kNewerVersion;
constexpr ReadFailure kNone = ReadFailure::kNone;

// Keeps the first length bytes; length must not exceed the file's size.
Bytes Cut(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

// Gives a logical stream that is valid Ogg but not Speex. An oggenc run that fails is treated like
// a missing oggenc, so the fixture is there on every machine. The substitute packet has the 30
// bytes of a real identification header: 7 for the type byte and name, 23 zeros.
Bytes VorbisStream(const std::string& workDir) {
  const std::string wav = workDir + "/fixture-vorbis.wav", ogg = workDir + "/fixture-vorbis.ogg";
  WriteWav16(wav, 16000, 1, SpeechLikeSignal(16000, 1, 4000));
  if (HaveProgram("oggenc") &&
      RunCommand("oggenc -Q -o " + ShellQuote(ogg) + " " + ShellQuote(wav)).exitCode == 0)
    return ReadFileBytes(ogg);
  // Without the peer: a stream whose first packet is a Vorbis identification header.
  return OggPages(77, {{Concat({Text("\x01vorbis"), Bytes(23, 0)}), 0, true}});
}

}  // namespace

std::vector<ReaderFixture> ReaderFixtures(const std::string& workDir) {
  std::vector<ReaderFixture> set;
  // The refusal comes before the decode failure, so a file that opens but fails in decoding must
  // pass kNone first.
  auto add = [&set](const std::string& name, Bytes bytes, ReadFailure refusal = kNone,
                    ReadFailure decodeFailure = kNone) {
    set.push_back({name, std::move(bytes), refusal, decodeFailure});
  };
  // Applies the changes in order to its own copy of the plan, before the file is built from it.
  auto chain = [](ChainPlan plan, auto&&... change) {
    (change(plan), ...);
    return SpeexChain(plan);
  };

  const Bytes good = SpeexChain(SimpleChain(1, 1, 8, 1));
  const std::vector<PageSpan> pages = SplitPages(good);
  add("good.spx", good);
  add("empty.spx", {}, kNotSpeex);
  {
    // Random bytes with seven false page starts, at 100, 800 and so on up to 4300. The bound keeps
    // the four letters inside the buffer.
    std::mt19937 random(11);
    Bytes junk(5000);
    for (uint8_t& byte : junk) byte = static_cast<uint8_t>(random());
    for (size_t at = 100; at + 4 < junk.size(); at += 700) std::copy_n("OggS", 4, junk.begin() + at);
    add("junk.spx", junk, kNotSpeex);
  }
  // The good Speex chain behind the Vorbis stream does not save the file: the first chain decides,
  // and the reason is an unreadable header rather than kNotSpeex.
  add("vorbis-first.ogg", Concat({VorbisStream(workDir), good}), kCannotReadHeader);
  // Losing half of the last page is no failure: the file opens and decoding simply ends sooner.
  add("truncated-mid-page.spx", Cut(good, pages.back().offset + pages.back().length / 2));
  // The first page takes 28 bytes of page header and 80 of Speex header, so 60 bytes hold no whole
  // page.
  add("truncated-in-header.spx", Cut(good, 60), kNotSpeex);
  // A page with a wrong checksum is dropped. Losing an audio page leaves a file that opens; losing
  // page 0 takes the Speex header with it.
  add("broken-crc-audio.spx", WithBrokenChecksum(good, 4));
  add("broken-crc-header.spx", WithBrokenChecksum(good, 0), kNotSpeex);
  // A Speex header is 80 bytes long: one byte less is refused, one byte more is accepted.
  add("header-79.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.length = 79; }), kCannotReadHeader);
  add("header-81.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.length = 81; }));
  // libspeex's modes are 0 to 2, so 3 and -1 are the nearest values outside on each side.
  add("mode-3.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.mode = 3; }), kCannotReadHeader);
  add("mode-minus-1.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.mode = -1; }), kCannotReadHeader);
  // The versions on either side of 4 pass the scan; the mismatch is reported only when decoding
  // starts.
  add("version-3.spx", chain(SimpleChain(1, 1, 3, 2), [](ChainPlan& s) { s.header.bitstreamVersion = 3; }), kNone, kOlder);
  add("version-5.spx", chain(SimpleChain(1, 1, 3, 2), [](ChainPlan& s) { s.header.bitstreamVersion = 5; }), kNone, kNewer);
  // Zero or odd values in these four header fields are no reason to refuse the file or to fail in
  // decoding.
  add("channels-0.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.channels = 0; }));
  add("channels-5.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.channels = 5; }));
  add("rate-0.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.rate = 0; }));
  add("frames-per-packet-0.spx", chain(SimpleChain(0, 1, 3, 2), [](ChainPlan& s) { s.header.framesPerPacket = 0; }));
  // The header claims 2^31 - 1 frames per packet while the packets are encoded with two, so the
  // packet's data has to end the loop, not the header's count.
  add("frames-per-packet-huge.spx", chain(SimpleChain(1, 2, 4, 2), [](ChainPlan& s) {
        s.header.framesPerPacket = 0x7FFFFFFF;
        s.encodeFramesPerPacket = 2;
      }));
  // A later chain that is not Speex refuses the whole file, even though the first chain is good.
  add("second-chain-not-speex.spx",
      Concat({good, OggPages(9, {{Text("OpusHead and more bytes"), 0, true}, {Bytes(30, 1), 960, false, true}})}),
      kCannotReadHeader);
  // Each granule fits in 64 bits but their sum does not: 2^62 added to INT64_MAX overflows, so
  // lengths cannot simply be added across chains.
  add("huge-granules.spx", Concat({OggPages(3, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0},
                                                {EncodeAudioPackets(0, 1, 1, 1)[0], int64_t{1} << 62, false, true}}),
                                   OggPages(4, {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0},
                                                {EncodeAudioPackets(0, 1, 1, 1)[0], INT64_MAX, false, true}})}));
  {
    // Twelve packets of 0 to 299 random bytes under valid headers, with granules from 160 to 1920.
    // Undecodable audio must not count as a failure.
    std::mt19937 random(5);
    std::vector<PacketPlan> packets = {{SpeexHeaderPacket({}), 0, true}, {CommentPacket("v"), 0}};
    for (int i = 0; i < 12; ++i) {
      Bytes noise(static_cast<size_t>(random() % 300));
      for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
      packets.push_back({noise, 160 * (i + 1), false, i == 11});
    }
    add("noise-audio.spx", OggPages(5, packets));
  }
  // The comment packet claims a vendor text of 2^31 - 1 bytes and holds one. The file must still
  // open.
  add("bad-comment.spx", OggPages(6, {{SpeexHeaderPacket({}), 0, true}, {Concat({Le32(0x7FFFFFFF), Text("v")}), 0},
                                      {EncodeAudioPackets(0, 1, 1, 1)[0], 160, false, true}}));
  add("no-end-then-chain.spx", Concat({chain(SimpleChain(0, 1, 3, 7), [](ChainPlan& s) { s.endsStream = false; }),
                                       SpeexChain(SimpleChain(1, 1, 3, 8))}));
  // Above, the serial changes from 7 to 8 where the end mark is missing; here it stays 7, so only
  // the beginning-of-stream page shows that a new chain starts.
  add("same-serial-restart.spx", Concat({chain(SimpleChain(0, 1, 3, 7), [](ChainPlan& s) { s.endsStream = false; }),
                                         SpeexChain(SimpleChain(1, 1, 3, 7))}));
  // The single header packet both begins and ends its stream, so this chain has no comment and no
  // audio before the next one starts.
  add("header-only-chain.spx",
      Concat({OggPages(2, {{SpeexHeaderPacket({}), 0, true, true}}), SpeexChain(SimpleChain(2, 2, 3, 3))}));
  // Page sequence numbers are 32-bit counters: past 2^31 and across the wrap to 0 they run in
  // sequence; a number missing at the wrap is a lost page as anywhere else, and a missing
  // 0xFFFFFFFF is the case a 32-bit libogg sees as no loss at all.
  {
    const Bytes onePage = chain(SimpleChain(1, 1, 30, 4), [](ChainPlan& s) { s.packetsPerPage = 30; });
    const Bytes threePages = chain(SimpleChain(2, 2, 18, 5), [](ChainPlan& s) {
      s.header.framesPerPacket = 10;
      s.packetsPerPage = 1000;
    });
    add("sequence-past-2-31.spx", WithPageNumbers(onePage, 0x7FFFFFFFu));
    // The header page gets 0xFFFFFFFE, the comment page 0xFFFFFFFF and the audio page 0.
    add("sequence-wrap.spx", WithPageNumbers(onePage, 0xFFFFFFFEu));
    add("sequence-wrap-in-audio.spx", WithPageNumbers(threePages, 0xFFFFFFFCu));
    // Page index 4 skips a number: the pages run 0xFFFFFFFC to 0xFFFFFFFF, then 1, so 0 is
    // missing. Starting one lower, the next fixture loses 0xFFFFFFFF instead.
    add("sequence-gap-at-wrap.spx", WithPageNumbers(threePages, 0xFFFFFFFCu, 4));
    add("sequence-gap-at-ffffffff.spx", WithPageNumbers(threePages, 0xFFFFFFFBu, 4));
  }
  // One packet of zeros, which decode as frames of 5 bits, under a header that claims near 2^31
  // frames per packet: with a granule position, and without any.
  {
    // 300000 zero bytes are 2400000 bits, or 480000 frames of 5 bits: a great many from one
    // packet, yet far fewer than the header claims.
    HeaderFields header;
    header.mode = 2;
    header.rate = 32000;
    header.channels = 2;
    header.framesPerPacket = 0x7FFFFFFF;
    auto zeros = [&header](int64_t granule) {
      return OggPages(12, {{SpeexHeaderPacket(header), 0, true}, {CommentPacket("v"), 0},
                           {Bytes(300000, 0), granule, false, true}});
    };
    add("zeros-huge-frames.spx", zeros(1000));
    add("zeros-huge-frames-no-granule.spx", zeros(-1));
  }
  // Neighbouring chains differ in both of the first two arguments, so settings from one chain do
  // not fit the next.
  add("chains-mixed.spx", Concat({SpeexChain(SimpleChain(2, 2, 4, 1)), SpeexChain(SimpleChain(0, 1, 4, 2)),
                                  SpeexChain(SimpleChain(1, 2, 4, 3))}));
  return set;
}
