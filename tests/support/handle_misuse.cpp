/*
 * Puts a module's entry points through calls with wrong handles and arguments while an open file
 * and a save are each part of the way through, and collects what went wrong as sentences. A run
 * first makes a clean save and decodes it as the reference, then starts the two live sessions,
 * runs the named case beside them and finishes both. Their results are compared with the
 * reference, so a misuse that disturbs a session shows even when each bad call was answered with a
 * refusal. An empty list of problems means that the case passed.
 */
#include "handle_misuse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr LONG kRate = 16000;         // wideband
constexpr int kSampleFrames = 24000;  // 1.5 s of mono 16-bit audio: several pages
constexpr LONG kChunk = 16000;        // what both open calls ask for
// Fills buffers that the module must leave alone; a byte with another value shows that it was
// written to.
constexpr unsigned char kMarker = 0xA5;
constexpr size_t kLargeBlock = 256 * 1024;  // larger than either session

// A deterministic tone of a few harmonics, as 16-bit little-endian samples.
Bytes Signal() {
  Bytes bytes;
  for (int i = 0; i < kSampleFrames; ++i) {
    const double phase = 2 * 3.14159265358979323846 * i / kRate;
    const double value = 9000 * std::sin(220 * phase) + 4000 * std::sin(660 * phase) + 2000 * std::sin(1870 * phase);
    // The three amplitudes add up to 15000, so the rounded value fits 16 bits without clipping.
    const auto sample = static_cast<int16_t>(std::lround(value));
    bytes.push_back(static_cast<unsigned char>(sample & 0xFF));
    bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xFF));
  }
  return bytes;
}

bool AllMarker(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != kMarker) return false;
  return true;
}

std::string Hex(const void* value) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", value);
  return text;
}

// A host's global block and what it held before the module was given its handle.
struct HostBlock {
  HGLOBAL handle = nullptr;
  // Only a movable block has a lock count, so this decides whether a lock must be paired with an
  // unlock and whether the count is checked.
  bool movable = false;
  // Stays empty when the block gives no address to read from, and then no bytes are compared.
  Bytes contents;
};

// Holds what one case works with: the entry points, the signal, the reference, the live sessions
// and the problems found. A failed expectation adds a sentence and the run goes on, so one case
// can report several.
class MisuseRun {
 public:
  // The index keeps the live saves of different cases apart, as in save3.spx for case 3, while
  // reference.spx is written anew by each run.
  MisuseRun(const ModuleEntries& module, const std::string& folder, size_t index)
      : m(module), folder_(folder), signal_(Signal()), savePath_(Path("save" + std::to_string(index) + ".spx")) {}

  std::vector<std::string> problems;
  const ModuleEntries& m;

  void Expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  const Bytes& signal() const { return signal_; }

  HGLOBAL OpenInput(const std::string& path) {
    LONG rate = 0, chunk = 0;
    WORD bits = 0, channels = 0;
    return m.openInput(path.c_str(), &rate, &bits, &channels, 0, &chunk);
  }
  // Saves opened here share one format and options word, so the same signal must decode to the
  // same bytes from each; the comparisons with the reference rest on that.
  HGLOBAL OpenOutput(const std::string& path) {
    LONG chunk = 0;
    return m.openOutput(path.c_str(), kRate, 16, 1, static_cast<LONG>(signal_.size()), &chunk, 0);
  }

  // Reads an open file to its end in chunks; the bytes delivered.
  Bytes ReadToEnd(HGLOBAL input) {
    Bytes all;
    Bytes buffer(kChunk);
    for (;;) {
      const DWORD got = m.read(input, buffer.data(), kChunk);
      all.insert(all.end(), buffer.begin(), buffer.begin() + got);
      // A short read is the end. When the audio stops exactly at a chunk's edge, one more call
      // delivers 0 bytes and ends the loop.
      if (got < static_cast<DWORD>(kChunk)) return all;
    }
  }
  // Writes signal bytes [from, to) in chunks; false when a call takes fewer than it was given.
  bool WriteSignal(HGLOBAL output, size_t from, size_t to) {
    for (size_t at = from; at < to; at += kChunk) {
      // The last chunk takes what is left: either half of the 48000-byte signal goes as 16000 and
      // then 8000 bytes.
      const LONG count = static_cast<LONG>(std::min<size_t>(kChunk, to - at));
      if (m.write(output, signal_.data() + at, count) != static_cast<DWORD>(count)) return false;
    }
    return true;
  }
  // What the file decodes to through the module; empty when it cannot be opened.
  Bytes Decode(const std::string& path) {
    HGLOBAL input = OpenInput(path);
    if (input == nullptr) return {};
    Bytes all = ReadToEnd(input);
    m.closeInput(input);
    return all;
  }

