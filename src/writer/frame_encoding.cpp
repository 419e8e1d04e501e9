// WriteFilterOutput and CloseFilterOutput: host bytes to frames, frames to packets, packets to
// pages, pages to the file as soon as libogg completes them.
//
// Packet marks (one frame per audio packet):
//   header    b_o_s, granule 0, packet 0        comment   granule 0, packet 1
//   frame k   granule (k + 1) x frameSamples - the encoder's lookahead, but never more than the
//             sample frames the host gave; packet k + 2
//   last      e_o_s, granule = sample frames the host gave
// The granules allow for the encoder's lookahead as the format's reference encoder does: the
// decoders that trust granule positions to place and trim the audio (speexdec, GStreamer's) are
// built for that, and play every sample given, the last ones included.
// The newest packet is held back by one so that the close can mark it as the last. The close
// pads the held frame with silence and adds frames of silence until every sample given has
// come through the codec's delay, so a reader that decodes every frame gets all of them.
#include "writer/frame_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <speex/speex_stereo.h>

#include "format/stream_layout.h"
#include "host/entry_points.h"
#include "host/session_lock.h"
#include "writer/output_session.h"
#include "writer/sample_conversion.h"

long WritePage(const ogg_page* page, FILE* outFile) {
  const size_t header = std::fwrite(page->header, 1, static_cast<size_t>(page->header_len), outFile);
  const size_t body = std::fwrite(page->body, 1, static_cast<size_t>(page->body_len), outFile);
  // Each page goes to the operating system at once, so that the call that produced it learns
  // that it could not be written (a full disk), rather than the close, which cannot tell.
  if (std::fflush(outFile) != 0) return 0;
  return static_cast<long>(header + body);
}

