#include "sound_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "command.h"
#include "page_check.h"
#include "sound_formats.h"
#include "sound_output.h"
#include "text_encoding.h"

namespace {

// The host sample width that a file's samples are handed over in.
int HostWidth(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    default:
      return 32;  // 32-bit PCM, float, double and the rest: as floats
  }
}

// A pipe's WAV or AIFF header declares its length in 32 bits, so a writer that streams (sox, a
// recorder) puts a stand-in there for a length it does not know: sox 0x7ffff000 in WAV and
// 0x7f000000 in AIFF, others 0xffffffff. Past that many bytes the samples go on.
constexpr int64_t kStandInLength = 0x7f000000;

// The bytes of a sample in the subtypes whose samples follow one another alone, so that the rest
// of a pipe can be read as raw samples; 0 for the others.
int RawSampleBytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Whether bytes begin a RIFF or IFF chunk (an id of four printable characters), which a file's
// samples may be followed by ("LIST", "cue ", "id3 ") and which are no samples.
bool BeginsChunk(const unsigned char* bytes, size_t count) {
  if (count < 4 || bytes[0] == ' ') return false;
  return std::all_of(bytes, bytes + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

long ReadStandardInput(unsigned char* buffer, size_t count) {
#ifdef _WIN32
  return _read(_fileno(stdin), buffer, static_cast<unsigned>(count));
#else
  return static_cast<long>(read(fileno(stdin), buffer, count));
#endif
}

}  // namespace

// The rest of a pipe, for libsndfile's virtual I/O: the bytes already taken from it to look at,
// then what standard input gives. libsndfile takes it for a file of no known end.
struct SoundInput::PipeRest {
  std::vector<unsigned char> taken;
  size_t given = 0;     // of `taken`
  sf_count_t read = 0;  // bytes given in all

  static sf_count_t Length(void*) { return SF_COUNT_MAX / 2; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    // Raw samples start where they are; libsndfile only seeks to where it is.
    const auto* rest = static_cast<PipeRest*>(self);
    return (whence == SEEK_SET && offset == rest->read) || (whence == SEEK_CUR && offset == 0) ? rest->read : -1;
  }
  static sf_count_t Read(void* buffer, sf_count_t count, void* self) {
    auto* rest = static_cast<PipeRest*>(self);
    auto* out = static_cast<unsigned char*>(buffer);
    sf_count_t done = 0;
    while (done < count && rest->given < rest->taken.size()) out[done++] = rest->taken[rest->given++];
    while (done < count) {
      const long got = ReadStandardInput(out + done, static_cast<size_t>(std::min<sf_count_t>(count - done, 1 << 20)));
      if (got <= 0) break;
      done += got;
    }
    rest->read += done;
    return done;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return static_cast<PipeRest*>(self)->read; }
};

SoundInput::SoundInput() = default;
SoundInput::~SoundInput() = default;

int SoundInput::Open(const FilterModule& module, const std::string& in, const RawInputFormat& raw) {
  const bool fromStdin = IsStandardStream(in);
  name_ = fromStdin ? "standard input" : in;
  fromPipe_ = fromStdin && !IsSeekable(stdin);
  if (fromStdin) UseBinaryMode(stdin);
  if (raw.rate > 0) return OpenRaw(in, raw);
  // The module opens files by name only; it says itself whether a file is its own.
  if (!fromStdin) {
    auto* probe = module.Find<decltype(FilterUnderstandsFormat)>("FilterUnderstandsFormat");
    std::string why;
    const std::string moduleName = ModuleFileName(in, &why);
    if (probe != nullptr && !moduleName.empty() && probe(moduleName.c_str()) != 0) return OpenSpeex(module, in);
  }
  return OpenSoundFile(in);
}

int SoundInput::OpenSpeex(const FilterModule& module, const std::string& in) {
  speex_ = std::make_unique<InputFile>(module);
  read_ = REQUIRE_ENTRY(module, ReadFilterInput);
  auto* fileSize = REQUIRE_ENTRY(module, FilterGetFileSize);
  int exitCode = kExitOk;
  if (read_ == nullptr || fileSize == nullptr) return kExitRefused;
  if (!speex_->Open(in, &exitCode)) return exitCode;
  rate_ = speex_->rate;
  channels_ = speex_->channels;
  width_ = 32;  // the module's own floats, which are host floats already
  const int64_t bytes = ExpectedDecodeBytes(fileSize(speex_->handle()),
                                            GranuleSamples(CheckOggPages(in)) * channels_ * int64_t{4});
  expectedFrames_ = bytes / (int64_t{4} * std::max(channels_, 1));
  return kExitOk;
}

int SoundInput::OpenRaw(const std::string& in, const RawInputFormat& raw) {
  info_.samplerate = raw.rate;
  info_.channels = raw.channels;
  info_.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE |
                 (raw.bits == 16 ? SF_FORMAT_PCM_16 : raw.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
  // What decode writes as .raw is the module's own floats, on its scale.
  if (raw.bits == 32 && Lowercase(ExtensionOf(in)) == "raw") floatScale_ = 1.0f;
  if (!IsStandardStream(in)) {
    // A file with a header of its own says its format itself, and its header is no samples.
    SF_INFO own{};
    if (const SoundFile headed = ::OpenSoundFile(in, SFM_READ, &own); headed != nullptr) {
      const std::string type = ShortFormatName(own.format & SF_FORMAT_TYPEMASK, "sound");
      return Fail(kExitRefused, "cannot read " + in + " as raw samples: it is a " + type +
                                    " file, which says its own rate and channels; leave out --rate, --channels "
                                    "and --bits");
    }
    file_ = ::OpenSoundFile(in, SFM_READ, &info_);
  } else {
    file_.reset(sf_open_fd(fileno(stdin), SFM_READ, &info_, SF_FALSE));
  }
  if (file_ == nullptr) {
    const std::string why = IsStandardStream(in) ? "" : WhyUnreadable(in);
    return Fail(kExitRefused, "cannot read " + name_ + ": " + (why.empty() ? sf_strerror(nullptr) : why));
  }
  TakeFileFormat();
  return kExitOk;
}

int SoundInput::OpenSoundFile(const std::string& in) {
  const bool fromStdin = IsStandardStream(in);
  const std::string seekHint = ": name the file, or redirect standard input from it (< FILE)";
  const std::string rawHint = "; for raw samples, give their rate, channels and width (--rate R --channels C --bits B)";
  if (fromStdin)
    file_.reset(sf_open_fd(fileno(stdin), SFM_READ, &info_, SF_FALSE));
  else
    file_ = ::OpenSoundFile(in, SFM_READ, &info_);
  if (file_ == nullptr) {
    const std::string why = fromStdin ? "" : WhyUnreadable(in);
    if (!why.empty()) return Fail(kExitRefused, "cannot read " + name_ + ": " + why);
    const std::string cause = std::string(" (") + sf_strerror(nullptr) + ")";
    if (!fromStdin) {
      // An Ogg file whose Speex stream comes after another: how to make one that the module opens.
      const std::vector<std::string> streams = CheckOggPages(in).firstStreams;
      if (std::find(streams.begin(), streams.end(), "Speex") != streams.end())
        return Fail(kExitRefused, "cannot read " + in + ": " + WhyOggFileIsRefused(in, streams));
    }
    const std::string named = NamedFormatList().empty() ? "" : ", and " + NamedFormatList() + " only by the file's name";
    // The module reads Ogg Speex, but only by the file's name.
    const std::string speex = fromStdin ? ", nor Ogg Speex, which is read only by the file's name" : "";
    if (fromPipe_)
      return Fail(kExitRefused, "cannot read standard input: not a sound file that libsndfile reads from a pipe" +
                                    cause + speex + rawHint + "; " + SeekingFormatList() + " need a seekable input" +
                                    named + seekHint);
    return Fail(kExitRefused, "cannot read " + name_ + ": not a sound file that this build's libsndfile reads" +
                                  cause + speex + "; it reads " + ReadableFormatList() + (fromStdin ? named : ""));
  }
  const int type = info_.format & SF_FORMAT_TYPEMASK;
  if (fromPipe_ && NeedsSeekableInput(type))
    return Fail(kExitRefused, "cannot read standard input: libsndfile reads " + ShortFormatName(type, "this format") +
                                  " only from a seekable input, not from a pipe" + seekHint);
  TakeFileFormat();
  return kExitOk;
}

void SoundInput::TakeFileFormat() {
  rate_ = info_.samplerate;
  channels_ = info_.channels;
  width_ = HostWidth(info_.format);
  // A pipe's header may not know its length (a writer that streams cannot go back to fill it in).
  expectedFrames_ = fromPipe_ ? 0 : info_.frames;
}

int64_t SoundInput::Append(int64_t frames, std::vector<unsigned char>* bytes) {
  const size_t at = bytes->size();
  bytes->resize(at + static_cast<size_t>(frames * sampleFrameBytes()));
  unsigned char* out = bytes->data() + at;
  int64_t got = 0;
  if (speex_ != nullptr) {
    const DWORD delivered = read_(speex_->handle(), out, static_cast<LONG>(frames * sampleFrameBytes()));
    got = delivered / sampleFrameBytes();  // the module delivers whole sample frames
  } else {
    // libsndfile reads all the frames asked for and drops those past the length it knows: from
    // a pipe, whose rest may still be read, no more is asked for than that.
    const int64_t left = rest_ == nullptr && fromPipe_ ? info_.frames - framesRead_ : frames;
    got = left > 0 ? ReadFrames(std::min(frames, left), out) : 0;
    if (got == 0 && ReadOn()) got = ReadFrames(frames, out);
  }
  framesRead_ += got;
  bytes->resize(at + static_cast<size_t>(got * sampleFrameBytes()));
  return got;
}

sf_count_t SoundInput::ReadFrames(sf_count_t frames, unsigned char* out) {
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  sf_count_t got = 0;
  if (width_ == 8 || width_ == 16) {
    // libsndfile gives 8-bit samples as (byte - 128) x 256, exactly.
    shorts_.resize(count);
    got = sf_readf_short(file_.get(), shorts_.data(), frames);
    for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
      const auto value = static_cast<uint16_t>(shorts_[i]);
      if (width_ == 8) {
        *out++ = static_cast<unsigned char>((value >> 8) ^ 0x80);
      } else {
        *out++ = static_cast<unsigned char>(value);
        *out++ = static_cast<unsigned char>(value >> 8);
      }
    }
  } else if (width_ == 24) {
    // ... and 24-bit samples as the integer x 256.
    ints_.resize(count);
    got = sf_readf_int(file_.get(), ints_.data(), frames);
    for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
      const auto value = static_cast<uint32_t>(ints_[i]);
      *out++ = static_cast<unsigned char>(value >> 8);
      *out++ = static_cast<unsigned char>(value >> 16);
      *out++ = static_cast<unsigned char>(value >> 24);
    }
  } else {
    floats_.resize(count);
    got = sf_readf_float(file_.get(), floats_.data(), frames);
    for (size_t i = 0; i < static_cast<size_t>(got) * channels_; ++i) {
      const float scaled = floats_[i] * floatScale_;  // a power of two: exact
      std::memcpy(out, &scaled, 4);  // host floats are little-endian, as on every target
      out += 4;
    }
  }
  return got;
}