  // A clean save of the signal, and what it decodes to: what every session here must give.
  bool MakeReference() {
    HGLOBAL output = OpenOutput(ReferencePath());
    const bool written = output != nullptr && WriteSignal(output, 0, signal_.size());
    // The save has to be closed before it is decoded, as closing is what completes the stream.
    m.closeOutput(output);
    reference_ = Decode(ReferencePath());
    // An empty reference must stop the run here: later comparisons would otherwise accept sessions
    // that deliver nothing.
    Expect(written && !reference_.empty(), "the clean save could not be made or opened");
    return problems.empty();
  }
  std::string ReferencePath() const { return Path("reference.spx"); }
  const Bytes& reference() const { return reference_; }

  // Opens the file and the save that the misuse happens beside, each part of the way through.
  void StartLiveSessions() {
    input = OpenInput(ReferencePath());
    output = OpenOutput(savePath_);
    Expect(input != nullptr && output != nullptr, "the live sessions could not be opened");
    Bytes first(kChunk);
    // The read fills the vector in place while the arguments are evaluated, so both iterators stay
    // valid and the copy is made from the bytes just delivered. They are kept because the final
    // comparison covers the file from its first byte.
    delivered_.assign(first.begin(), first.begin() + m.read(input, first.data(), kChunk));
    // Leaves the save with 24000 of its 48000 bytes, so that the case meets it with audio already
    // taken in and more to come.
    Expect(WriteSignal(output, 0, signal_.size() / 2), "the save's first half was not taken");
  }
  // Ends both live sessions as a host does: the file must read to the end as it reads alone,
  // the save must take the rest and decode as the clean save does.
  void FinishLiveSessions() {
    const Bytes rest = ReadToEnd(input);
    delivered_.insert(delivered_.end(), rest.begin(), rest.end());
    m.closeInput(input);
    Expect(delivered_ == reference_, "the open file no longer read to its end as it reads alone (" +
                                         std::to_string(delivered_.size()) + " bytes, not " +
                                         std::to_string(reference_.size()) + ")");
    // Goes on exactly where StartLiveSessions stopped. Had a misused call in between added bytes
    // to the save, the decode below would differ from the reference.
    Expect(WriteSignal(output, signal_.size() / 2, signal_.size()), "the save's second half was not taken");
    m.closeOutput(output);
    Expect(Decode(savePath_) == reference_, "the save does not decode as the clean save does");
  }
  // Both stay open while a case runs. A case may hand them to the wrong side's calls, but must not
  // close them through their own, since FinishLiveSessions still uses them.
  HGLOBAL input = nullptr;
  HGLOBAL output = nullptr;

  // Every call of the reading side refuses the handle and writes nothing.
  void RefusedAsInput(HGLOBAL handle, const std::string& what) {
    // The 8 bytes beyond the length passed to the read also show a write past the end of the
    // buffer.
    Bytes buffer(kChunk + 8, kMarker);
    Expect(m.read(handle, buffer.data(), kChunk) == 0, what + ": ReadFilterInput delivered bytes");
    Expect(AllMarker(buffer.data(), buffer.size()), what + ": ReadFilterInput wrote into the buffer");
    Expect(m.fileSize(handle) == 0, what + ": FilterGetFileSize answered");
    Expect(m.options(handle) == 0, what + ": FilterOptions answered");
    char text[160];
    std::memset(text, kMarker, sizeof text);
    Expect(m.optionsString(handle, text) == 0, what + ": FilterOptionsString answered");
    Expect(AllMarker(reinterpret_cast<unsigned char*>(text), sizeof text),
           what + ": FilterOptionsString wrote a text");
    // Comes last, so that the calls above meet the handle before any close. Its own answer is not
    // looked at: a close that wrongly took effect shows afterwards, in the live session that no
    // longer finishes or the host's block that is changed or gone.
    m.closeInput(handle);
  }
  // Every call of the saving side refuses the handle.
  void RefusedAsOutput(HGLOBAL handle, const std::string& what) {
    // 640 bytes are 320 whole samples from a valid buffer, which leaves the handle as the only
    // ground for refusal.
    Expect(m.write(handle, signal_.data(), 640) == 0, what + ": WriteFilterOutput took bytes");
    m.closeOutput(handle);
  }
  void RefusedEverywhere(HGLOBAL handle, const std::string& what) {
    RefusedAsInput(handle, what);
    RefusedAsOutput(handle, what);
  }