namespace {

// Takes pages with ogg_stream_pageout or ogg_stream_flush until there are none and writes each.
// A page written short fails the session: libogg has handed the page out, so it cannot be
// retried, and a file with a page missing is no stream to go on with. Returns false then, and
// at once when the session has failed before.
bool WritePages(OutputSession& session, int (*takePage)(ogg_stream_state*, ogg_page*)) {
  if (session.failed) return false;
  while (takePage(&session.outStream, &session.outPage) != 0) {
    const long expected = session.outPage.header_len + session.outPage.body_len;
    if (WritePage(&session.outPage, session.outFile) != expected) {
      session.failed = 1;
      return false;
    }
  }
  return true;
}

// Hands one packet to libogg; false only when libogg cannot take it.
bool PacketIn(OutputSession& session, unsigned char* bytes, long length, int beginning, int end,
              int64_t granule, int64_t packetNo) {
  ogg_packet& packet = session.outPacket;
  packet.packet = bytes;
  packet.bytes = length;
  packet.b_o_s = beginning;
  packet.e_o_s = end;
  packet.granulepos = granule;
  packet.packetno = packetNo;
  return ogg_stream_packetin(&session.outStream, &packet) == 0;
}

// Applies the options word's settings, in the order the encoder has always been given them.
// A switch that is off is not sent, so the encoder keeps its own default; with VBR on, VAD is
// never requested (VBR does its own voice detection).
void ConfigureEncoder(OutputSession& session) {
  int32_t on = 1;
  speex_encoder_ctl(session.encoder, SPEEX_GET_FRAME_SIZE, &session.frameSamples);
  speex_encoder_ctl(session.encoder, SPEEX_SET_COMPLEXITY, &session.complexity);
  speex_encoder_ctl(session.encoder, SPEEX_SET_SAMPLING_RATE, &session.sampleRate);
  if (session.useVbr) {
    speex_encoder_ctl(session.encoder, SPEEX_SET_VBR_QUALITY, &session.vbrQuality);
    speex_encoder_ctl(session.encoder, SPEEX_SET_VBR, &on);
  } else {
    speex_encoder_ctl(session.encoder, SPEEX_SET_QUALITY, &session.quality);
    if (session.useVad) speex_encoder_ctl(session.encoder, SPEEX_SET_VAD, &on);
  }
  if (session.useDtx) speex_encoder_ctl(session.encoder, SPEEX_SET_DTX, &on);
}

// How much later a sample leaves the decoder than it entered the encoder, as libspeex reports
// it: the encoder's lookahead plus the decoder's own delay, asked of a decoder of the session's
// mode made for the question. false when memory runs out.
bool MeasureCodecDelay(OutputSession& session) {
  int32_t encoderDelay = 0;
  speex_encoder_ctl(session.encoder, SPEEX_GET_LOOKAHEAD, &encoderDelay);
  session.lookahead = encoderDelay;
  void* decoder = speex_decoder_init(session.speexMode);
  if (decoder == nullptr) return false;
  int32_t decoderDelay = 0;
  speex_decoder_ctl(decoder, SPEEX_GET_LOOKAHEAD, &decoderDelay);
  speex_decoder_destroy(decoder);
  session.codecDelay = encoderDelay + decoderDelay;
  return true;
}

// The first write call's work (or the close's, when no write call came): header and comment
// pages, then the encoder's settings and the codec's delay. false when a page was written
// short or memory ran out; frameSamples is then 0 and nothing can be encoded.
bool StartStream(OutputSession& session) {
  session.headerWritten = 1;

  unsigned char header[kHeaderPacketSize];
  WriteStreamHeader(&session.speexHeader, header);
  if (!PacketIn(session, header, kHeaderPacketSize, 1, 0, 0, kHeaderPacketNo)) return false;
  if (!PacketIn(session, session.commentPacket, session.commentLength, 0, 0, 0, kCommentPacketNo))
    return false;
  // libogg puts the first packet alone on its page: this writes the header page, then the
  // comment page, both before any audio.
  if (!WritePages(session, ogg_stream_flush)) return false;

  std::free(session.commentPacket);
  session.commentPacket = nullptr;
  ConfigureEncoder(session);
  speex_bits_init(&session.speexBits);
  if (session.speexBits.chars == nullptr || !MeasureCodecDelay(session)) {
    // Out of memory. A bit packer without storage would only complain on stderr frame after
    // frame, and without the delay the end of the save would be lost, so the session fails, as
    // after a failed page.
    session.frameSamples = 0;
    session.failed = 1;
    return false;
  }
  return true;
}

// Hands the held packet to libogg, if there is one, with the given marks.
bool ReleaseHeldPacket(OutputSession& session, int endOfStream, int64_t granule) {
  if (!session.packetHeld) return true;
  session.packetHeld = 0;
  return PacketIn(session, session.packetBuffer, session.packetLength, 0, endOfStream, granule,
                  session.frameIndex + kFirstAudioPacketNo);
}

// Sample frames given up to the end of the frame.
int64_t FrameEndGranule(const OutputSession& session, int32_t frame) {
  return (static_cast<int64_t>(frame) + 1) * session.frameSamples;
}

// The granule position of the packet carrying the frame, before the cap at the samples given.
int64_t PacketGranule(const OutputSession& session, int32_t frame) {
  return FrameEndGranule(session, frame) - session.lookahead;
}

// No end is known while the host is still writing.
constexpr int64_t kNoEndYet = INT64_MAX;

// Encodes the frame in frameBuffer as the next packet and holds it; the packet held so far
// goes to libogg first, with its granule but never beyond `lastGranule`, and every page it
// completes is written. Returns false when a page was written short; the frame is
// encoded and held all the same.
bool EncodeFrame(OutputSession& session, int64_t lastGranule = kNoEndYet) {
  bool written = ReleaseHeldPacket(
      session, 0, std::min(PacketGranule(session, session.frameIndex), lastGranule));
  if (written) written = WritePages(session, ogg_stream_pageout);

  ++session.frameIndex;
  if (session.channelCount == 2)
    speex_encode_stereo(session.frameBuffer, session.frameSamples, &session.speexBits);
  speex_encode(session.encoder, session.frameBuffer, &session.speexBits);
  // One frame per packet (packetFrames is 1), so every frame completes its packet.
  session.packetLength = speex_bits_write(
      &session.speexBits, reinterpret_cast<char*>(session.packetBuffer), kMaxPacketBytes);
  speex_bits_reset(&session.speexBits);
  session.packetHeld = 1;
  return written;
}

bool EncodeHostFrame(OutputSession& session, const unsigned char* hostBytes) {
  ConvertSamplesToFloat(session.frameBuffer, hostBytes, session.frameSamples * session.channelCount,
                        session.bitsPerSample);
  return EncodeFrame(session);
}

int32_t FrameBytes(const OutputSession& session) {
  return session.frameSamples * session.channelCount * session.bitsPerSample / 8;
}

// The close's end of the stream. The held frame, padded with silence, is encoded; then frames
// of silence until the last sample given has come out of the decoder (codecDelay later), so a
// reader that decodes every frame gets every sample. No granule passes the number of sample
// frames given, and the last packet goes out marked end-of-stream with exactly that number,
// so that readers which trim by the granule drop the padding. A save of no samples still gets
// one frame of silence: some readers refuse a stream without any audio packet. A page that
// cannot be written ends it there.
void FinishStream(OutputSession& session) {
  if (session.frameSamples == 0) return;  // the stream never started
  const int32_t sampleFrameBytes = session.channelCount * session.bitsPerSample / 8;
  const int32_t heldSampleFrames = session.partialFill / sampleFrameBytes;  // whole ones only
  session.partialFill = 0;
  const int64_t given = FrameEndGranule(session, session.frameIndex) + heldSampleFrames;

  float* const frame = session.frameBuffer;
  const int frameValues = session.frameSamples * session.channelCount;
  const int heldSamples = heldSampleFrames * session.channelCount;
  if (heldSamples > 0) {
    ConvertSamplesToFloat(frame, session.partialFrame, heldSamples, session.bitsPerSample);
    std::fill(frame + heldSamples, frame + frameValues, 0.0f);
    EncodeFrame(session, given);
  }
  while (!session.failed && FrameEndGranule(session, session.frameIndex) < given + session.codecDelay) {
    std::fill(frame, frame + frameValues, 0.0f);  // the encoder works on its input in place
    EncodeFrame(session, given);
  }
  ReleaseHeldPacket(session, 1, given);
}

}  // namespace

