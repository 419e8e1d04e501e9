/*
 * Turns an Ogg Speex file into float samples in one pass: blocks go into libogg's sync layer,
 * pages into one logical stream, and its packets to a libspeex decoder that each header replaces.
 * The packet's number within its chain tells headers from audio. A header that cannot be used ends
 * the pass, but what was decoded before it is still returned.
 */
#include "reference_decode.h"

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <cstdio>

ReferenceAudio ReferenceDecode(const std::string& path,
                               const std::function<void(const float*, size_t)>& onFrame,
                               bool keepSamples) {
  ReferenceAudio audio;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return audio;

  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  // Goes false at an end-of-stream packet while stream still holds memory; initialised, kept
  // apart, says whether there is something to clear.
  bool following = false;  // stream is the logical stream being followed
  bool initialised = false;
  void* decoder = nullptr;
  int frameSize = 0;
  int framesPerPacket = 0;
  int chainPacket = 0;  // packets seen in the followed stream since it started
  SpeexStereoState stereo = {};
  stereo.balance = 1.0f;
  stereo.e_ratio = 0.5f;
  SpeexBits bits;
  speex_bits_init(&bits);
  float frame[640 * 2];
  bool failed = false;

  for (bool more = true; more && !failed;) {
    char* buffer = ogg_sync_buffer(&sync, 4096);
    const size_t got = std::fread(buffer, 1, 4096, in);
    more = got > 0;
    ogg_sync_wrote(&sync, static_cast<long>(got));
    ogg_page page;
    int result;
    while (!failed && (result = ogg_sync_pageout(&sync, &page)) != 0) {
      if (result < 0) continue;
      if (!following) {
        if (initialised) ogg_stream_clear(&stream);
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        initialised = following = true;
        chainPacket = 0;
      }
      // A page with another serial number is refused here and yields no packets, so streams
      // interleaved with the followed one are passed over.
      ogg_stream_pagein(&stream, &page);
      ogg_packet packet;
      int got;
      while ((got = ogg_stream_packetout(&stream, &packet)) != 0) {
        if (got < 0) {  // a lost page: counted, and the packets after it decoded
          ++chainPacket;
          continue;
        }
        if (packet.b_o_s) chainPacket = 0;  // a header begins a chain, in the running stream or not
        // The header gets 0 and the comment packet 1, so audio starts at 2.
        const int number = chainPacket++;
        if (packet.b_o_s) {
          SpeexHeader* header = speex_packet_to_header(reinterpret_cast<char*>(packet.packet),
                                                       static_cast<int>(packet.bytes));
          if (decoder != nullptr) speex_decoder_destroy(decoder);
          decoder = nullptr;
          if (header == nullptr || header->mode_bitstream_version != 4) {
            // The break leaves only the packet loop; this flag ends the two loops around it, and
            // the cleanup at the end still runs.
            failed = true;
            if (header != nullptr) speex_header_free(header);
            break;
          }
          decoder = speex_decoder_init(speex_mode_list[header->mode]);
          int on = 1;
          speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
          speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
          SpeexCallback callback = {};
          callback.callback_id = SPEEX_INBAND_STEREO;
          callback.func = speex_std_stereo_request_handler;
          callback.data = &stereo;
          speex_decoder_ctl(decoder, SPEEX_SET_HANDLER, &callback);
          framesPerPacket = header->frames_per_packet;
          if (audio.chains++ == 0) {
            audio.channels = header->nb_channels;
            audio.rate = header->rate;
          }
          speex_header_free(header);
        } else if (number >= 2 && decoder != nullptr) {
          speex_bits_read_from(&bits, reinterpret_cast<char*>(packet.packet), static_cast<int>(packet.bytes));
          for (int f = 0; f < framesPerPacket; ++f) {
            // A frame that fails, or that reads past the packet's end, is dropped with the rest of
            // its packet.
            if (speex_decode(decoder, &bits, frame) != 0 || speex_bits_remaining(&bits) < 0) break;
            // Expands in place, by the first chain's channel count even in later chains: 160
            // decoded samples become 320 interleaved values.
            if (audio.channels == 2) speex_decode_stereo(frame, frameSize, &stereo);
            const size_t count = static_cast<size_t>(frameSize * audio.channels);
            if (keepSamples) audio.samples.insert(audio.samples.end(), frame, frame + count);
            if (onFrame) onFrame(frame, count);
          }
        }
        // The stream itself is cleared only when the next page arrives, since this loop goes on
        // asking it for packets.
        if (packet.e_o_s) following = false;
      }
    }
  }

  if (decoder != nullptr) speex_decoder_destroy(decoder);
  speex_bits_destroy(&bits);
  if (initialised) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  std::fclose(in);
  return audio;
}
