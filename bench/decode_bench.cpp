// Opening and decoding through the module against a plain libspeex decode loop and speexdec,
// and the cost of the open's whole-file scan.
//
//   decode_bench [MINUTES]   (default 10: ten minutes of 16 kHz speech; the scan is measured
//                             on a file six times as long)
//
// Targets: open plus decoding within 10% of the plain loop and faster than speexdec.
//
// Times are CPU time (user and system, the child's for speexdec), the best of several rounds
// taken in turn: on a shared machine wall time mostly measures the neighbours.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "module_input.h"
#include "ogg_build.h"
#include "ogg_inspect.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

// CPU seconds used so far by this process and by its finished children.
double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }
  return total;
}

// The best of a few runs, in CPU seconds.
double Time(const std::function<void()>& run, int runs = 3) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double start = CpuSeconds();
    run();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}

// Opens, decodes everything in 16000-byte requests as the editor does, closes.
int64_t DecodeThroughModule(const std::string& path) {
  ModuleInput input(path);
  if (!input) {
    std::fprintf(stderr, "decode_bench: the module refused %s\n", path.c_str());
    std::exit(1);
  }
  input.watchOverruns = false;  // measured: no marker fills between the reads
  return input.ReadAll([&] { return input.chunk; }, [](const BYTE*, size_t) {});
}

int64_t ReadOnce(const std::string& path, size_t block) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(block);
  int64_t total = 0;
  for (ssize_t got; (got = read(fd, buffer.data(), block)) > 0;) total += got;
  close(fd);
  return total;
}

// One chain holding the audio packets of the given file `times` times over, granule positions
// running on: a long single-chain file without encoding it.
Bytes Repeated(const Bytes& file, int times) {
  const std::vector<OggPacketInfo> packets = InspectOgg(file).packets;
  int64_t step = 0;
  for (const OggPacketInfo& packet : packets) step = std::max(step, packet.granule);
  std::vector<PacketPlan> plan;
  for (int round = 0; round < times; ++round) {
    for (size_t i = round == 0 ? 0 : 2; i < packets.size(); ++i) {
      PacketPlan packet;
      packet.bytes = packets[i].bytes;
      packet.beginsStream = plan.empty();
      packet.endsStream = round == times - 1 && i + 1 == packets.size();
      packet.granule = i < 2 ? 0 : packets[i].granule + step * round;
      packet.endsPage = i < 2;  // the header pages alone; libogg fills the audio pages
      plan.push_back(std::move(packet));
    }
  }
  return OggPages(1234, plan);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  TempDir dir;
  const int rate = 16000;
  const std::string wav = dir.File("speech.wav"), spx = dir.File("speech.spx");
  std::printf("encoding %d minutes of 16 kHz speech with speexenc -w ...\n", minutes);
  WriteWav16(wav, rate, 1, SpeechLikeSignal(rate, 1, rate * 60 * minutes, 3));
  if (RunCommand("speexenc -w " + ShellQuote(wav) + " " + ShellQuote(spx)).exitCode != 0) {
    std::fprintf(stderr, "decode_bench: speexenc failed\n");
    return 1;
  }
  const double megabytes = static_cast<double>(ReadFileBytes(spx).size()) / 1e6;

  // The three are run in turn, several rounds, and each keeps its best time, so that a busy
  // moment of the machine or a cold start does not fall on one of them alone.
  int64_t moduleBytes = 0, plainFloats = 0;
  const std::string speexdecLine = "speexdec " + ShellQuote(spx) + " " + ShellQuote(dir.File("speexdec.raw"));
  double module = 1e300, plain = 1e300, speexdec = 1e300;
  ReadOnce(spx, 65536);
  for (int round = 0; round < 7; ++round) {
    module = std::min(module, Time([&] { moduleBytes = DecodeThroughModule(spx); }, 1));
    plain = std::min(plain, Time([&] {
      plainFloats = 0;
      ReferenceDecode(spx, [&](const float*, size_t count) { plainFloats += static_cast<int64_t>(count); }, false);
    }, 1));
    speexdec = std::min(speexdec, Time([&] { RunCommand(speexdecLine); }, 1));
  }
  if (moduleBytes != plainFloats * 4) std::fprintf(stderr, "decode_bench: the module and the plain loop disagree\n");

  std::printf("\nopen and decode, %d min of 16 kHz speech (%.2f MB):\n", minutes, megabytes);
  std::printf("  plain libspeex loop  %7.3f s  (%.0fx real time)\n", plain, minutes * 60 / plain);
  std::printf("  module               %7.3f s  %+.1f%% vs plain  (target within +10%%)\n", module,
              (module / plain - 1) * 100);
  std::printf("  speexdec             %7.3f s  %.2fx plain  (module must be faster)\n", speexdec, speexdec / plain);

  // The scan: a file six times as long, opened (the open reads and demultiplexes it all).
  const std::string hour = dir.File("long.spx");
  WriteFileBytes(hour, Repeated(ReadFileBytes(spx), 6));
  const double hourMegabytes = static_cast<double>(ReadFileBytes(hour).size()) / 1e6;
  const double scan = Time([&] {
    ModuleInput opened(hour);
  }, 5);
  const double readLarge = Time([&] { ReadOnce(hour, 65536); }, 5);
  const double readSmall = Time([&] { ReadOnce(hour, 200); }, 5);
  std::printf("\nopen (whole-file scan), %d min in one chain (%.2f MB):\n", minutes * 6, hourMegabytes);
  std::printf("  open                 %7.4f s  %.2f ms per MB\n", scan, scan * 1000 / hourMegabytes);
  std::printf("  read once, 64 KiB    %7.4f s  %.2f ms per MB\n", readLarge, readLarge * 1000 / hourMegabytes);
  std::printf("  read once, 200 B     %7.4f s  %.2f ms per MB\n", readSmall, readSmall * 1000 / hourMegabytes);
  return 0;
}
