// memory_faults_host: the real DLL, loaded and called as the editor does, when memory runs out.
//
//   memory_faults_host.exe sweep MODULE.flt FOLDER
//   memory_faults_host.exe exhaust MODULE.flt FOLDER
//
// sweep: the allocation-failure sweep over the DLL. The module's heap and global memory imports
// are taken over (tests/fault/failing_allocator.h), and each case runs once for every allocation
// it makes, that allocation failing: the probe, a save in each mode (the last with stereo, VBR,
// VAD and DTX), and opening and reading a file of one chain of each mode. Every run must end
// with the module's 0 results or a complete job, never a crash, with every block freed and no
// file left open; the run in which nothing failed must give the whole result. Leaves each mode's
// clean save, MODE.spx, and the last run of its sweep, MODE-swept.spx, in FOLDER.
//
// exhaust: the host's address space filled, as a host meets memory running out. With a save and
// an open file under way, the address space is taken and the C runtime's heap emptied; then, with
// a little memory given back each time (none at first), the module is asked to open a save, to
// open a file and to probe one, and the live sessions go on; then four threads do the same at
// once, and the live sessions end. Every call must return (a 0 result or a working session), and
// the module must have been refused memory; then everything is given back, and a save and its
// reopening must work as before. Leaves before.spx and after.spx, the saves made before and
// after, in FOLDER.
//
// Prints one line per case, "ok CASE: ..." or "FAIL CASE: PROBLEM", and exits 0 when every case
// passes. A module that ends the process instead leaves its exit code (3: the C runtime's
// abort; 5: a crash under the tests' Wine prefix) after the lines of the cases before.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "host/options_word.h"
#include "loaded_module.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr LONG kChunk = 16000;

struct SaveCase {
  const char* name;
  LONG rate;
  int bits;
  int channels;
  DWORD options;
};
const SaveCase kSaves[] = {
    {"narrowband", 8000, 8, 1, speexflt::kDefaultOptionsWord},
    {"wideband", 16000, 16, 1, speexflt::kDefaultOptionsWord},
    {"ultra-wideband", 32000, 24, 2, speexflt::PackOptions({8, 3, true, true, true})},
};

// 1.5 s and a part of a frame: several pages, and a last frame that the close fills.
int SampleFrames(const SaveCase& save) { return static_cast<int>(save.rate) * 3 / 2 + 17; }

// A few harmonics, each channel its own, as the save's little-endian samples (8-bit unsigned).
Bytes HostSamples(const SaveCase& save) {
  Bytes bytes;
  const int width = save.bits / 8;
  for (int i = 0; i < SampleFrames(save); ++i) {
    for (int channel = 0; channel < save.channels; ++channel) {
      const double phase = 2 * 3.14159265358979323846 * i / save.rate;
      const double value = 9000 * std::sin((220 + 110 * channel) * phase) + 4000 * std::sin(660 * phase) +
                           2000 * std::sin(1870 * phase);
      const long sample = std::lround(value * (1 << (save.bits - 16 > 0 ? save.bits - 16 : 0)));
      if (width == 1) {
        bytes.push_back(static_cast<unsigned char>((sample >> 8) + 128));
        continue;
      }
      for (int b = 0; b < width; ++b) bytes.push_back(static_cast<unsigned char>(sample >> (8 * b) & 0xFF));
    }
  }
  return bytes;
}

Bytes FileBytes(const std::string& path) {
  Bytes bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    unsigned char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
  }
  return bytes;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Whole Ogg pages from the first byte to the last, the last one ending the stream at the granule.
bool WholeStream(const Bytes& file, int64_t lastGranule) {
  size_t at = 0;
  bool ended = false;
  int64_t granule = -1;
  while (at < file.size()) {
    if (file.size() - at < 27 || std::memcmp(&file[at], "OggS", 4) != 0) return false;
    const size_t segments = file[at + 26];
    if (file.size() - at < 27 + segments) return false;
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments; ++s) length += file[at + 27 + s];
    if (file.size() - at < length) return false;
    ended = (file[at + 5] & 4) != 0;
    std::memcpy(&granule, &file[at + 6], sizeof granule);
    at += length;
  }
  return ended && granule == lastGranule;
}

// No handle of the module is left on the file: it opens with no sharing at all (or is not there).
bool Unheld(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  CloseHandle(file);
  return true;
}

