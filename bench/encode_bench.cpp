// Saving speed and memory. Speech-like 16 kHz mono 16-bit audio, default settings (wideband,
// quality 8, complexity 3, no VBR), encoded
//   module    through the module's entry points in the host's 16000-byte blocks, from memory;
//   plain     by a plain libspeex + libogg encode loop over the same samples, from memory;
//   driver    by `speexflt encode`, reading the WAV file;
//   speexenc  by speexenc at the same settings, reading the same WAV file.
// Reported: wall time for 10 minutes of audio (best of several interleaved runs on one CPU),
// peak memory of the driver and of speexenc for 1 and for 10 minutes, and, because wall time on
// a shared machine wobbles by more than the 2% that matter here, the instructions each one
// executes for 1 minute, counted by valgrind (when it is installed).
// Targets: module within 2% of plain, driver no slower than speexenc, memory flat in length.
//
//   build/native/encode_bench [MINUTES]   (default 10)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ogg/ogg.h>
#include <sndfile.h>
#include <speex/speex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "save_fixtures.h"
#include "test_support.h"

namespace {

constexpr int kRate = 16000;
constexpr int kRuns = 5;

std::vector<int16_t> ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) std::abort();
  std::vector<int16_t> samples(static_cast<size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

void ThroughModule(const std::string& path, const Bytes& host) {
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(path.c_str(), kRate, 16, 1, static_cast<LONG>(host.size()),
                                     &chunk, 0x80000038u);
  if (session == nullptr) std::abort();
  for (size_t done = 0; done < host.size(); done += static_cast<size_t>(chunk)) {
    const LONG length = static_cast<LONG>(std::min(host.size() - done, static_cast<size_t>(chunk)));
    if (WriteFilterOutput(session, host.data() + done, length) != static_cast<DWORD>(length))
      std::abort();
  }
  CloseFilterOutput(session);
}

void WritePages(ogg_stream_state* stream, FILE* out, int (*take)(ogg_stream_state*, ogg_page*)) {
  ogg_page page;
  while (take(stream, &page)) {
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
  }
}

// libspeex and libogg used directly: the least that saving these samples takes.
void PlainLoop(const std::string& path, const Bytes& host) {
  FILE* out = std::fopen(path.c_str(), "wb");
  void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
  spx_int32_t frameSize = 0, complexity = 3, rate = kRate, quality = 8;
  speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
  speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  speex_encoder_ctl(encoder, SPEEX_SET_SAMPLING_RATE, &rate);
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  std::vector<float> frame(static_cast<size_t>(frameSize));
  char packetBytes[2000];
  int64_t packetNo = 2;
  const size_t frameBytes = frame.size() * 2;
  for (size_t start = 0; start + frameBytes <= host.size(); start += frameBytes) {
    for (size_t i = 0; i < frame.size(); ++i) {
      int16_t sample;
      std::memcpy(&sample, &host[start + 2 * i], 2);
      frame[i] = sample;
    }
    speex_encode(encoder, frame.data(), &bits);
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(packetBytes);
    packet.bytes = speex_bits_write(&bits, packetBytes, sizeof packetBytes);
    speex_bits_reset(&bits);
    packet.granulepos = (packetNo - 1) * frameSize;
    packet.packetno = packetNo++;
    ogg_stream_packetin(&stream, &packet);
    WritePages(&stream, out, ogg_stream_pageout);
  }
  WritePages(&stream, out, ogg_stream_flush);
  ogg_stream_clear(&stream);
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  std::fclose(out);
}

// `encode_bench --variant NAME WAV OUT`: loads the WAV and saves it once with one in-process
// variant (none: only the loading), so that valgrind can count its instructions.
int RunVariant(const std::string& name, const std::string& wav, const std::string& out) {
  const Bytes host = HostSamples(ReadWav(wav), 16);
  if (name == "module") ThroughModule(out, host);
  else if (name == "plain") PlainLoop(out, host);
  else if (name != "none") return 2;
  return 0;
}

struct ProcessCost {
  double seconds = 1e30;
  long peakKiB = 0;
};

// Runs a command line (output discarded) and measures it. The child is forked from this process
// while it is still small, so its peak memory is its own.
void RunMeasured(const std::string& commandLine, ProcessCost* cost) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + commandLine + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "encode_bench: '%s' failed\n", commandLine.c_str());
    std::exit(1);
  }
  cost->seconds = std::min(cost->seconds, took.count());
  cost->peakKiB = std::max(cost->peakKiB, usage.ru_maxrss);
}

// Instructions that valgrind counts for a command line; 0 when valgrind is missing.
double Instructions(const std::string& commandLine) {
  const CommandResult run = RunCommand(
      "valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null " + commandLine);
  const size_t at = run.errors.find("I   refs:");
  if (run.exitCode != 0 || at == std::string::npos) return 0;
  std::string digits;
  for (size_t i = at + 9; i < run.errors.size() && run.errors[i] != '\n'; ++i)
    if (run.errors[i] >= '0' && run.errors[i] <= '9') digits += run.errors[i];
  return std::strtod(digits.c_str(), nullptr);
}

