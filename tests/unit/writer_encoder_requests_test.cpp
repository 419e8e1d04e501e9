// The encoder settings: which settings the first write call gives the encoder, with what values,
// seen through a link-time wrap of speex_encoder_ctl. A switch that is off is not sent, so the
// encoder keeps its own default; VBR does its own voice detection, so VAD is never sent with it.
// (The order of the requests, and so the bits they give, is the exactness gate's to pin.)
#include <gtest/gtest.h>

#include <speex/speex.h>

#include <algorithm>

#include "host/entry_points.h"
#include "host/options_word.h"
#include "test_support.h"

using namespace speexflt;

namespace {

struct Request {
  int request;
  double value;  // the argument as sent
  bool operator==(const Request& other) const {
    return request == other.request && value == other.value;
  }
  bool operator<(const Request& other) const {
    return request != other.request ? request < other.request : value < other.value;
  }
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << "{" << r.request << ", " << r.value << "}";
}

std::vector<Request> recorded;
bool recording = false;

// How deep the program is inside the wrapped libspeex functions. When libspeex is linked in,
// its own calls of them pass through the wraps too (the wideband encoder makes, configures and
// drives a narrowband encoder of its own, and sets its own modes as it encodes): only the
// outermost calls are the writer's.
int depth = 0;
struct Inside {
  Inside() { ++depth; }
  ~Inside() { --depth; }
};

}  // namespace

// unit_tests links with --wrap for these functions, so every call of them in the program comes
// here first.
extern "C" void* __real_speex_encoder_init(const SpeexMode* mode);
extern "C" void* __wrap_speex_encoder_init(const SpeexMode* mode) {
  Inside inside;
  return __real_speex_encoder_init(mode);
}

extern "C" int __real_speex_encode(void* state, float* in, SpeexBits* bits);
extern "C" int __wrap_speex_encode(void* state, float* in, SpeexBits* bits) {
  Inside inside;
  return __real_speex_encode(state, in, bits);
}

extern "C" int __real_speex_encoder_ctl(void* state, int request, void* argument);
extern "C" int __wrap_speex_encoder_ctl(void* state, int request, void* argument) {
  const bool writers = depth == 0;
  Inside inside;
  const int result = __real_speex_encoder_ctl(state, request, argument);
  const bool question = request == SPEEX_GET_FRAME_SIZE || request == SPEEX_GET_LOOKAHEAD;
  if (recording && writers && !question) {
    const double value = request == SPEEX_SET_VBR_QUALITY ? *static_cast<float*>(argument)
                                                          : *static_cast<spx_int32_t*>(argument);
    recorded.push_back({request, value});
  }
  return result;
}

namespace {

// Records the encoder requests made during the life of the test.
class RecordRequests {
 public:
  RecordRequests() {
    recorded.clear();
    recording = true;
  }
  ~RecordRequests() { recording = false; }
};

struct RequestCase {
  const char* name;
  LONG rate;
  OptionsWord word;
  std::vector<Request> want;
};
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class EncoderRequests : public ::testing::TestWithParam<RequestCase> {};

// The requests as a set: each setting once.
std::vector<Request> Sorted(std::vector<Request> requests) {
  std::sort(requests.begin(), requests.end());
  return requests;
}

TEST_P(EncoderRequests, GiveTheEncoderEachChosenSettingOnce) {
  const RequestCase& c = GetParam();
  RecordRequests recorder;
  TempDir dir;
  LONG chunk = 0;
  HGLOBAL session = OpenFilterOutput(dir.File("out.spx").c_str(), c.rate, 16, 1, 0, &chunk, c.word);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(recorded.empty()) << "the open configures nothing";
  const Bytes silence(4000, 0);
  WriteFilterOutput(session, silence.data(), 1000);
  EXPECT_EQ(Sorted(recorded), Sorted(c.want));
  WriteFilterOutput(session, silence.data(), 3000);
  CloseFilterOutput(session);
  EXPECT_EQ(recorded.size(), c.want.size()) << "later calls send no requests";
}

constexpr int kComplexity = SPEEX_SET_COMPLEXITY;
constexpr int kRate = SPEEX_SET_SAMPLING_RATE;
constexpr int kQuality = SPEEX_SET_QUALITY;
constexpr int kVbrQuality = SPEEX_SET_VBR_QUALITY;
constexpr int kVbr = SPEEX_SET_VBR;
constexpr int kVad = SPEEX_SET_VAD;
constexpr int kDtx = SPEEX_SET_DTX;

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderRequests,
    ::testing::Values(
        RequestCase{"Defaults", 8000, kDefaultOptionsWord,
                    {{kComplexity, 3}, {kRate, 8000}, {kQuality, 8}}},
        RequestCase{"NoValidBitMeansDefaults", 16000, 0,
                    {{kComplexity, 3}, {kRate, 16000}, {kQuality, 8}}},
        RequestCase{"Vbr", 22050, PackOptions({6, 5, 1, 0, 0}),
                    {{kComplexity, 5}, {kRate, 22050}, {kVbrQuality, 6},
                     {kVbr, 1}}},
        // VBR does its own voice detection: VAD is not requested with it
        RequestCase{"VbrAndVadSendsNoVad", 32000, PackOptions({8, 3, 1, 1, 0}),
                    {{kComplexity, 3}, {kRate, 32000}, {kVbrQuality, 8},
                     {kVbr, 1}}},
        RequestCase{"VbrVadDtx", 44100, PackOptions({2, 9, 1, 1, 1}),
                    {{kComplexity, 9}, {kRate, 44100}, {kVbrQuality, 2},
                     {kVbr, 1}, {kDtx, 1}}},
        RequestCase{"Vad", 11025, PackOptions({4, 1, 0, 1, 0}),
                    {{kComplexity, 1}, {kRate, 11025}, {kQuality, 4},
                     {kVad, 1}}},
        RequestCase{"VadDtx", 12501, PackOptions({10, 10, 0, 1, 1}),
                    {{kComplexity, 10}, {kRate, 12501}, {kQuality, 10},
                     {kVad, 1}, {kDtx, 1}}},
        RequestCase{"DtxOnly", 6000, PackOptions({0, 0, 0, 0, 1}),
                    {{kComplexity, 0}, {kRate, 6000}, {kQuality, 0},
                     {kDtx, 1}}},
        // a stored quality field of 15 reaches the encoder as 10
        RequestCase{"VbrQualityHeldAtTen", 48000, 0x800001FFu,
                    {{kComplexity, 15}, {kRate, 48000}, {kVbrQuality, 10},
                     {kVbr, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
