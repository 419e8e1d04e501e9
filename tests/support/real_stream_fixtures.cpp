#include "real_stream_fixtures.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ogg_build.h"

namespace {

constexpr int kSeconds = 12;

class Peers {
 public:
  explicit Peers(const std::string& workDir) : dir_(workDir) {}

  // A speech-like WAV of kSeconds.
  std::string Wav(const std::string& name, int rate, int channels) {
    const std::string path = dir_ + "/real-" + name + ".wav";
    WriteWav16(path, rate, channels, SpeechLikeSignal(rate, channels, rate * kSeconds, ++seed_));
    return path;
  }

  // The file a command line makes from IN into OUT, or nothing when it fails (or its peer is
  // not installed).
  Bytes Make(const std::string& name, const std::string& program, const std::string& commandLine) {
    const std::string out = Out(name);
    if (!HaveProgram(program) || RunCommand(commandLine + " >/dev/null 2>&1").exitCode != 0) return {};
    return ReadFileBytes(out);
  }
  std::string Out(const std::string& name) const { return dir_ + "/real-" + name + ".spx"; }

  Bytes Speexenc(const std::string& name, const std::string& wav, const std::string& flags) {
    return Make(name, "speexenc", "speexenc " + flags + " " + ShellQuote(wav) + " " + ShellQuote(Out(name)));
  }
  Bytes Ffmpeg(const std::string& name, const std::string& wav, const std::string& flags) {
    return Make(name, "ffmpeg", "ffmpeg -nostdin -y -i " + ShellQuote(wav) + " -c:a libspeex " + flags +
                                    " -f ogg " + ShellQuote(Out(name)));
  }
  Bytes Gstreamer(const std::string& name, const std::string& wav) {
    return Make(name, "gst-launch-1.0",
                "gst-launch-1.0 -q filesrc location=" + ShellQuote(wav) +
                    " ! wavparse ! audioconvert ! speexenc ! oggmux ! filesink location=" + ShellQuote(Out(name)));
  }
  // `seconds` from `from` on, copied without decoding: ffmpeg starts at the page before and
  // gives the packets before the cut negative granules, its pre-roll. With no length, to the end.
  Bytes Cut(const std::string& name, const Bytes& whole, double from, double seconds = 0) {
    if (whole.empty()) return {};
    char range[64];
    std::snprintf(range, sizeof range, seconds > 0 ? "-ss %.2f -i %%s -t %.2f" : "-ss %.2f -i %%s", from, seconds);
    char line[512];
    std::snprintf(line, sizeof line, range, ShellQuote(Source(name, whole)).c_str());
    return Make(name, "ffmpeg", std::string("ffmpeg -nostdin -y ") + line + " -c copy -f ogg " + ShellQuote(Out(name)));
  }
  // The same stream, its pages laid out afresh by ffmpeg's muxer.
  Bytes Remux(const std::string& name, const Bytes& whole) {
    if (whole.empty()) return {};
    return Make(name, "ffmpeg", "ffmpeg -nostdin -y -i " + ShellQuote(Source(name, whole)) + " -c copy -f ogg " +
                                    ShellQuote(Out(name)));
  }
  // oggz-chop keeps the header pages and the pages of the range, which follow a gap in the
  // page sequence.
  Bytes Chop(const std::string& name, const Bytes& whole, double from, double to) {
    if (whole.empty()) return {};
    char range[64];
    std::snprintf(range, sizeof range, "-s %.2f -e %.2f", from, to);
    return Make(name, "oggz-chop", std::string("oggz-chop -k ") + range + " -o " + ShellQuote(Out(name)) + " " +
                                       ShellQuote(Source(name, whole)));
  }

 private:
  std::string Source(const std::string& name, const Bytes& whole) {
    const std::string in = Out(name + "-whole");
    WriteFileBytes(in, whole);
    return in;
  }