  // A global block of the host's, filled with the byte or copied from another block.
  HostBlock MakeBlock(UINT flags, size_t bytes, int fill, HGLOBAL copyOf = nullptr) {
    // A source block takes precedence over the fill, and a negative fill without a source leaves
    // the memory as the system gave it.
    HostBlock block;
    // GMEM_FIXED is 0 and cannot be tested for, so a fixed block is known by the missing movable
    // bit.
    block.movable = (flags & GMEM_MOVEABLE) != 0;
    block.handle = GlobalAlloc(flags, bytes);
    if (block.handle == nullptr) return block;
    // For a fixed block the handle is the address itself and this returns it without counting a
    // lock, which is why the unlock below is for movable blocks only.
    auto* memory = static_cast<unsigned char*>(GlobalLock(block.handle));
    if (memory != nullptr) {
      if (copyOf != nullptr) {
        const void* source = GlobalLock(copyOf);
        // The smaller of the two sizes bounds the copy, so it neither reads past the source nor
        // writes past the new block.
        std::memcpy(memory, source, std::min<size_t>(bytes, GlobalSize(copyOf)));
        GlobalUnlock(copyOf);
      } else if (fill >= 0) {
        std::memset(memory, fill, bytes);
      }
      // Taken after the filling, so it is what the module finds. With nothing filled in, that is
      // zeros under GMEM_ZEROINIT, or whatever the memory's last user left.
      block.contents.assign(memory, memory + bytes);
    }
    if (block.movable) GlobalUnlock(block.handle);
    return block;
  }
  // After the module had the block's handle: not locked, not changed, not freed; then freed.
  void ExpectUntouched(const HostBlock& block, const std::string& what) {
    // Checked before the lock below, which would itself raise the count. This method frees the
    // block, so it must be the last use of it.
    if (block.movable)
      Expect((GlobalFlags(block.handle) & GMEM_LOCKCOUNT) == 0, what + ": the block was left locked");
    const auto* memory = static_cast<const unsigned char*>(GlobalLock(block.handle));
    if (memory != nullptr) {
      Expect(block.contents.empty() || std::memcmp(memory, block.contents.data(), block.contents.size()) == 0,
             what + ": the block's bytes changed");
      if (block.movable) GlobalUnlock(block.handle);
    }
    // GlobalFree returns null when it succeeds, so anything else means that the handle no longer
    // named a block that could be freed.
    Expect(GlobalFree(block.handle) == nullptr, what + ": the block was no longer the host's to free");
  }

 private:
  std::string folder_;
  Bytes signal_;
  std::string savePath_;
  Bytes reference_;
  Bytes delivered_;
};

// A closed session's handle passed to every call after the host has reused it for a block of
// its own that takes the freed memory unwiped: the block still holds what the session left.
void ClosedSessionReusedByHost(MisuseRun& run, HGLOBAL closed, size_t size, const std::string& what) {
  // The fill of -1 keeps the old bytes in place. A module that knew its sessions only by a mark in
  // their memory could take this block for one.
  HostBlock block = run.MakeBlock(GMEM_MOVEABLE, size, -1);
  // Another handle counts as a problem, because the calls below would then no longer try a closed
  // session's handle.
  run.Expect(block.handle == closed, what + ": the system gave the host's block another handle (" +
                                         Hex(block.handle) + ", not " + Hex(closed) + ")");
  run.RefusedEverywhere(block.handle, what);
  run.ExpectUntouched(block, what);
}