DWORD WINAPI WriteFilterOutput(HGLOBAL handle, const BYTE* samples, LONG bytes) {
  SessionLock<OutputSession> session(handle);
  if (!session || bytes < 0 || (samples == nullptr && bytes > 0)) return 0;
  if (session->failed) return 0;  // a save that could not reach the disk stays failed
  if (!session->headerWritten && !StartStream(*session)) return 0;

  const int32_t frameBytes = FrameBytes(*session);
  if (frameBytes == 0) return 0;  // the stream failed to start: nothing can be encoded
  if (bytes == 0) return 0;  // a call with nothing to take (its buffer may be null)

  LONG taken = 0;
  if (session->partialFill > 0) {
    const LONG lacking = frameBytes - session->partialFill;
    if (bytes < lacking) {  // not enough to complete the held frame: hold these too
      std::memcpy(session->partialFrame + session->partialFill, samples, static_cast<size_t>(bytes));
      session->partialFill += bytes;
      return static_cast<DWORD>(bytes);
    }
    std::memcpy(session->partialFrame + session->partialFill, samples, static_cast<size_t>(lacking));
    taken = lacking;
    session->partialFill = 0;
    if (!EncodeHostFrame(*session, session->partialFrame)) return 0;
  }
  while (bytes - taken >= frameBytes) {
    const bool written = EncodeHostFrame(*session, samples + taken);
    taken += frameBytes;
    if (!written) return 0;
  }
  if (taken < bytes) {
    session->partialFill = bytes - taken;
    std::memcpy(session->partialFrame, samples + taken, static_cast<size_t>(session->partialFill));
    taken = bytes;
  }
  return static_cast<DWORD>(taken);
}

void WINAPI CloseFilterOutput(HGLOBAL handle) {
  SessionLock<OutputSession> session(handle);
  if (!session) return;
  // A save that got no write call is still a whole stream, of no samples. A failed one writes
  // nothing more.
  if (!session->headerWritten) StartStream(*session);
  if (!session->failed) {
    FinishStream(*session);
    WritePages(*session, ogg_stream_flush);
  }
  ReleaseOutputSession(&*session);
  session.UnlockAndFree();
}
