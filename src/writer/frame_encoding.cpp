// A save's write path: host bytes to frames, frames to packets, packets to pages, pages to the
// file as soon as libogg completes them.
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
#include <algorithm>
#include <cstring>

#include <speex/speex_stereo.h>

#include "format/stream_layout.h"
#include "writer/output_session.h"
#include "writer/page_output.h"
#include "writer/sample_conversion.h"

namespace speexflt {
namespace {

constexpr PacketMarks kHeaderPacketMarks{true, false, 0, kHeaderPacketNo};
constexpr PacketMarks kCommentPacketMarks{false, false, 0, kCommentPacketNo};

// No end is known while the host is still writing.
constexpr int64_t kNoEndYet = INT64_MAX;

}  // namespace

// Takes pages with ogg_stream_pageout or ogg_stream_flush until there are none and writes each.
// A page written short fails the session: libogg has handed the page out, so it cannot be
// retried, and a file with a page missing is no stream to go on with. Returns false then, and
// at once when the session has failed before.
bool OutputSession::WritePages(int (*takePage)(ogg_stream_state*, ogg_page*)) {
  if (hasFailed) return false;
  while (takePage(outStream.get(), &outPage) != 0) {
    if (!WritePage(outPage, *outFile)) {
      hasFailed = true;
      return false;
    }
  }
  return true;
}

// Hands one packet to libogg; false only when libogg cannot take it.
bool OutputSession::PacketIn(unsigned char* bytes, long length, const PacketMarks& marks) {
  outPacket.packet = bytes;
  outPacket.bytes = length;
  outPacket.b_o_s = marks.beginsStream ? 1 : 0;
  outPacket.e_o_s = marks.endsStream ? 1 : 0;
  outPacket.granulepos = marks.granule;
  outPacket.packetno = marks.packetNo;
  return ogg_stream_packetin(outStream.get(), &outPacket) == 0;
}

// Applies the settings, in the order the encoder has always been given them. A switch that is
// off is not sent, so the encoder keeps its own default; with VBR on, VAD is never requested
// (VBR does its own voice detection).
void OutputSession::ConfigureEncoder() {
  int32_t on = 1;
  speex_encoder_ctl(encoder.get(), SPEEX_GET_FRAME_SIZE, &frameSamples);
  speex_encoder_ctl(encoder.get(), SPEEX_SET_COMPLEXITY, &settings.complexity);
  speex_encoder_ctl(encoder.get(), SPEEX_SET_SAMPLING_RATE, &sampleRate);
  if (settings.vbr) {
    speex_encoder_ctl(encoder.get(), SPEEX_SET_VBR_QUALITY, &vbrQuality);
    speex_encoder_ctl(encoder.get(), SPEEX_SET_VBR, &on);
  } else {
    speex_encoder_ctl(encoder.get(), SPEEX_SET_QUALITY, &settings.quality);
    if (settings.vad) speex_encoder_ctl(encoder.get(), SPEEX_SET_VAD, &on);
  }
  if (settings.dtx) speex_encoder_ctl(encoder.get(), SPEEX_SET_DTX, &on);
}

// How much later a sample leaves the decoder than it entered the encoder, as libspeex reports
// it: the encoder's lookahead plus the decoder's own delay, asked of a decoder of the session's
// mode made for the question. false when memory runs out.
bool OutputSession::MeasureCodecDelay() {
  speex_encoder_ctl(encoder.get(), SPEEX_GET_LOOKAHEAD, &lookahead);
  SpeexDecoder decoder(speex_decoder_init(speexMode));
  if (decoder == nullptr) return false;
  int32_t decoderDelay = 0;
  speex_decoder_ctl(decoder.get(), SPEEX_GET_LOOKAHEAD, &decoderDelay);
  codecDelay = lookahead + decoderDelay;
  return true;
}

// The first write call's work (or the close's, when no write call came): header and comment
// pages, then the encoder's settings and the codec's delay. false when a page was written
// short or memory ran out; the session has failed then, and nothing can be encoded.
bool OutputSession::StartStream() {
  headerWritten = true;
  HeaderPacket header = WriteStreamHeader(speexHeader);
  // libogg puts the first packet alone on its page: the flush writes the header page, then the
  // comment page, both before any audio.
  const bool started =
      PacketIn(header.data(), kHeaderPacketSize, kHeaderPacketMarks) &&
      PacketIn(commentPacket.data(), static_cast<long>(commentPacket.size()), kCommentPacketMarks) &&
      WritePages(ogg_stream_flush);
  if (started) {
    commentPacket = std::vector<unsigned char>();  // no longer needed
    ConfigureEncoder();
    // Out of memory: a bit packer without storage would only complain on stderr frame after
    // frame, and without the delay the end of the save would be lost.
    if (speexBits.Init() && MeasureCodecDelay()) return true;
  }
  hasFailed = true;
  return false;
}

// Hands the held packet to libogg, if there is one, with the given marks.
bool OutputSession::ReleaseHeldPacket(bool endOfStream, int64_t granule) {
  if (!packetHeld) return true;
  packetHeld = false;
  return PacketIn(packetBuffer, packetLength,
                  {false, endOfStream, granule, frameIndex + kFirstAudioPacketNo});
}

// Sample frames given up to the end of the frame.
int64_t OutputSession::FrameEndGranule(int32_t frame) const {
  return (static_cast<int64_t>(frame) + 1) * frameSamples;
}

// The granule position of the packet carrying the frame, before the cap at the samples given.
int64_t OutputSession::PacketGranule(int32_t frame) const { return FrameEndGranule(frame) - lookahead; }

// Encodes the frame in frameBuffer as the next packet and holds it; the packet held so far
// goes to libogg first, with its granule but never beyond `lastGranule`, and every page it
// completes is written. Returns false when a page was written short; the frame is encoded and
// held all the same.
//
// A stereo frame that holds samples given carries the in-band stereo information of its
// channels. A frame of the silence after the end (in frameBuffer as mono silence) carries none:
// the last samples leave the decoder in those frames, the codec's delay after they entered the
// encoder, and must keep the image the decoder has, not take one of silence.
bool OutputSession::EncodeFrame(int64_t lastGranule, FrameContent content) {
  bool written = ReleaseHeldPacket(false, std::min(PacketGranule(frameIndex), lastGranule));
  if (written) written = WritePages(ogg_stream_pageout);

  ++frameIndex;
  if (channelCount == 2 && content == FrameContent::kSamplesGiven)
    speex_encode_stereo(frameBuffer, frameSamples, speexBits.get());
  speex_encode(encoder.get(), frameBuffer, speexBits.get());
  // One frame per packet, so every frame completes its packet.
  packetLength = speex_bits_write(speexBits.get(), reinterpret_cast<char*>(packetBuffer), kMaxPacketBytes);
  speex_bits_reset(speexBits.get());
  packetHeld = true;
  return written;
}

bool OutputSession::EncodeHostFrame(const unsigned char* hostBytes) {
  ConvertSamplesToFloat(frameBuffer, hostBytes, frameSamples * channelCount, bitsPerSample);
  return EncodeFrame(kNoEndYet, FrameContent::kSamplesGiven);
}

int32_t OutputSession::FrameBytes() const { return frameSamples * channelCount * bitsPerSample / 8; }

int32_t OutputSession::Write(const uint8_t* samples, int32_t bytes) {
  if (bytes < 0 || (samples == nullptr && bytes > 0)) return 0;
  if (hasFailed) return 0;  // a save that could not reach the disk stays failed
  if (!headerWritten && !StartStream()) return 0;
  if (bytes == 0) return 0;  // a call with nothing to take (its buffer may be null)
  const int32_t frameBytes = FrameBytes();

  int32_t taken = 0;
  if (partialFill > 0) {
    const int32_t lacking = frameBytes - partialFill;
    if (bytes < lacking) {  // not enough to complete the held frame: hold these too
      std::memcpy(partialFrame + partialFill, samples, static_cast<size_t>(bytes));
      partialFill += bytes;
      return bytes;
    }
    std::memcpy(partialFrame + partialFill, samples, static_cast<size_t>(lacking));
    taken = lacking;
    partialFill = 0;
    if (!EncodeHostFrame(partialFrame)) return 0;
  }
  while (bytes - taken >= frameBytes) {
    const bool written = EncodeHostFrame(samples + taken);
    taken += frameBytes;
    if (!written) return 0;
  }
  if (taken < bytes) {
    partialFill = bytes - taken;
    std::memcpy(partialFrame, samples + taken, static_cast<size_t>(partialFill));
    taken = bytes;
  }
  return taken;
}

// The held frame, padded with silence, is encoded; then frames of silence (in stereo without
// an image of their own) until the last sample given has come out of the decoder (codecDelay
// later), so a reader that decodes every frame gets every sample. No granule passes the number
// of sample frames given, and the last packet goes out marked end-of-stream with exactly that
// number, so that readers which trim by the granule drop the padding. A save of no samples
// still gets one frame of silence: some readers refuse a stream without any audio packet. A
// page that cannot be written ends it there.
void OutputSession::Finish() {
  // A save that got no write call is still a whole stream, of no samples.
  if (!headerWritten) StartStream();
  if (hasFailed) return;
  const int32_t sampleFrameBytes = channelCount * bitsPerSample / 8;
  const int32_t heldSampleFrames = partialFill / sampleFrameBytes;  // whole ones only
  partialFill = 0;
  const int64_t given = FrameEndGranule(frameIndex) + heldSampleFrames;

  const int frameValues = frameSamples * channelCount;
  const int heldSamples = heldSampleFrames * channelCount;
  if (heldSamples > 0) {
    ConvertSamplesToFloat(frameBuffer, partialFrame, heldSamples, bitsPerSample);
    std::fill(frameBuffer + heldSamples, frameBuffer + frameValues, 0.0f);
    EncodeFrame(given, FrameContent::kSamplesGiven);
  }
  while (!hasFailed && FrameEndGranule(frameIndex) < given + codecDelay) {
    std::fill(frameBuffer, frameBuffer + frameSamples, 0.0f);  // the encoder works on its input in place
    EncodeFrame(given, FrameContent::kSilenceAfterTheEnd);
  }
  ReleaseHeldPacket(true, given);
  WritePages(ogg_stream_flush);
}

}  // namespace speexflt