// A pipe whose WAV or AIFF header gave a stand-in length that its samples went past: libsndfile
// stops there, so the rest is read as raw samples of the same format. A chunk that follows the
// samples, as a whole file's may, is no samples and is left unread. false when nothing more is
// to be read; a rest that cannot be read is left in unreadRest().
bool SoundInput::ReadOn() {
  if (!fromPipe_ || readOnTried_ || file_ == nullptr) return false;
  readOnTried_ = true;
  const int type = info_.format & SF_FORMAT_TYPEMASK;
  if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_AIFF) return false;
  const int sampleBytes = RawSampleBytes(info_.format);
  const int64_t declared = info_.frames * channels_ * std::max(sampleBytes, 1);
  if (framesRead_ < info_.frames || declared < kStandInLength) return false;
  auto rest = std::make_unique<PipeRest>();
  rest->taken.resize(8);
  size_t taken = 0;
  for (long got; taken < rest->taken.size() && (got = ReadStandardInput(&rest->taken[taken], rest->taken.size() - taken)) > 0;)
    taken += static_cast<size_t>(got);
  rest->taken.resize(taken);
  if (taken == 0 || BeginsChunk(rest->taken.data(), taken)) return false;
  if (sampleBytes == 0) {
    unreadRest_ = "its header declared " + std::to_string(declared) +
                  " bytes of samples, a stand-in for a length its writer did not know, and more follow in a "
                  "format that the driver cannot read on in";
    return false;
  }
  // The container's byte order: WAV's is little-endian, AIFF's big-endian but where it says otherwise.
  const int order = type == SF_FORMAT_AIFF && (info_.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_LITTLE
                        ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
  SF_INFO rawInfo{};
  rawInfo.samplerate = info_.samplerate;
  rawInfo.channels = info_.channels;
  rawInfo.format = SF_FORMAT_RAW | order | (info_.format & SF_FORMAT_SUBMASK);
  SF_VIRTUAL_IO io = {PipeRest::Length, PipeRest::Seek, PipeRest::Read, PipeRest::Write, PipeRest::Tell};
  SoundFile continued(sf_open_virtual(&io, SFM_READ, &rawInfo, rest.get()));
  if (continued == nullptr) {
    unreadRest_ = std::string("the samples past its header's length cannot be read: ") + sf_strerror(nullptr);
    return false;
  }
  file_ = std::move(continued);
  rest_ = std::move(rest);
  return true;
}

void SoundInput::Close() {
  file_.reset();
  speex_.reset();
}