// A foreign block's handle at every call.
void ForeignBlock(MisuseRun& run, UINT flags, size_t bytes, int fill, const std::string& what) {
  const HostBlock block = run.MakeBlock(flags, bytes, fill);
  run.Expect(block.handle != nullptr, what + ": the block could not be made");
  // Going on with a null handle would only repeat the null case under a wrong description.
  if (block.handle == nullptr) return;
  run.RefusedEverywhere(block.handle, what);
  run.ExpectUntouched(block, what);
}

// The name is both what is listed and what a case is looked up by, so it must be unique: the first
// match is the one that runs.
struct MisuseCase {
  const char* name;
  std::function<void(MisuseRun&)> run;
};

// Built on the first call and kept for the life of the process, so references to its entries stay
// valid.
const std::vector<MisuseCase>& Cases() {
  static const std::vector<MisuseCase> cases = {
      {"the reading calls with a save's handle",
       [](MisuseRun& run) { run.RefusedAsInput(run.output, "the save's handle"); }},
      {"the saving calls with an open file's handle",
       [](MisuseRun& run) { run.RefusedAsOutput(run.input, "the open file's handle"); }},
      {"an open file closed twice, its handle now a save's",
       [](MisuseRun& run) {
         // Opened and closed only to free a handle for the save that follows. If the save gets a
         // different one, the second close no longer reaches a live session and the case proves
         // nothing, so that is reported.
         HGLOBAL first = run.OpenInput(run.ReferencePath());
         run.m.closeInput(first);
         HGLOBAL save = run.OpenOutput(run.Path("reused-save.spx"));
         run.Expect(save == first, "the system gave the save another handle: nothing reused");
         // The late second close now names a live save of the other kind. It must do nothing, or
         // the writes after it fail.
         run.m.closeInput(first);
         run.Expect(run.WriteSignal(save, 0, run.signal().size()), "the reused save lost its bytes");
         run.m.closeOutput(save);
         run.Expect(run.Decode(run.Path("reused-save.spx")) == run.reference(),
                    "the save on the reused handle does not decode as the clean save does");
       }},
      {"a save closed twice, its handle now an open file's",
       [](MisuseRun& run) {
         // The mirror of the case before: the save is closed, an open file takes over its handle,
         // and the save's second close must leave that file readable from start to end.
         HGLOBAL first = run.OpenOutput(run.Path("closed-save.spx"));
         run.Expect(run.WriteSignal(first, 0, run.signal().size()), "the closed save lost its bytes");
         run.m.closeOutput(first);
         HGLOBAL input = run.OpenInput(run.ReferencePath());
         run.Expect(input == first, "the system gave the open file another handle: nothing reused");
         run.m.closeOutput(first);
         run.Expect(run.ReadToEnd(input) == run.reference(),
                    "the file on the reused handle no longer reads to its end");
         run.m.closeInput(input);
       }},
      {"a closed session's handle and memory reused by a block of the host's",
       [](MisuseRun& run) {
         HGLOBAL input = run.OpenInput(run.ReferencePath());
         // The size has to be asked for while the session is open; after the close the handle no
         // longer answers for it. A block of the same size is the likeliest to get the freed
         // handle and memory back.
         const size_t inputSize = GlobalSize(input);
         run.m.closeInput(input);
         ClosedSessionReusedByHost(run, input, inputSize, "a closed file's block");
         HGLOBAL output = run.OpenOutput(run.Path("empty-save.spx"));
         const size_t outputSize = GlobalSize(output);
         run.m.closeOutput(output);
         ClosedSessionReusedByHost(run, output, outputSize, "a closed save's block");
       }},
      {"the handles of closed sessions",
       [](MisuseRun& run) {
         // Here no new block is made after the close, so the calls get a handle that was once
         // valid and has not been deliberately reused.
         HGLOBAL input = run.OpenInput(run.ReferencePath());
         run.m.closeInput(input);
         run.RefusedEverywhere(input, "a closed file's handle");
         HGLOBAL output = run.OpenOutput(run.Path("empty-save.spx"));
         run.m.closeOutput(output);
         run.RefusedEverywhere(output, "a closed save's handle");
       }},
      {"movable blocks of the host's",
       [](MisuseRun& run) {
         // The large blocks have room for a whole session, so their size alone cannot give them
         // away, and the others go down to 0 bytes, where there are no contents to look at.
         ForeignBlock(run, GMEM_MOVEABLE | GMEM_ZEROINIT, kLargeBlock, -1, "a zeroed block");
         ForeignBlock(run, GMEM_MOVEABLE, kLargeBlock, kMarker, "a block of one byte value");
         ForeignBlock(run, GMEM_MOVEABLE, 16, kMarker, "a small block");
         ForeignBlock(run, GMEM_MOVEABLE, 0, -1, "an empty block");
       }},
      {"copies of the live sessions' blocks in blocks of the host's",
       [](MisuseRun& run) {
         for (HGLOBAL live : {run.input, run.output}) {
           for (UINT flags : {UINT{GMEM_MOVEABLE}, UINT{GMEM_FIXED}}) {
             // The flag works as the condition because GMEM_FIXED is 0.
             const std::string what = std::string("a ") + (flags ? "movable" : "fixed") + " copy of the " +
                                      (live == run.input ? "open file's" : "save's") + " block";
             // The copy has a live session's size and all its bytes, so only the handle tells the
             // two apart. Taking it for the session could release or change what the real one
             // still uses, and FinishLiveSessions would show that.
             const HostBlock copy = run.MakeBlock(flags, GlobalSize(live), -1, live);
             run.RefusedEverywhere(copy.handle, what);
             run.ExpectUntouched(copy, what);
           }
         }
       }},
      {"fixed blocks of the host's",
       [](MisuseRun& run) {
         // A fixed block's handle is a plain address, so unlike a movable one it can be read
         // without a lock and has no lock count to check.
         ForeignBlock(run, GMEM_FIXED, kLargeBlock, kMarker, "a fixed block");
         ForeignBlock(run, GMEM_FIXED | GMEM_ZEROINIT, 16, -1, "a small fixed block");
       }},
      {"values that are no handle",
       [](MisuseRun& run) {
         // Aligned to 16 bytes as a heap block would be, so that its alignment does not set it
         // apart from a real handle.
         alignas(16) static unsigned char memory[1024];
         std::memset(memory, kMarker, sizeof memory);
         run.RefusedEverywhere(memory, "the host's own memory");
         run.Expect(AllMarker(memory, sizeof memory), "the host's own memory changed");
         // Two of the values below lie one byte and one pointer's width past a live handle. Being
         // close to it must not make them pass for it, and the live file has to read on
         // undisturbed.
         auto* input = static_cast<unsigned char*>(run.input);
         for (HGLOBAL value : {reinterpret_cast<HGLOBAL>(1), reinterpret_cast<HGLOBAL>(4),
                               reinterpret_cast<HGLOBAL>(0x10000), reinterpret_cast<HGLOBAL>(0xDEADBEE8u),
                               reinterpret_cast<HGLOBAL>(0xDEADBEEFu), INVALID_HANDLE_VALUE,
                               static_cast<HGLOBAL>(input + 1), static_cast<HGLOBAL>(input + sizeof(void*))})
           run.RefusedEverywhere(value, "the value " + Hex(value));
       }},
      {"null handles, records, fields and buffers",
       [](MisuseRun& run) {
         run.RefusedEverywhere(nullptr, "a null handle");
         run.Expect(run.m.query(nullptr) == 0, "QueryZuzoFilter answered for no record");
         run.Expect(run.m.understandsFormat(nullptr) == 0, "FilterUnderstandsFormat answered for no path");
         // Each field given or not: those given get what they get when all three are.
         for (int given = 0; given < 8; ++given) {
           // All three values lie outside what can be saved: 5999 is one below the lowest rate, 12
           // is not a saved width and 3 is one channel too many. A field that is given must
           // therefore change.
           LONG rate = 5999;
           WORD bits = 12, channels = 3;
           const DWORD result = run.m.suggestSampleType((given & 1) ? &rate : nullptr,
                                                        (given & 2) ? &bits : nullptr,
                                                        (given & 4) ? &channels : nullptr);
           const std::string what = "GetSuggestedSampleType with fields " + std::to_string(given);
           // The bits of the loop's number choose the fields. With 5, rate and channels are given
           // but not bits: the result must be 0, the rate 6000 and the channels 2. With 2, only
           // bits is given: the result must be 12 and bits 16.
           run.Expect(result == ((given & 2) ? 12u : 0u), what + ": result " + std::to_string(result));
           run.Expect(!(given & 1) || rate == 6000, what + ": rate " + std::to_string(rate));
           run.Expect(!(given & 2) || bits == 16, what + ": bits " + std::to_string(bits));
           run.Expect(!(given & 4) || channels == 2, what + ": channels " + std::to_string(channels));
         }
         // Values that no successful open would report, so that any write to them shows in the
         // check after the two failed opens.
         LONG rate = -7, chunk = -7;
         WORD bits = 7, channels = 7;
         run.Expect(run.m.openInput(nullptr, &rate, &bits, &channels, 0, &chunk) == nullptr,
                    "OpenFilterInput opened no path");
         run.Expect(run.m.openOutput(nullptr, kRate, 16, 1, 0, &chunk, 0) == nullptr,
                    "OpenFilterOutput opened no path");
         run.Expect(rate == -7 && bits == 7 && channels == 7 && chunk == -7,
                    "an open of no path wrote its out-parameters");
         // Opens without out-parameters work.
         HGLOBAL input = run.m.openInput(run.ReferencePath().c_str(), nullptr, nullptr, nullptr, 0, nullptr);
         run.Expect(input != nullptr && run.ReadToEnd(input) == run.reference(),
                    "a file opened without out-parameters does not read to its end");
         run.m.closeInput(input);
         HGLOBAL output = run.m.openOutput(run.Path("unreported-chunk.spx").c_str(), kRate, 16, 1, 0, nullptr, 0);
         run.Expect(output != nullptr && run.WriteSignal(output, 0, run.signal().size()),
                    "a save opened without a chunk pointer does not take its bytes");
         run.m.closeOutput(output);
         run.Expect(run.Decode(run.Path("unreported-chunk.spx")) == run.reference(),
                    "a save opened without a chunk pointer does not decode as the clean save does");
         // Null and empty buffers on the live sessions: refused, and the sessions go on unmoved.
         Bytes buffer(64, kMarker);
         // From here the live sessions' own handles are used, so only the buffer or the count can
         // be the reason for a refusal. That these calls neither skip audio nor add any shows
         // later, when FinishLiveSessions compares both sessions with the reference.
         run.Expect(run.m.read(run.input, nullptr, kChunk) == 0, "ReadFilterInput delivered into no buffer");
         run.Expect(run.m.read(run.input, buffer.data(), 0) == 0 && run.m.read(run.input, buffer.data(), -1) == 0,
                    "ReadFilterInput delivered for no room");
         run.Expect(AllMarker(buffer.data(), buffer.size()), "ReadFilterInput wrote for no room");
         run.Expect(run.m.optionsString(run.input, nullptr) == 0, "FilterOptionsString answered for no text");
         run.Expect(run.m.write(run.output, nullptr, 640) == 0, "WriteFilterOutput took bytes from no buffer");
         // The buffer is valid and only the count is wrong; read as an unsigned number, -1 would
         // be a huge length.
         run.Expect(run.m.write(run.output, run.signal().data(), -1) == 0, "WriteFilterOutput took a negative count");
       }},
  };
  return cases;
}

}  // namespace

// The names come in the order of the case list, and each can be handed back to
// RunHandleMisuseCase.
std::vector<std::string> HandleMisuseCases() {
  std::vector<std::string> names;
  for (const MisuseCase& misuse : Cases()) names.push_back(misuse.name);
  return names;
}

std::vector<std::string> RunHandleMisuseCase(const ModuleEntries& module, const std::string& folder,
                                             const std::string& name) {
  for (size_t index = 0; index < Cases().size(); ++index) {
    const MisuseCase& misuse = Cases()[index];
    if (name != misuse.name) continue;
    MisuseRun run(module, folder, index);
    // Without a reference there is nothing to compare the sessions with, so the run ends with that
    // one problem.
    if (!run.MakeReference()) return run.problems;
    run.StartLiveSessions();
    // The case runs only when both live sessions started properly; otherwise its findings could
    // not be put down to the misuse.
    if (run.problems.empty()) {
      misuse.run(run);
      // Runs even after the case has found problems, so the list tells both what a bad call did
      // and whether the live sessions suffered from it.
      run.FinishLiveSessions();
    }
    return run.problems;
  }
  // An unknown name comes back as a problem, since an empty list would read as a pass.
  return {"no case named " + name};
}
