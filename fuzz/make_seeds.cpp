// Writes the fuzzers' seed inputs into a folder, built with the same support code as the tests:
//
//   files/    short Ogg Speex files (the read, probe and session fuzzers): every mode, stereo,
//             VBR, several frames per packet, comments, a chain of two, a chain that restarts on
//             the same serial number, a chain of no audio between two (its comment page ending
//             its stream), a lost page, an audio page after a gap as cuts have it, and a file
//             saved by the module's own writer
//   comment/  comment packets: the writer's own, one with user comments, one cut short
//   write/    write fuzzer inputs (write_input.h): every width, both channel counts, a few
//             options words, samples of a speech-like signal in uneven blocks
//
//   make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/stream_layout.h"
#include "ogg_build.h"
#include "save_fixtures.h"
#include "test_support.h"
#include "write_input.h"

using namespace speexflt;

namespace {

void Put(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  std::filesystem::create_directories(out);

  const std::string files = out + "/files";
  ChainPlan narrow = SimpleChain(kModeNarrowband, 1, 12, 1);
  ChainPlan wide = SimpleChain(kModeWideband, 1, 8, 2);
  wide.header.vbr = 1;
  ChainPlan ultra = SimpleChain(kModeUltraWideband, 2, 6, 3);
  ChainPlan frames = SimpleChain(kModeNarrowband, 1, 5, 4);
  frames.header.framesPerPacket = 3;
  frames.packetsPerPage = 2;
  Put(files, "nb.spx", SpeexChain(narrow));
  Put(files, "wb-vbr.spx", SpeexChain(wide));
  Put(files, "uwb-stereo.spx", SpeexChain(ultra));
  Put(files, "nb-3frames.spx", SpeexChain(frames));
  Put(files, "chained.spx", Concat({SpeexChain(narrow), SpeexChain(wide)}));
  std::vector<PacketPlan> commented = {{SpeexHeaderPacket(narrow.header), 0, true},
                                       {CommentPacket("vendor", {"TITLE=a", "k=v"}), 0}};
  for (const Bytes& audio : EncodeAudioPackets(kModeNarrowband, 1, 4, 1))
    commented.push_back({audio, 160 * static_cast<int64_t>(commented.size() - 1)});
  commented.back().endsStream = true;
  Put(files, "commented.spx", OggPages(5, commented));
  ChainPlan unended = narrow;
  unended.endsStream = false;
  Put(files, "restart.spx", Concat({SpeexChain(unended), SpeexChain(frames)}));
  Put(files, "no-audio-between.spx", Concat({SpeexChain(narrow), SilentChain(6, {}), SpeexChain(wide)}));
  Put(files, "lost-page.spx", WithoutPages(SpeexChain(narrow), 5, 1));
  Put(files, "after-a-gap.spx", WithoutPages(SpeexChain(narrow), 2, 9));
  SaveSettings stereo;
  stereo.rate = 22050;
  stereo.channels = 2;
  stereo.callBytes = 4001;
  const std::string saved = files + "/saved.spx";
  const std::string problem =
      SaveThroughModule(saved, stereo, HostSamples(SpeechLikeSignal(22050, 2, 2500), 16));
  if (!problem.empty()) {
    std::fprintf(stderr, "make_seeds: the module did not save %s: %s\n", saved.c_str(),
                 problem.c_str());
    return 1;
  }

  const std::string comments = out + "/comment";
  Put(comments, "writer", CommentPacket(kVendorText));
  Put(comments, "comments", CommentPacket("vendor=x", {"TITLE=a", "noequals", "=v", "k="}));
  Bytes cut = CommentPacket("v", {"abc"});
  cut.resize(cut.size() - 2);
  Put(comments, "short", cut);

  const std::string writes = out + "/write";
  struct Format {
    int32_t rate;
    uint32_t bits, channels, options;
  };
  const Format formats[] = {{8000, 16, 1, 0},
                            {16000, 24, 2, 0x80000138u},
                            {32000, 8, 1, 0x80000745u},
                            {44100, 32, 2, 0x800000AAu}};
  int index = 0;
  for (const Format& format : formats) {
    WriteInput input;
    input.rate = format.rate;
    input.bits = format.bits;
    input.channels = format.channels;
    input.options = format.options;
    const int channels = static_cast<int>(format.channels);
    const Bytes samples = HostSamples(SpeechLikeSignal(format.rate, channels, 2000, index + 1),
                                      static_cast<int>(format.bits));
    const size_t sizes[] = {7, 1001, 0, 3333};  // cut anywhere, even inside a sample
    for (size_t at = 0, call = 0; at < samples.size(); ++call) {
      const size_t length = std::min(sizes[call % 4], samples.size() - at);
      input.blocks.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                samples.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    Put(writes, "seed" + std::to_string(index++), EncodeWriteInput(input));
  }
  return 0;
}