class Host {
 public:
  Host(const ModuleEntries& module, const std::string& folder) : m(module), folder_(folder) {}
  const ModuleEntries& m;
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A save of all the samples; false when a call failed. The host stops writing after a failed
  // call, then closes, as an editor does.
  bool Save(const SaveCase& save, const std::string& path, const Bytes& samples) const {
    LONG chunk = 0;
    HGLOBAL output = m.openOutput(path.c_str(), save.rate, static_cast<DWORD>(save.bits),
                                  static_cast<DWORD>(save.channels), static_cast<LONG>(samples.size()), &chunk,
                                  save.options);
    bool taken = output != nullptr;
    for (size_t at = 0; taken && at < samples.size(); at += kChunk) {
      const LONG count = static_cast<LONG>(std::min<size_t>(kChunk, samples.size() - at));
      taken = m.write(output, samples.data() + at, count) == static_cast<DWORD>(count);
    }
    m.closeOutput(output);
    return taken;
  }

  // Opens the file and reads it to its end into `all` (whose capacity must hold it, so that the
  // host allocates nothing on the way); false when the open was refused.
  bool Read(const std::string& path, Bytes* all) const {
    LONG rate = 0, chunk = 0;
    WORD bits = 0, channels = 0;
    HGLOBAL input = m.openInput(path.c_str(), &rate, &bits, &channels, 0, &chunk);
    all->clear();
    if (input == nullptr) return false;
    char text[256];
    m.optionsString(input, text);
    BYTE block[3000];
    for (;;) {
      const DWORD got = m.read(input, block, sizeof block);
      all->insert(all->end(), block, block + got);
      if (got < sizeof block) break;
    }
    m.closeInput(input);
    return true;
  }

 private:
  std::string folder_;
};

void Report(const std::string& name, const std::vector<std::string>& problems, const std::string& summary) {
  if (problems.empty()) std::printf("ok %s: %s\n", name.c_str(), summary.c_str());
  for (const std::string& problem : problems) std::printf("FAIL %s: %s\n", name.c_str(), problem.c_str());
  std::fflush(stdout);
}

// --- sweep

int Sweep(const Host& host) {
  using failing_allocator::ForEachAllocation;
  using failing_allocator::LiveBlocks;
  int status = 0;
  std::vector<std::string> problems;
  auto expect = [&](bool ok, long skip, const std::string& what) {
    if (!ok && problems.size() < 10) problems.push_back("allocation " + std::to_string(skip) + ": " + what);
  };
  auto finish = [&](const std::string& name, const std::string& summary) {
    Report(name, problems, summary);
    if (!problems.empty()) status = 1;
    problems.clear();
  };

  // The clean saves, and a file of one chain of each mode, read once as a whole.
  std::vector<Bytes> samples;
  Bytes chained;
  for (const SaveCase& save : kSaves) {
    samples.push_back(HostSamples(save));
    const std::string path = host.Path(std::string(save.name) + ".spx");
    if (!host.Save(save, path, samples.back())) problems.push_back(std::string("the clean save of ") + save.name + " failed");
    const Bytes file = FileBytes(path);
    chained.insert(chained.end(), file.begin(), file.end());
  }
  const std::string chainedPath = host.Path("chained.spx");
  if (!WriteBytes(chainedPath, chained)) problems.push_back("cannot write " + chainedPath);
  Bytes whole;
  whole.reserve(1 << 20);
  if (!host.Read(chainedPath, &whole) || whole.empty()) problems.push_back("the file of three chains cannot be read");
  if (!problems.empty()) {
    finish("set-up", "");
    return 1;
  }

  // The first exception the module throws has the unwinder sort the module's frame tables,
  // which it keeps for good: thrown once here, so that no run counts that block as a leak.
  failing_allocator::FailAfter(0);
  host.m.understandsFormat(chainedPath.c_str());
  failing_allocator::Disarm();

  long liveBefore = 0;
  DWORD answer = 0;
  int runs = ForEachAllocation(
      [&] {
        liveBefore = LiveBlocks();
        answer = host.m.understandsFormat(chainedPath.c_str());
      },
      [&](long skip, bool failed) {
        expect(answer == (failed ? 0u : 1u), skip, "the probe answered " + std::to_string(answer));
        expect(LiveBlocks() == liveBefore, skip, "blocks left: " + std::to_string(LiveBlocks() - liveBefore));
        expect(Unheld(chainedPath), skip, "the file is left open");
      });
  finish("probe", std::to_string(runs) + " runs");

  for (size_t c = 0; c < std::size(kSaves); ++c) {
    const SaveCase& save = kSaves[c];
    const std::string path = host.Path(std::string(save.name) + "-swept.spx");
    bool taken = false;
    int refused = 0;
    runs = ForEachAllocation(
        [&] {
          liveBefore = LiveBlocks();
          taken = host.Save(save, path, samples[c]);
        },
        [&](long skip, bool failed) {
          expect(LiveBlocks() == liveBefore, skip, "blocks left: " + std::to_string(LiveBlocks() - liveBefore));
          expect(Unheld(path), skip, "the saved file is left open");
          refused += !taken;
          if (failed) return;
          expect(taken, skip, "a call failed with no allocation failing");
          expect(WholeStream(FileBytes(path), SampleFrames(save)), skip, "the save is no whole stream");
        });
    finish(std::string("save ") + save.name, std::to_string(runs) + " runs, " + std::to_string(refused) + " failed");
  }

  Bytes got;
  got.reserve(whole.size() + 3000);
  bool opened = false;
  int refused = 0, cut = 0;
  runs = ForEachAllocation(
      [&] {
        liveBefore = LiveBlocks();
        opened = host.Read(chainedPath, &got);
      },
      [&](long skip, bool failed) {
        expect(LiveBlocks() == liveBefore, skip, "blocks left: " + std::to_string(LiveBlocks() - liveBefore));
        expect(Unheld(chainedPath), skip, "the file is left open");
        expect(got.size() <= whole.size() && std::equal(got.begin(), got.end(), whole.begin()), skip,
               "what was delivered is not the beginning of the audio");
        refused += !opened;
        cut += opened && got.size() < whole.size();
        if (!failed) expect(opened && got == whole, skip, "the file was not read whole with no allocation failing");
      });
  finish("open and read", std::to_string(runs) + " runs, " + std::to_string(refused) + " refused, " +
                              std::to_string(cut) + " cut short");
  return status;
}

