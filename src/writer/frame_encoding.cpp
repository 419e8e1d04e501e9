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
//
// Pages: the header page, then the comment page just before the first frame is encoded (or, in
// a save of no samples, at the close, marked as the end: a stream of no audio packet, which
// every reader takes as no samples). The audio pages are libogg's, but for the end: the packets
// whose granule is capped at the samples given (one or two) go alone on the last page. speexdec
// cuts from the start of a page what its frames hold beyond its granule's advance, and from the
// end of the last page what that page's frames hold beyond it, so every page but the first and
// the last must advance by exactly its frames, and the first audio page must not be the last one,
// which is cut only at its end.
#include <algorithm>
#include <cstring>
#include <new>

#include <speex/speex_stereo.h>

#include "format/stream_layout.h"
#include "writer/output_session.h"
#include "writer/page_output.h"
#include "writer/sample_conversion.h"

namespace speexflt {
namespace {

constexpr PacketMarks kHeaderPacketMarks{true, false, 0, kHeaderPacketNo};

// No end is known while the host is still writing.
constexpr int64_t kNoEndYet = INT64_MAX;

}  // namespace

// Takes pages with ogg_stream_pageout or ogg_stream_flush until there are none and writes each.
// A page written short fails the session: libogg has handed the page out, so it cannot be
// retried, and a file with a page missing is no stream to go on with. Returns false then, and
// at once when the session has failed before.
bool OutputSession::WritePages(int (*takePage)(ogg_stream_state*, ogg_page*)) {
  if (failed_) return false;
  while (takePage(outStream_.get(), &outPage_) != 0) {
    if (!WritePage(outPage_, *outFile_)) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

// Hands one packet to libogg, which fails only when it cannot grow its buffers.
void OutputSession::PacketIn(unsigned char* bytes, long length, const PacketMarks& marks) {
  outPacket_.packet = bytes;
  outPacket_.bytes = length;
  outPacket_.b_o_s = marks.beginsStream ? 1 : 0;
  outPacket_.e_o_s = marks.endsStream ? 1 : 0;
  outPacket_.granulepos = marks.granule;
  outPacket_.packetno = marks.packetNo;
  if (ogg_stream_packetin(outStream_.get(), &outPacket_) != 0) throw std::bad_alloc();
}

// Applies the settings, in the order the encoder has always been given them. A switch that is
// off is not sent, so the encoder keeps its own default; with VBR on, VAD is never requested
// (VBR does its own voice detection).
void OutputSession::ConfigureEncoder() {
  int32_t on = 1;
  speex_encoder_ctl(encoder_.get(), SPEEX_GET_FRAME_SIZE, &frameSamples_);
  speex_encoder_ctl(encoder_.get(), SPEEX_SET_COMPLEXITY, &settings_.complexity);
  speex_encoder_ctl(encoder_.get(), SPEEX_SET_SAMPLING_RATE, &sampleRate_);
  if (settings_.vbr) {
    speex_encoder_ctl(encoder_.get(), SPEEX_SET_VBR_QUALITY, &vbrQuality_);
    speex_encoder_ctl(encoder_.get(), SPEEX_SET_VBR, &on);
  } else {
    speex_encoder_ctl(encoder_.get(), SPEEX_SET_QUALITY, &settings_.quality);
    if (settings_.vad) speex_encoder_ctl(encoder_.get(), SPEEX_SET_VAD, &on);
  }
  if (settings_.dtx) speex_encoder_ctl(encoder_.get(), SPEEX_SET_DTX, &on);
}

// How much later a sample leaves the decoder than it entered the encoder, as libspeex reports
// it: the encoder's lookahead plus the decoder's own delay, asked of a decoder of the session's
// mode made for the question.
void OutputSession::MeasureCodecDelay() {
  speex_encoder_ctl(encoder_.get(), SPEEX_GET_LOOKAHEAD, &lookahead_);
  SpeexDecoder decoder(speex_decoder_init(speexMode_));
  if (decoder == nullptr) throw std::bad_alloc();
  int32_t decoderDelay = 0;
  speex_decoder_ctl(decoder.get(), SPEEX_GET_LOOKAHEAD, &decoderDelay);
  codecDelay_ = lookahead_ + decoderDelay;
}

// The first write call's work (or the close's, when no write call came): the header page, then
// the encoder's settings, the bit packer and the codec's delay. false when the page was written
// short; the session has failed then, and nothing can be encoded.
bool OutputSession::StartStream() {
  headerWritten_ = true;
  HeaderPacket header = WriteStreamHeader(speexHeader_);
  PacketIn(header.data(), kHeaderPacketSize, kHeaderPacketMarks);
  if (!WritePages(ogg_stream_flush)) return false;
  ConfigureEncoder();
  speexBits_.Init();
  // Without the delay the end of the save would be lost.
  MeasureCodecDelay();
  return true;
}

// The comment page, once: before the first frame, or marked as the end in a save of no samples.
// The comment packet is no longer needed after it.
bool OutputSession::WriteCommentPage(bool endsStream) {
  if (commentWritten_) return !failed_;
  commentWritten_ = true;
  PacketIn(commentPacket_.data(), static_cast<long>(commentPacket_.size()),
           {false, endsStream, 0, kCommentPacketNo});
  commentPacket_ = std::vector<unsigned char>();
  return WritePages(ogg_stream_flush);
}

// Hands the held packet to libogg, if there is one, and writes the pages it completes. Its
// granule never passes `lastGranule`; a packet whose granule that caps waits for the last page,
// and the first of them ends the page before it, so that no other page holds a capped packet.
// The last packet ends the stream and its page. false when a page was written short.
bool OutputSession::ReleaseHeldPacket(int64_t lastGranule, bool endsStream) {
  if (!packetHeld_) return !failed_;
  packetHeld_ = false;
  const int64_t granule = PacketGranule(frameIndex_);
  const bool capped = granule > lastGranule;
  const bool firstCapped = capped && PacketGranule(frameIndex_ - 1) <= lastGranule;
  if (firstCapped && !WritePages(ogg_stream_flush)) return false;
  PacketIn(packetBuffer_, packetLength_,
           {false, endsStream, std::min(granule, lastGranule), frameIndex_ + kFirstAudioPacketNo});
  if (endsStream) return WritePages(ogg_stream_flush);
  return capped ? !failed_ : WritePages(ogg_stream_pageout);
}

// Sample frames given up to the end of the frame.
int64_t OutputSession::FrameEndGranule(int32_t frame) const {
  return (static_cast<int64_t>(frame) + 1) * frameSamples_;
}

// The granule position of the packet carrying the frame, before the cap at the samples given.
int64_t OutputSession::PacketGranule(int32_t frame) const { return FrameEndGranule(frame) - lookahead_; }

// Encodes the frame in frameBuffer_ as the next packet and holds it; the packet held so far
// goes to libogg first (ReleaseHeldPacket), and the comment page before the first frame.
// Returns false when a page was written short; the frame is encoded and held all the same.
//
// A stereo frame that holds samples given carries the in-band stereo information of its
// channels. A frame of the silence after the end (in frameBuffer_ as mono silence) carries none:
// the last samples leave the decoder in those frames, the codec's delay after they entered the
// encoder, and must keep the image the decoder has, not take one of silence.
bool OutputSession::EncodeFrame(int64_t lastGranule, FrameContent content) {
  const bool written = WriteCommentPage(false) && ReleaseHeldPacket(lastGranule, false);

  ++frameIndex_;
  if (channelCount_ == 2 && content == FrameContent::kSamplesGiven)
    speex_encode_stereo(frameBuffer_, frameSamples_, speexBits_.get());
  speex_encode(encoder_.get(), frameBuffer_, speexBits_.get());
  // One frame per packet, so every frame completes its packet.
  packetLength_ = speex_bits_write(speexBits_.get(), reinterpret_cast<char*>(packetBuffer_), kMaxPacketBytes);
  speex_bits_reset(speexBits_.get());
  packetHeld_ = true;
  return written;
}

bool OutputSession::EncodeHostFrame(const unsigned char* hostBytes) {
  ConvertSamplesToFloat(frameBuffer_, hostBytes, frameSamples_ * channelCount_, bitsPerSample_);
  return EncodeFrame(kNoEndYet, FrameContent::kSamplesGiven);
}

int32_t OutputSession::FrameBytes() const { return frameSamples_ * channelCount_ * bitsPerSample_ / 8; }

// The whole sample frames in the partial frame (an incomplete one is dropped at the close).
int32_t OutputSession::HeldSampleFrames() const { return partialFill_ / (channelCount_ * bitsPerSample_ / 8); }

int32_t OutputSession::Write(const uint8_t* samples, int32_t bytes) {
  if (bytes < 0 || (samples == nullptr && bytes > 0)) return 0;
  if (failed_) return 0;  // a save that could not reach the disk stays failed
  try {
    const int32_t taken = TakeSamples(samples, bytes);
    if (failed_) return 0;
    // What the close will write must find room now, while a call can still say it failed.
    if (!HoldRoomForTheClose()) {
      failed_ = true;
      return 0;
    }
    return taken;
  } catch (...) {
    failed_ = true;  // a packet or a page may be missing: no stream to go on with
    throw;
  }
}

int32_t OutputSession::TakeSamples(const uint8_t* samples, int32_t bytes) {
  if (!headerWritten_ && !StartStream()) return 0;
  if (bytes == 0) return 0;  // a call with nothing to take (its buffer may be null)
  const int32_t frameBytes = FrameBytes();

  int32_t taken = 0;
  if (partialFill_ > 0) {
    const int32_t lacking = frameBytes - partialFill_;
    if (bytes < lacking) {  // not enough to complete the held frame: hold these too
      std::memcpy(partialFrame_ + partialFill_, samples, static_cast<size_t>(bytes));
      partialFill_ += bytes;
      return bytes;
    }
    std::memcpy(partialFrame_ + partialFill_, samples, static_cast<size_t>(lacking));
    taken = lacking;
    partialFill_ = 0;
    if (!EncodeHostFrame(partialFrame_)) return 0;
  }
  while (bytes - taken >= frameBytes) {
    const bool written = EncodeHostFrame(samples + taken);
    taken += frameBytes;
    if (!written) return 0;
  }
  if (taken < bytes) {
    partialFill_ = bytes - taken;
    std::memcpy(partialFrame_, samples + taken, static_cast<size_t>(partialFill_));
    taken = bytes;
  }
  return taken;
}

void OutputSession::Finish() {
  if (failed_) return;
  try {
    EndStream();
  } catch (...) {
    failed_ = true;
    throw;
  }
  // Only a whole stream takes the place of the file it replaces.
  if (!failed_ && !outFile_->Commit()) failed_ = true;
}

// The held frame, padded with silence, is encoded; then frames of silence (in stereo without
// an image of their own) until the last sample given has come out of the decoder (codecDelay_
// later), so a reader that decodes every frame gets every sample. No granule passes the number
// of sample frames given, and the last packet goes out marked end-of-stream with exactly that
// number, so that readers which trim by the granule drop the padding. A save of no samples is
// the header pages alone, the comment page marked as the end: any audio packet would be
// samples to a reader that decodes every frame. A page that cannot be written ends it there.
void OutputSession::EndStream() {
  // A save that got no write call is still a whole stream, of no samples.
  if (!headerWritten_ && !StartStream()) return;
  const int32_t heldSampleFrames = HeldSampleFrames();
  partialFill_ = 0;
  const int64_t given = FrameEndGranule(frameIndex_) + heldSampleFrames;
  if (given == 0) {
    WriteCommentPage(true);
    return;
  }

  const int frameValues = frameSamples_ * channelCount_;
  const int heldSamples = heldSampleFrames * channelCount_;
  if (heldSamples > 0) {
    ConvertSamplesToFloat(frameBuffer_, partialFrame_, heldSamples, bitsPerSample_);
    std::fill(frameBuffer_ + heldSamples, frameBuffer_ + frameValues, 0.0f);
    EncodeFrame(given, FrameContent::kSamplesGiven);
  }
  while (!failed_ && FrameEndGranule(frameIndex_) < given + codecDelay_) {
    std::fill(frameBuffer_, frameBuffer_ + frameSamples_, 0.0f);  // the encoder works on its input in place
    EncodeFrame(given, FrameContent::kSilenceAfterTheEnd);
  }
  ReleaseHeldPacket(given, true);
}

}  // namespace speexflt
