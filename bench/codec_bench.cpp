// The codec's cost against the peers users have, in one run: the same 10 minutes of speech in
// three modes (narrowband mono, wideband mono, ultra-wideband stereo), saved (quality 8,
// complexity 3, no VBR) and opened again (decoded into /dev/null, the module's raw floats).
// --open-minutes gives the opening a longer piece of its own (the same speech, repeated), so that
// a decoder's few tenths of a second stand clear of the cost of starting a process (under Wine
// above all).
//
//   Windows: the module under Wine, through the host driver, against speexenc.exe and
//            speexdec.exe built for i686 from Debian's speex sources with speex's own build
//            (bench/windows-peers): with CFLAGS="-O2 -msse2 -mfpmath=sse", which turns on its SSE
//            code (_USE_SSE), the strongest of them; with --enable-sse; with its default flags.
//   Native:  the module through the host driver against Debian's speexenc and speexdec, and
//            ffmpeg (its libspeex encoder, its own decoder).
//
// Each figure is CPU time, user plus system, of the child process (wait4), the best of several
// rounds that alternate the order of the programs, and the child's peak memory (max RSS; under
// Wine that of the Wine process). Targets, in every mode: the Windows module at most 0.72 of the
// -msse2 peers for saving and 0.60 for opening, the native module at most 0.72 of Debian's
// speexenc and 0.55 of its speexdec.
//
// Where they stand (scripts/bench on a quiet machine; narrowband, wideband, ultra-wideband stereo):
//   Windows release module, save 0.64, 0.49, 0.51-0.58; open 0.57, 0.48, 0.53-0.63
//   native profile-guided module, save 0.58, 0.54, 0.51; open 0.45, 0.37, 0.43
// Opening ultra-wideband under Wine moves most from run to run: 0.53 and 0.63 within the hour,
// the module unchanged.
//
//   codec_bench [--minutes N] [--open-minutes N] [--rounds N] [--mode NAME]...
//               [--native-module [LABEL=]PATH]...
//               [--windows-module [LABEL=]PATH]... --windows-driver EXE --wine-run SCRIPT
//               [--windows-peers DIR]
//
// --mode narrowband, wideband or ultra-wideband measures that mode only (default: all three).
// Several modules of one kind are measured side by side (e.g. builds with other flags); the
// native default is this build's module. DIR is what bench/windows-peers made (DIR/sse2,
// DIR/sse, DIR/default). The Windows part runs in a Wine prefix of its own, removed at the end.
// scripts/bench runs this with the release module, the ordinary Windows build and the peers.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Speech for espeak-ng to read in two voices, about a minute together; repeated to the length.
const char* const kText =
    "The quick brown fox jumps over the lazy dog while the river runs quietly past the old mill. "
    "On Tuesday morning the committee met to discuss the budget, the new library and the repairs "
    "to the bridge. Please remember to bring your notes, a pencil and something warm to drink; "
    "the hall can be cold in winter. Numbers such as four hundred and twenty-seven, or nineteen "
    "ninety-nine, are read out one syllable at a time. She asked whether anyone had seen the small "
    "grey cat that usually sleeps on the windowsill of the bakery.";

struct Mode {
  const char* name;
  const char* option;
  int rate;
  int channels;
  const char* speexencFlags;
};
const Mode kModes[] = {
    {"narrowband mono", "narrowband", 8000, 1, "-n"},
    {"wideband mono", "wideband", 16000, 1, "-w"},
    {"ultra-wideband stereo", "ultra-wideband", 32000, 2, "-u --stereo"},
};

struct Labelled {
  std::string label;
  std::string path;
};

struct Options {
  int minutes = 10;
  int openMinutes = 0;  // 0: as minutes
  int rounds = 5;
  std::vector<std::string> modes;  // empty: all
  std::vector<Labelled> nativeModules;
  std::vector<Labelled> windowsModules;
  std::string windowsDriver;
  std::string wineRun;
  std::string windowsPeers;
};

// One program measured: its command line (output discarded) and its best figures.
struct Contender {
  std::string label;
  std::string commandLine;
  double seconds = 1e30;
  long peakKiB = 0;
};

// A row of ours with the peers it is compared with; the first peer carries the target.
struct Comparison {
  size_t ours;
  std::vector<size_t> peers;
  double target;
};

struct Task {
  std::vector<Contender> contenders;
  std::vector<Comparison> comparisons;
};