  std::string dir_;
  int seed_ = 40;
};

int SerialOf(const Bytes& file) {
  return static_cast<int>(static_cast<uint32_t>(file[14]) | static_cast<uint32_t>(file[15]) << 8 |
                          static_cast<uint32_t>(file[16]) << 16 | static_cast<uint32_t>(file[17]) << 24);
}

// A chain that restarts on the first's serial number with no end-of-stream mark between them,
// and the same two chains marked and numbered as chains should be.
struct Restart {
  Bytes file, asChained;
};
Restart RestartOf(const Bytes& first, const Bytes& second) {
  if (first.empty() || second.empty()) return {};
  const int serial = SerialOf(first);
  return {Concat({WithoutEndFlag(first), WithSerial(second, serial)}), Concat({first, WithSerial(second, serial ^ 0x5A5A)})};
}

// Packets of zeros under a narrowband header that takes any number of frames a packet.
Bytes AnyFramesZeros(int serial, size_t packetBytes, const std::vector<int64_t>& granules) {
  HeaderFields header;
  header.framesPerPacket = INT32_MAX;
  return ZerosChain(serial, header, packetBytes, granules);
}

}  // namespace

std::vector<RealStreamFixture> RealStreamFixtures(const std::string& workDir) {
  Peers peers(workDir);
  std::vector<RealStreamFixture> set;
  auto add = [&set](const std::string& name, Bytes bytes, Declared declared, bool ffmpegDecodesAlike = false,
                    Bytes asChained = {}) {
    if (!bytes.empty()) set.push_back({name, std::move(bytes), declared, ffmpegDecodesAlike, true, std::move(asChained)});
  };
  using D = Declared;

  const std::string narrow = peers.Wav("narrow", 8000, 1);
  const std::string wideStereo = peers.Wav("wide-stereo", 16000, 2);
  const std::string ultra = peers.Wav("ultra", 32000, 1);

  // Whole files.
  const Bytes speexencNarrow = peers.Speexenc("speexenc-narrow", narrow, "-n");
  const Bytes speexencWide = peers.Speexenc("speexenc-wide", wideStereo, "-w");
  const Bytes speexencTen = peers.Speexenc("speexenc-10", narrow, "-n --nframes 10");
  const Bytes speexencFour = peers.Speexenc("speexenc-4", narrow, "-n --nframes 4");
  const Bytes ffmpegEight = peers.Ffmpeg("ffmpeg-8", narrow, "-frames_per_packet 8");
  const Bytes gstreamer = peers.Gstreamer("gstreamer", wideStereo);
  add("speexenc-narrowband.spx", speexencNarrow, D::kGranuleSpan);
  add("speexenc-wideband-stereo.spx", speexencWide, D::kGranuleSpan);
  add("speexenc-ultra-wideband-10-frames-vbr.spx", peers.Speexenc("speexenc-ultra", ultra, "-u --nframes 10 --vbr"),
      D::kGranuleSpan);
  add("ffmpeg-8-frames.spx", ffmpegEight, D::kGranuleSpan);
  add("gstreamer-wideband-stereo.spx", gstreamer, D::kGranuleSpan);

  // Cuts, and a remux.
  const Bytes cutWide = peers.Cut("cut-speexenc", speexencWide, 4, 5);
  const Bytes cutEight = peers.Cut("cut-ffmpeg", ffmpegEight, 4, 5);
  add("cut-speexenc-wideband-stereo.spx", cutWide, D::kDelivered, true);
  add("cut-speexenc-10-frames.spx", peers.Cut("cut-speexenc-10", speexencTen, 4, 5), D::kDelivered, true);
  // ffmpeg trims the end of these two at their last granule.
  add("cut-speexenc-4-frames-to-the-end.spx", peers.Cut("cut-speexenc-4", speexencFour, 6), D::kDelivered);
  add("cut-ffmpeg-8-frames.spx", cutEight, D::kDelivered, true);
  add("cut-gstreamer-stereo.spx", peers.Cut("cut-gstreamer", gstreamer, 4, 5), D::kDelivered, true);
  add("remux-speexenc-4-frames.spx", peers.Remux("remux", speexencFour), D::kEither);

  // Cuts whose audio pages follow a gap in the page sequence: a fifth of a second, which fits
  // one page, and three seconds.
  add("chop-speexenc-narrowband-one-page.spx", peers.Chop("chop-short", speexencNarrow, 5, 5.2), D::kDelivered, true);
  add("chop-ffmpeg-8-frames.spx", peers.Chop("chop-long", ffmpegEight, 3, 6), D::kDelivered, true);

  // Recordings that joined a live stream midway, as a server that sends the stored header pages
  // and then the live ones gives them: the header pages, then the audio from some page on.
  if (!speexencWide.empty()) add("capture-speexenc-midway.spx", WithoutPages(speexencWide, 2, 4), D::kDelivered, true);
  if (!ffmpegEight.empty()) add("capture-ffmpeg-midway.spx", WithoutPages(ffmpegEight, 2, 3), D::kDelivered, true);

  // Chains of cuts, as `cat` makes them.
  if (!cutWide.empty() && !cutEight.empty()) add("chain-of-cuts.spx", Concat({cutWide, cutEight}), D::kDelivered);
  if (!speexencNarrow.empty() && !cutEight.empty())
    add("chain-of-a-whole-file-and-a-cut.spx", Concat({speexencNarrow, cutEight}), D::kEither);

  // Chains that restart on the same serial number: a second stream sent on after the first
  // without its end (a server's next track), a cut after a whole file, a capture after one.
  const Restart restart = RestartOf(speexencNarrow, speexencTen);
  add("restart-speexenc.spx", restart.file, D::kGranuleSpan, false, restart.asChained);
  const Restart restartCut = RestartOf(speexencNarrow, cutEight);
  add("restart-into-a-cut.spx", restartCut.file, D::kEither, false, restartCut.asChained);
  if (!ffmpegEight.empty()) {
    const Restart restartCapture = RestartOf(speexencNarrow, WithoutPages(ffmpegEight, 2, 5));
    add("restart-into-a-capture.spx", restartCapture.file, D::kEither, false, restartCapture.asChained);
  }

  // Granules as some writers get them wrong, over a speexenc file whose pages are header,
  // comment and audio pages from the third on.
  if (!speexencNarrow.empty()) {
    const size_t pageCount = SplitPages(speexencNarrow).size();
    auto rewritten = [&](auto rewrite) {
      return WithGranules(speexencNarrow, [&](size_t page, int64_t granule) { return page < 2 ? granule : rewrite(page, granule); });
    };
    add("granules-count-frames.spx", rewritten([](size_t, int64_t granule) { return granule / 160; }), D::kDelivered);
    add("granules-last-too-small.spx", rewritten([&](size_t page, int64_t granule) {
          return page + 1 == pageCount ? granule / 8 : granule;
        }), D::kDelivered);
    std::vector<int64_t> granules;
    WithGranules(speexencNarrow, [&](size_t, int64_t granule) {
      granules.push_back(granule);
      return granule;
    });
    const size_t half = pageCount / 2;
    add("granules-restart-halfway.spx", rewritten([&](size_t page, int64_t granule) {
          return page >= half ? granule - granules[half - 1] : granule;
        }), D::kDelivered);
    add("granules-of-the-page-before.spx", rewritten([&](size_t page, int64_t) { return granules[page - 1]; }),
        D::kDelivered);
  }

  // Damage: a page overwritten in the middle (its audio is lost, its length not), and a download
  // that stopped at 60 % (it holds less, and declares less).
  if (!speexencWide.empty()) {
    const std::vector<PageSpan> pages = SplitPages(speexencWide);
    Bytes overwritten = speexencWide;
    const PageSpan middle = pages[pages.size() / 2];
    std::fill(overwritten.begin() + static_cast<std::ptrdiff_t>(middle.offset),
              overwritten.begin() + static_cast<std::ptrdiff_t>(middle.offset + middle.length), 0);
    add("damaged-page-overwritten.spx", overwritten, D::kDelivered);
    add("damaged-download-stopped.spx",
        Bytes(speexencWide.begin(), speexencWide.begin() + static_cast<std::ptrdiff_t>(speexencWide.size() * 6 / 10)),
        D::kGranuleSpan);
  }

  // Crafted: granules that go up and back again let packets of zeros deliver minutes while the
  // last granule says one second; a packet of zeros past its granule by less than a packet and
  // the delay; a chain with no audio between two; a chain of no audio that ends on its comment
  // page.
  add("crafted-granules-up-and-back.spx", AnyFramesZeros(21, 5000, {8000 * 160, 0, 8000 * 160, 8000}), D::kDelivered);
  add("crafted-zeros-past-the-granule.spx", AnyFramesZeros(22, 600, {1000}), D::kGranuleSpan);
  set[set.size() - 2].decodesPlainly = set.back().decodesPlainly = false;
  add("crafted-no-audio-between-chains.spx",
      Concat({SpeexChain(SimpleChain(0, 1, 3, 23)), SilentChain(24, {}), SpeexChain(SimpleChain(0, 1, 3, 25))}),
      D::kGranuleSpan);
  add("crafted-no-audio-ending-on-its-comment.spx", SilentChain(26, {}), D::kGranuleSpan);
  return set;
}
