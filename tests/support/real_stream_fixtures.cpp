#include "real_stream_fixtures.h"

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
    const std::string out = dir_ + "/real-" + name + ".spx";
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
  // Five seconds from the fourth on, copied without decoding: ffmpeg starts at the page before
  // and gives the packets before the cut negative granules, its pre-roll.
  Bytes Cut(const std::string& name, const Bytes& whole) {
    if (whole.empty()) return {};
    const std::string in = Out(name + "-whole");
    WriteFileBytes(in, whole);
    return Make(name, "ffmpeg",
                "ffmpeg -nostdin -y -ss 4 -i " + ShellQuote(in) + " -c copy -t 5 " + ShellQuote(Out(name)));
  }

 private:
  std::string dir_;
  int seed_ = 40;
};

}  // namespace

std::vector<RealStreamFixture> RealStreamFixtures(const std::string& workDir) {
  Peers peers(workDir);
  std::vector<RealStreamFixture> set;
  auto add = [&set](const std::string& name, Bytes bytes, bool joinedMidway = false) {
    if (!bytes.empty()) set.push_back({name, std::move(bytes), joinedMidway});
  };

  const std::string narrow = peers.Wav("narrow", 8000, 1);
  const std::string wideStereo = peers.Wav("wide-stereo", 16000, 2);
  const Bytes speexencWide = peers.Speexenc("speexenc-wide", wideStereo, "-w");
  const Bytes speexencNarrow = peers.Speexenc("speexenc-narrow", narrow, "-n");
  add("cut-speexenc-wideband-stereo.spx", peers.Cut("cut-speexenc", speexencWide));
  add("cut-speexenc-10-frames.spx", peers.Cut("cut-speexenc-10", peers.Speexenc("speexenc-10", narrow, "-n --nframes 10")));
  add("cut-ffmpeg-8-frames.spx", peers.Cut("cut-ffmpeg", peers.Ffmpeg("ffmpeg-8", narrow, "-frames_per_packet 8")));
  add("cut-gstreamer-stereo.spx", peers.Cut("cut-gstreamer", peers.Gstreamer("gstreamer", wideStereo)));

  // A recording that joined a live stream midway, as a server that sends the stored header
  // pages and then the live ones gives it: the header pages, then the audio from the seventh
  // page on (4.5 s in).
  if (!speexencWide.empty()) add("capture-midway.spx", WithoutPages(speexencWide, 2, 4), true);

  // Granules as some writers get them wrong, over a speexenc file whose pages are header,
  // comment and audio pages from the third on.
  if (!speexencNarrow.empty()) {
    const size_t pageCount = SplitPages(speexencNarrow).size();
    auto rewritten = [&](auto rewrite) {
      return WithGranules(speexencNarrow, [&](size_t page, int64_t granule) { return page < 2 ? granule : rewrite(page, granule); });
    };
    add("granules-count-frames.spx", rewritten([](size_t, int64_t granule) { return granule / 160; }));
    add("granules-last-too-small.spx", rewritten([&](size_t page, int64_t granule) {
          return page + 1 == pageCount ? granule / 8 : granule;
        }));
    std::vector<int64_t> granules;
    WithGranules(speexencNarrow, [&](size_t, int64_t granule) {
      granules.push_back(granule);
      return granule;
    });
    const size_t half = pageCount / 2;
    add("granules-restart-halfway.spx", rewritten([&](size_t page, int64_t granule) {
          return page >= half ? granule - granules[half - 1] : granule;
        }));
    add("granules-of-the-page-before.spx", rewritten([&](size_t page, int64_t) { return granules[page - 1]; }));
  }
  return set;
}