// Failures unwind to main, so that the scratch folder and the Wine server go on every path.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Die(const std::string& message) { throw Failure(message); }

// An interrupt (Ctrl-C, SIGTERM, SIGHUP) ends the bench once the program it is running has
// ended, by the same way out as a failure: the destructors stop its Wine server and remove its
// folder, which holds some hundreds of megabytes of speech. The bench then ends as the signal
// ends a program.
volatile std::sig_atomic_t g_interrupt = 0;

void OnInterrupt(int signal) { g_interrupt = signal; }

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void StopIfInterrupted() {
  if (g_interrupt != 0) Die("interrupted");
}

// The Wine server of the bench's own prefix, kept up for the whole run so that no round pays
// for starting it, and stopped at the end.
class WineServer {
 public:
  WineServer() = default;
  WineServer(const WineServer&) = delete;
  WineServer& operator=(const WineServer&) = delete;
  ~WineServer() {
    if (running_) RunCommand("wineserver -k");
  }
  void Start() {
    // The server that set the prefix up lingers a few seconds; a persistent one replaces it.
    RunCommand("wineserver -w");
    if (RunCommand("wineserver -p").exitCode != 0) Die("cannot start a Wine server");
    running_ = true;
  }

 private:
  bool running_ = false;
};

void Run(Contender* contender) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + contender->commandLine + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // An interrupt that reached the bench alone (SIGTERM) ends the program it runs too.
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) kill(child, SIGTERM);
  StopIfInterrupted();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("'" + contender->commandLine + "' failed");
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  contender->seconds = std::min(contender->seconds, seconds);
  contender->peakKiB = std::max(contender->peakKiB, usage.ru_maxrss);
}

void Shell(const std::string& commandLine) {
  const CommandResult run = RunCommand(commandLine);
  StopIfInterrupted();
  if (run.exitCode != 0) Die("'" + commandLine + "' failed: " + run.errors);
}

Labelled ParseLabelled(const std::string& word) {
  const size_t equals = word.find('=');
  if (equals == std::string::npos) return {word, word};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) Die("usage: see the top of bench/codec_bench.cpp (" + word + ")");
    const std::string value = argv[++i];
    if (word == "--minutes") options.minutes = std::max(1, std::atoi(value.c_str()));
    else if (word == "--open-minutes") options.openMinutes = std::max(1, std::atoi(value.c_str()));
    else if (word == "--rounds") options.rounds = std::max(1, std::atoi(value.c_str()));
    else if (word == "--mode") options.modes.push_back(value);
    else if (word == "--native-module") options.nativeModules.push_back(ParseLabelled(value));
    else if (word == "--windows-module") options.windowsModules.push_back(ParseLabelled(value));
    else if (word == "--windows-driver") options.windowsDriver = value;
    else if (word == "--wine-run") options.wineRun = value;
    else if (word == "--windows-peers") options.windowsPeers = value;
    else Die("unknown option " + word);
  }
  for (const std::string& mode : options.modes)
    if (std::none_of(std::begin(kModes), std::end(kModes), [&](const Mode& m) { return mode == m.option; }))
      Die("unknown mode " + mode + " (narrowband, wideband or ultra-wideband)");
  if (options.nativeModules.empty()) options.nativeModules.push_back({"this build", ModulePath()});
  if (!options.windowsModules.empty() &&
      (options.windowsDriver.empty() || options.wineRun.empty() || options.windowsPeers.empty()))
    Die("--windows-module needs --windows-driver, --wine-run and --windows-peers");
  return options;
}

bool Selected(const Options& options, const Mode& mode) {
  return options.modes.empty() ||
         std::find(options.modes.begin(), options.modes.end(), mode.option) != options.modes.end();
}

