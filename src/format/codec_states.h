// Owners of libogg's and libspeex's states: each state is released by its owner's destructor,
// so that no path out of a session, a scan or a probe can forget one. A state whose set-up
// cannot allocate throws std::bad_alloc, as the C++ heap does.
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_bits.h>

namespace speexflt {

// An Ogg sync state: ogg_sync_init allocates nothing, so construction cannot fail.
class OggSyncState {
 public:
  OggSyncState() noexcept { ogg_sync_init(&state_); }
  ~OggSyncState() { ogg_sync_clear(&state_); }
  OggSyncState(const OggSyncState&) = delete;
  OggSyncState& operator=(const OggSyncState&) = delete;

  ogg_sync_state* get() { return &state_; }
  // Releases the buffers and starts afresh.
  void Reset() {
    ogg_sync_clear(&state_);
    ogg_sync_init(&state_);
  }
  // Releases the buffers; the state stays cleared (and may be reset again).
  void Clear() { ogg_sync_clear(&state_); }

 private:
  ogg_sync_state state_;
};

// An Ogg logical-stream state, started on a serial number when a stream is met. Cleared (and
// so holding nothing) until then and after Clear; ogg_stream_clear is harmless on a cleared
// state.
class OggStreamState {
 public:
  OggStreamState() noexcept { std::memset(&state_, 0, sizeof state_); }
  ~OggStreamState() { ogg_stream_clear(&state_); }
  OggStreamState(const OggStreamState&) = delete;
  OggStreamState& operator=(const OggStreamState&) = delete;

  // Releases any stream it held and starts one on the serial. Throws std::bad_alloc when memory
  // runs out; the state is then cleared.
  void Start(int serial) {
    ogg_stream_clear(&state_);
    if (ogg_stream_init(&state_, serial) != 0) throw std::bad_alloc();
  }
  void Clear() { ogg_stream_clear(&state_); }
  ogg_stream_state* get() { return &state_; }

 private:
  ogg_stream_state state_;
};

// A libspeex bit packer. Init allocates its storage.
class SpeexBitsState {
 public:
  SpeexBitsState() noexcept { std::memset(&bits_, 0, sizeof bits_); }
  ~SpeexBitsState() { Destroy(); }
  SpeexBitsState(const SpeexBitsState&) = delete;
  SpeexBitsState& operator=(const SpeexBitsState&) = delete;

  void Init() {
    Destroy();
    speex_bits_init(&bits_);
    if (bits_.chars == nullptr) throw std::bad_alloc();
    initialised_ = true;
  }
  SpeexBits* get() { return &bits_; }

 private:
  void Destroy() {
    if (initialised_) speex_bits_destroy(&bits_);
    initialised_ = false;
  }
  SpeexBits bits_;
  bool initialised_ = false;
};

// libspeex encoder and decoder states, destroyed with their owners. Their set-ups give none when
// memory runs out, having freed what they made (the codec builds' patch set sees to it for the
// wideband and ultra-wideband ones).
struct SpeexEncoderDestroyer {
  void operator()(void* state) const { speex_encoder_destroy(state); }
};
struct SpeexDecoderDestroyer {
  void operator()(void* state) const { speex_decoder_destroy(state); }
};
using SpeexEncoder = std::unique_ptr<void, SpeexEncoderDestroyer>;
using SpeexDecoder = std::unique_ptr<void, SpeexDecoderDestroyer>;

}  // namespace speexflt