// --- exhaust

// Memory taken from the system: all the address space there is (reserved), then every block the C
// runtime's heap still gives, down to single bytes. (The process heap, where global memory comes
// from, keeps what it had free: so the module gets its session blocks, and meets the end of
// memory in what it allocates after.) Its own list lives in address space taken before, so that
// keeping count needs none of what it takes.
class MemoryHog {
 public:
  MemoryHog()
      : regions_(static_cast<Region*>(VirtualAlloc(nullptr, kListBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
        blocks_(static_cast<Block*>(VirtualAlloc(nullptr, kListBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {}
  ~MemoryHog() {
    GiveBackAll();
    VirtualFree(regions_, 0, MEM_RELEASE);
    VirtualFree(blocks_, 0, MEM_RELEASE);
  }
  MemoryHog(const MemoryHog&) = delete;
  MemoryHog& operator=(const MemoryHog&) = delete;

  bool ready() const { return regions_ != nullptr && blocks_ != nullptr; }

  void TakeAll() {
    for (SIZE_T size = SIZE_T{1} << 30; size >= 4096; size /= 2) {
      while (regionCount_ < kMaxEntries) {
        // Reserved, not committed: the heaps cannot grow into it, and the system charges nothing.
        void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (region == nullptr) break;
        regions_[regionCount_++] = {region, size};
      }
    }
    EmptyHeap();
  }
  // Takes every block the heap gives again.
  void EmptyHeap() {
    for (size_t size = 1 << 16; size >= 1; size /= 2) {
      while (blockCount_ < kMaxEntries) {
        void* block = std::malloc(size);
        if (block == nullptr) break;
        blocks_[blockCount_++] = {block, size};
      }
    }
  }
  // Gives the heap back up to `bytes` in the largest blocks that fit.
  void GiveBack(size_t bytes) {
    size_t kept = 0;
    for (size_t i = 0; i < blockCount_; ++i) {
      if (blocks_[i].size > bytes) {
        blocks_[kept++] = blocks_[i];
        continue;
      }
      std::free(blocks_[i].address);
      bytes -= blocks_[i].size;
    }
    blockCount_ = kept;
  }
  void GiveBackAll() {
    GiveBack(SIZE_MAX);
    for (size_t i = 0; i < regionCount_; ++i) VirtualFree(regions_[i].address, 0, MEM_RELEASE);
    regionCount_ = 0;
  }
  size_t addressSpace() const {
    size_t bytes = 0;
    for (size_t i = 0; i < regionCount_; ++i) bytes += regions_[i].size;
    return bytes;
  }

 private:
  struct Region {
    void* address;
    size_t size;
  };
  struct Block {
    void* address;
    size_t size;
  };
  static constexpr SIZE_T kListBytes = 16 << 20;
  static constexpr size_t kMaxEntries = kListBytes / sizeof(Block);
  Region* regions_;
  size_t regionCount_ = 0;
  Block* blocks_;
  size_t blockCount_ = 0;
};

// One of several threads that open, save and probe at once while memory is taken, so that their
// exceptions are in flight side by side. It waits for the start, allocates nothing itself, and
// says when it is done; it ends only once memory is back (a thread that ends under Wine needs
// address space).
struct Worker {
  const Host* host;
  const SaveCase* save;
  const Bytes* samples;
  std::string output;  // its own save's file
  std::string input;   // the file it opens and probes
  HANDLE start;
  HANDLE done;
  HANDLE end;
  int refused = 0;  // opens refused, out of kWorkerRounds of each
};
constexpr int kWorkerRounds = 40;

DWORD WINAPI RunWorker(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  const ModuleEntries& m = worker.host->m;
  WaitForSingleObject(worker.start, INFINITE);
  for (int round = 0; round < kWorkerRounds; ++round) {
    LONG chunk = 0, rate = 0;
    WORD bits = 0, channels = 0;
    HGLOBAL saved = m.openOutput(worker.output.c_str(), worker.save->rate, 16, 1, 0, &chunk, worker.save->options);
    worker.refused += saved == nullptr;
    m.write(saved, worker.samples->data(), kChunk);
    m.closeOutput(saved);
    HGLOBAL opened = m.openInput(worker.input.c_str(), &rate, &bits, &channels, 0, &chunk);
    worker.refused += opened == nullptr;
    BYTE block[640];
    m.read(opened, block, sizeof block);
    m.closeInput(opened);
    m.understandsFormat(worker.input.c_str());
  }
  SetEvent(worker.done);
  WaitForSingleObject(worker.end, INFINITE);
  return 0;
}

int Exhaust(const Host& host) {
  const SaveCase& save = kSaves[1];  // wideband mono
  const Bytes samples = HostSamples(save);
  const std::string before = host.Path("before.spx");
  const std::string during = host.Path("during.spx");
  const std::string exhausted = host.Path("exhausted.spx");
  const std::string after = host.Path("after.spx");
  Bytes whole;
  whole.reserve(1 << 20);
  if (!host.Save(save, before, samples) || !host.Read(before, &whole) || whole.empty()) {
    Report("set-up", {"the save before, or its reopening, failed"}, "");
    return 1;
  }

  // The live sessions: a save a third written, a file partly read.
  LONG chunk = 0, rate = 0;
  WORD bits = 0, channels = 0;
  HGLOBAL output = host.m.openOutput(during.c_str(), save.rate, 16, 1, 0, &chunk, save.options);
  HGLOBAL input = host.m.openInput(before.c_str(), &rate, &bits, &channels, 0, &chunk);
  Bytes delivered(whole.size() + kChunk);
  size_t deliveredBytes = host.m.read(input, delivered.data(), kChunk);
  size_t written = samples.size() / 3;
  if (output == nullptr || input == nullptr || deliveredBytes == 0 ||
      host.m.write(output, samples.data(), static_cast<LONG>(written)) != written) {
    Report("set-up", {"the live sessions could not be opened and begun"}, "");
    return 1;
  }

  // Nothing below may allocate on the host's side while memory is taken: the answers go into a
  // table made beforehand, and are printed once memory is back.
  struct Step {
    size_t headroom;
    long refused = 0;  // allocations of the module that the system could not make
    bool outputOpened = false, inputOpened = false;
    DWORD probe = 0, wrote = 0, read = 0;
  };
  Step steps[] = {{0}, {1 << 10}, {4 << 10}, {16 << 10}, {64 << 10}, {256 << 10}};
  // The threads are made first: a thread needs address space for its stack.
  constexpr int kWorkers = 4;
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Worker workers[kWorkers];
  HANDLE threads[kWorkers];
  HANDLE done[kWorkers];
  for (int i = 0; i < kWorkers; ++i) {
    done[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    workers[i] = {&host, &save, &samples, host.Path("thread" + std::to_string(i) + ".spx"), before, start, done[i], end};
    threads[i] = CreateThread(nullptr, 0, RunWorker, &workers[i], 0, nullptr);
    if (threads[i] == nullptr) {
      Report("set-up", {"cannot start the threads"}, "");
      return 1;
    }
  }
  MemoryHog hog;
  if (!hog.ready()) {
    Report("set-up", {"no room for the list of memory taken"}, "");
    return 1;
  }
  std::printf("taking the address space\n");
  std::fflush(stdout);
  hog.TakeAll();
  const size_t taken = hog.addressSpace();
  for (Step& step : steps) {
    hog.GiveBack(step.headroom);
    const long refusedBefore = failing_allocator::RefusedAllocations();
    HGLOBAL saved = host.m.openOutput(exhausted.c_str(), save.rate, 16, 1, 0, &chunk, save.options);
    step.outputOpened = saved != nullptr;
    host.m.write(saved, samples.data(), kChunk);
    host.m.closeOutput(saved);
    HGLOBAL opened = host.m.openInput(before.c_str(), &rate, &bits, &channels, 0, &chunk);
    step.inputOpened = opened != nullptr;
    BYTE block[640];
    host.m.read(opened, block, sizeof block);
    host.m.closeInput(opened);
    step.probe = host.m.understandsFormat(before.c_str());
    // The live sessions go on: the save takes a piece or fails, the file delivers a chunk or less.
    const size_t piece = std::min<size_t>(3200, samples.size() - written);
    step.wrote = host.m.write(output, samples.data() + written, static_cast<LONG>(piece));
    written += step.wrote;
    step.read = host.m.read(input, delivered.data() + deliveredBytes, kChunk);
    deliveredBytes += step.read;
    step.refused = failing_allocator::RefusedAllocations() - refusedBefore;
    hog.EmptyHeap();
  }
  // The threads, with a little memory to fight over.
  hog.GiveBack(64 << 10);
  const long refusedBefore = failing_allocator::RefusedAllocations();
  SetEvent(start);
  const bool threadsDone = WaitForMultipleObjects(kWorkers, done, TRUE, 120000) == WAIT_OBJECT_0;
  const long threadsRefused = failing_allocator::RefusedAllocations() - refusedBefore;
  host.m.closeOutput(output);
  host.m.closeInput(input);
  hog.GiveBackAll();
  SetEvent(end);
  WaitForMultipleObjects(kWorkers, threads, TRUE, 120000);

  std::vector<std::string> problems;
  bool ranOut = false;
  for (const Step& step : steps) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu bytes given back: %ld allocations refused; save %s, open %s, probe %lu, wrote %lu, read %lu",
                  step.headroom, step.refused, step.outputOpened ? "opened" : "refused",
                  step.inputOpened ? "opened" : "refused", step.probe, step.wrote, step.read);
    Report("exhausted", {}, line);
    ranOut = ranOut || step.refused > 0;
  }
  int opensRefused = 0;
  for (const Worker& worker : workers) opensRefused += worker.refused;
  for (int i = 0; i < kWorkers; ++i) {
    CloseHandle(threads[i]);
    CloseHandle(done[i]);
  }
  CloseHandle(start);
  CloseHandle(end);
  if (!threadsDone) problems.push_back("the threads did not finish");
  Report("threads", {}, std::to_string(kWorkers) + " at once, " + std::to_string(kWorkerRounds) +
                            " rounds each: " + std::to_string(threadsRefused) + " allocations refused, " +
                            std::to_string(opensRefused) + " of " + std::to_string(kWorkers * kWorkerRounds * 2) +
                            " opens refused");
  std::printf("%zu MB of address space had been taken\n", taken >> 20);
  if (!ranOut || threadsRefused == 0) problems.push_back("the module never met the end of memory: the test took too little");
  if (!std::equal(delivered.begin(), delivered.begin() + static_cast<ptrdiff_t>(deliveredBytes), whole.begin()))
    problems.push_back("the open file delivered what is not the beginning of its audio");

  // Everything back: the module works as before.
  Bytes reopened;
  reopened.reserve(whole.size() + 3000);
  if (!host.Save(save, after, samples)) problems.push_back("the save after failed");
  else if (!host.Read(after, &reopened) || reopened != whole) problems.push_back("the save after does not reopen as the save before");
  Report("after", problems, "the save and its reopening work");
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 4 ? argv[1] : "";
  if (command != "sweep" && command != "exhaust") {
    std::fprintf(stderr, "usage: memory_faults_host sweep|exhaust MODULE.flt FOLDER\n");
    return 2;
  }
  HMODULE module = nullptr;
  ModuleEntries entries{};
  if (!loaded_module::Load(argv[2], &module, &entries)) return 1;
  // Exhausting memory fails nothing on purpose: the allocator only counts what the system refuses.
  if (!failing_allocator::TakeOverImports(module)) return 1;
  const Host host(entries, argv[3]);
  return command == "exhaust" ? Exhaust(host) : Sweep(host);
}