// The speech, once, at 22050 Hz as espeak-ng speaks it; then each mode's WAV from it.
// MODE.wav for saving, and MODE-open.wav for opening where --open-minutes asks for other lengths.
void MakeSpeech(const TempDir& dir, const Options& options) {
  const std::string text = ShellQuote(kText);
  Shell("espeak-ng -w " + ShellQuote(dir.File("a.wav")) + " " + text);
  Shell("espeak-ng -v en+f3 -s 150 -w " + ShellQuote(dir.File("b.wav")) + " " + text);
  Shell("sox -R " + ShellQuote(dir.File("a.wav")) + " " + ShellQuote(dir.File("b.wav")) + " " +
        ShellQuote(dir.File("voices.wav")) + " pad 0 0.7");
  std::vector<std::pair<std::string, int>> lengths = {{"", options.minutes * 60}};
  if (options.openMinutes != 0 && options.openMinutes != options.minutes)
    lengths.push_back({"-open", options.openMinutes * 60});
  for (const Mode& mode : kModes) {
    if (!Selected(options, mode)) continue;
    const std::string remix = mode.channels == 2 ? " remix 1v0.9 1v0.6" : "";
    for (const auto& [suffix, seconds] : lengths) {
      // Enough repeats of the two voices (each about half a minute), then cut to the length.
      Shell("sox -R " + ShellQuote(dir.File("voices.wav")) + " -r " + std::to_string(mode.rate) +
            " -b 16 " + ShellQuote(dir.File(std::to_string(mode.rate) + suffix + ".wav")) + remix +
            " repeat " + std::to_string(seconds / 50 + 1) + " trim 0 " + std::to_string(seconds));
    }
  }
}

std::string Megabytes(long kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(kib) / 1024.0);
  return text;
}

void PrintTask(const char* title, const Task& task, std::vector<std::string>* misses,
               const char* mode) {
  std::printf("  %s%*s CPU s   peak MB\n", title, static_cast<int>(54 - std::strlen(title)), "");
  for (size_t i = 0; i < task.contenders.size(); ++i) {
    const Contender& c = task.contenders[i];
    std::printf("    %-50s %7.3f  %7s", c.label.c_str(), c.seconds, Megabytes(c.peakKiB).c_str());
    for (const Comparison& comparison : task.comparisons) {
      if (comparison.ours != i) continue;
      for (size_t p = 0; p < comparison.peers.size(); ++p) {
        const Contender& peer = task.contenders[comparison.peers[p]];
        const double ratio = c.seconds / peer.seconds;
        std::printf("  %.3f of %s", ratio, peer.label.c_str());
        if (p == 0) {
          const bool met = ratio <= comparison.target;
          std::printf(" (target <= %.2f: %s)", comparison.target, met ? "met" : "MISSED");
          if (!met)
            misses->push_back(std::string(mode) + ", " + title + ": " + c.label + " " +
                              std::to_string(ratio) + " of " + peer.label);
        }
        if (p + 1 < comparison.peers.size()) std::printf(";");
      }
    }
    std::printf("\n");
  }
}

}  // namespace