void WriteSpeech(const std::string& path, int minutes) {
  WriteWav16(path, kRate, 1, SpeechLikeSignal(kRate, 1, kRate * 60 * minutes, 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--variant") return RunVariant(argv[2], argv[3], argv[4]);
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  if (minutes < 1 || !HaveProgram("speexenc")) {
    std::fprintf(stderr, "usage: encode_bench [MINUTES]  (needs speexenc)\n");
    return 2;
  }
  // One CPU for this process and the programs it runs: no migrations between timings.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  TempDir dir;
  const std::string shortWav = dir.File("1min.wav"), longWav = dir.File("long.wav");
  // Written by a child, so that this process stays small for the peak-memory measurements.
  if (const pid_t writer = fork(); writer == 0) {
    WriteSpeech(shortWav, 1);
    WriteSpeech(longWav, minutes);
    _exit(0);
  } else {
    int status = 0;
    waitpid(writer, &status, 0);
  }

  const std::string driver = DriverCommand() + "encode ";
  const std::string speexenc = "speexenc --quality 8 --comp 3 ";
  const std::string out = " " + ShellQuote(dir.File("out.spx"));
  ProcessCost driverShort, speexencShort, driverLong, speexencLong;
  for (int run = 0; run < kRuns; ++run) {
    RunMeasured(driver + ShellQuote(shortWav) + out, &driverShort);
    RunMeasured(speexenc + ShellQuote(shortWav) + out, &speexencShort);
    RunMeasured(driver + ShellQuote(longWav) + out, &driverLong);
    RunMeasured(speexenc + ShellQuote(longWav) + out, &speexencLong);
  }

  const Bytes host = HostSamples(ReadWav(longWav), 16);
  double module = 1e30, plain = 1e30;
  // Interleaved, each going first in turn.
  const auto time = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int run = 0; run < kRuns; ++run) {
    const auto timeModule = [&] { module = std::min(module, time([&] { ThroughModule(dir.File("module.spx"), host); })); };
    const auto timePlain = [&] { plain = std::min(plain, time([&] { PlainLoop(dir.File("plain.spx"), host); })); };
    if (run % 2 == 0) timeModule(), timePlain();
    else timePlain(), timeModule();
  }

  const double audio = 60.0 * minutes;
  std::printf("saving %d min of %d Hz mono 16-bit speech-like audio (wideband, quality 8, "
              "complexity 3); wall time, best of %d\n", minutes, kRate, kRuns);
  const auto line = [&](const char* what, double seconds) {
    std::printf("  %-30s %7.3f s  %6.1fx real time\n", what, seconds, audio / seconds);
  };
  line("module (from memory)", module);
  line("plain libspeex loop (memory)", plain);
  line("driver encode (WAV file)", driverLong.seconds);
  line("speexenc (WAV file)", speexencLong.seconds);
  std::printf("  module / plain loop   %.4f   (target <= 1.02)\n", module / plain);
  std::printf("  driver / speexenc     %.4f   (target <= 1.00)\n", driverLong.seconds / speexencLong.seconds);

  std::printf("peak memory (max RSS)     1 min  %2d min\n", minutes);
  std::printf("  driver + module      %6ld K %6ld K\n", driverShort.peakKiB, driverLong.peakKiB);
  std::printf("  speexenc             %6ld K %6ld K\n", speexencShort.peakKiB, speexencLong.peakKiB);

  char selfPath[4096] = {};
  if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0 || !HaveProgram("valgrind")) {
    std::printf("instructions: no valgrind\n");
    return 0;
  }
  const std::string variant = ShellQuote(selfPath) + " --variant ";
  const double loading = Instructions(variant + "none " + ShellQuote(shortWav) + out);
  const double moduleIr = Instructions(variant + "module " + ShellQuote(shortWav) + out) - loading;
  const double plainIr = Instructions(variant + "plain " + ShellQuote(shortWav) + out) - loading;
  const double driverIr = Instructions(driver + ShellQuote(shortWav) + out);
  const double speexencIr = Instructions(speexenc + ShellQuote(shortWav) + out);
  std::printf("instructions for 1 min (valgrind), loading the samples subtracted\n");
  std::printf("  module %.4g  plain loop %.4g  driver %.4g  speexenc %.4g\n", moduleIr, plainIr,
              driverIr, speexencIr);
  std::printf("  module / plain loop   %.4f   (target <= 1.02)\n", moduleIr / plainIr);
  std::printf("  driver / speexenc     %.4f   (target <= 1.00)\n", driverIr / speexencIr);
  return 0;
}