int Bench(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  for (const char* tool : {"espeak-ng", "sox", "speexenc", "speexdec", "ffmpeg"})
    if (!HaveProgram(tool)) Die(std::string(tool) + " is missing");
  TempDir dir;
  const int openMinutes = options.openMinutes != 0 ? options.openMinutes : options.minutes;
  if (openMinutes != options.minutes)
    std::printf("making %d minutes of speech to save and %d to open in each mode ...\n",
                options.minutes, openMinutes);
  else
    std::printf("making %d minutes of speech in each mode ...\n", options.minutes);
  std::fflush(stdout);
  MakeSpeech(dir, options);

  const bool windows = !options.windowsModules.empty();
  const std::string defaultPeers = options.windowsPeers + "/default/";
  const std::string ssePeers = options.windowsPeers + "/sse/";
  const std::string sse2Peers = options.windowsPeers + "/sse2/";
  std::string wine;
  WineServer server;  // after the folder that holds its prefix, so that it stops first
  if (windows) {
    setenv("WINEPREFIX", dir.File("wine").c_str(), 1);
    // Wine keeps a prefix's server folder in the temporary folder: this one goes with the prefix.
    const std::string tmp = dir.File("tmp");
    if (mkdir(tmp.c_str(), 0700) != 0) Die("cannot make " + tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    wine = ShellQuote(options.wineRun) + " ";
    std::printf("making a Wine prefix ...\n");
    std::fflush(stdout);
    Shell(wine + ShellQuote(options.windowsDriver) + " query");
    server.Start();
  }

  std::vector<std::string> misses;
  const std::string quality = " --quality 8 --comp 3 ";
  const std::string discard = " /dev/null --format raw";  // decoded samples go nowhere, raw
  for (const Mode& mode : kModes) {
    if (!Selected(options, mode)) continue;
    const std::string wav = ShellQuote(dir.File(std::to_string(mode.rate) + ".wav"));
    const std::string out = " " + ShellQuote(dir.File("out.spx"));
    // The file every decoder opens: the native module's save of the speech (to open).
    const std::string openWav = openMinutes != options.minutes
                                    ? ShellQuote(dir.File(std::to_string(mode.rate) + "-open.wav"))
                                    : wav;
    const std::string spx = ShellQuote(dir.File(std::to_string(mode.rate) + ".spx"));
    Shell(ShellQuote(DriverPath()) + " --module " + ShellQuote(options.nativeModules[0].path) +
          " encode " + openWav + " " + spx);

    Task save, open;
    const auto add = [](Task* task, const std::string& label, const std::string& commandLine) {
      task->contenders.push_back({label, commandLine});
      return task->contenders.size() - 1;
    };
    if (windows) {
      std::vector<size_t> oursSave, oursOpen;
      for (const Labelled& module : options.windowsModules) {
        const std::string driver =
            wine + ShellQuote(options.windowsDriver) + " --module " + ShellQuote(module.path);
        oursSave.push_back(add(&save, "Windows module (" + module.label + "), Wine", driver + " encode " + wav + out));
        oursOpen.push_back(add(&open, "Windows module (" + module.label + "), Wine", driver + " decode " + spx + discard));
      }
      // The strongest build first: it carries the targets.
      std::vector<size_t> peersSave, peersOpen;
      for (const auto& [build, folder] : {std::pair<std::string, std::string>{"i686 -msse2", sse2Peers},
                                          {"i686 --enable-sse", ssePeers},
                                          {"i686", defaultPeers}}) {
        peersSave.push_back(add(&save, "speexenc.exe " + build, wine + ShellQuote(folder + "speexenc.exe") +
                                                                    " " + mode.speexencFlags + quality + wav + out));
        peersOpen.push_back(add(&open, "speexdec.exe " + build,
                                wine + ShellQuote(folder + "speexdec.exe") + " " + spx + " /dev/null"));
      }
      for (size_t ours : oursSave) save.comparisons.push_back({ours, peersSave, 0.72});
      for (size_t ours : oursOpen) open.comparisons.push_back({ours, peersOpen, 0.60});
    }
    std::vector<size_t> oursSave, oursOpen;
    for (const Labelled& module : options.nativeModules) {
      const std::string driver = ShellQuote(DriverPath()) + " --module " + ShellQuote(module.path);
      oursSave.push_back(add(&save, "native module (" + module.label + ")", driver + " encode " + wav + out));
      oursOpen.push_back(add(&open, "native module (" + module.label + ")", driver + " decode " + spx + discard));
    }
    const std::vector<size_t> peersSave = {
        add(&save, "speexenc", std::string("speexenc ") + mode.speexencFlags + quality + wav + out),
        add(&save, "ffmpeg", "ffmpeg -nostdin -v error -y -i " + wav +
                                 " -c:a libspeex -cbr_quality 8 -compression_level 3 -f ogg" + out)};
    const std::vector<size_t> peersOpen = {
        add(&open, "speexdec", "speexdec " + spx + " /dev/null"),
        add(&open, "ffmpeg", "ffmpeg -nostdin -v error -i " + spx + " -f s16le -y /dev/null")};
    for (size_t ours : oursSave) save.comparisons.push_back({ours, peersSave, 0.72});
    for (size_t ours : oursOpen) open.comparisons.push_back({ours, peersOpen, 0.55});

    std::printf("%s: %d rounds ...\n", mode.name, options.rounds);
    std::fflush(stdout);
    for (int round = 0; round < options.rounds; ++round) {
      for (Task* task : {&save, &open}) {
        const size_t count = task->contenders.size();
        for (size_t k = 0; k < count; ++k) Run(&task->contenders[round % 2 == 0 ? k : count - 1 - k]);
      }
    }
    std::printf("\n== %s, %d Hz, %d min of speech to save, %d to open; CPU time (user + system), "
                "best of %d rounds\n",
                mode.name, mode.rate, options.minutes, openMinutes, options.rounds);
    PrintTask("save", save, &misses, mode.name);
    PrintTask("open + decode", open, &misses, mode.name);
    std::printf("\n");
    std::fflush(stdout);
  }
  if (misses.empty()) {
    std::printf("every target met\n");
  } else {
    std::printf("targets missed:\n");
    for (const std::string& miss : misses) std::printf("  %s\n", miss.c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  CatchInterrupts();
  try {
    return Bench(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "codec_bench: %s\n", failure.what());
    if (const int signal = g_interrupt; signal != 0) {
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
    return 1;
  }
}
