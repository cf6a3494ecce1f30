// The HEVC parameter sets and slice headers, judged by a decoder. As in the H.264 test, the test
// plays the hardware: each 32x32 coding unit that changed is coded as PCM, the rest as skipped,
// with an arithmetic coder of its own behind the firmware's headers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexo/headers/Hevc_headers.h"
#include "vexo/headers/tests/stream_judge.h"

namespace vexo {
namespace {

using namespace testing_support;

constexpr uint32_t kCtb = 32;
constexpr uint32_t kPocBits = 8;

// The standard's arithmetic coder: the range of the least probable symbol by state and range
// quarter, and the state that follows it.
constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

struct Context {
  uint8_t state;
  uint8_t mps;

  /// From the standard's initialisation value, at the slice's QP.
  static Context At(uint8_t initValue, int qp) {
    const int m = (initValue >> 4) * 5 - 45;
    const int n = ((initValue & 15) << 3) - 16;
    const int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
    return pre <= 63 ? Context{static_cast<uint8_t>(63 - pre), 0}
                     : Context{static_cast<uint8_t>(pre - 64), 1};
  }
};

class CabacWriter {
 public:
  explicit CabacWriter(Rbsp& out) : out_(out) { Start(); }

  void Start() {
    low_ = 0;
    range_ = 510;
    firstBit_ = true;
    outstanding_ = 0;
  }

  void Decision(Context& context, uint32_t bin) {
    const uint32_t lps = kRangeTabLps[context.state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != context.mps) {
      low_ += range_;
      range_ = lps;
      if (context.state == 0) {
        context.mps = 1 - context.mps;
      }
      context.state = kTransIdxLps[context.state];
    } else {
      context.state = std::min(context.state + 1, 62);
    }
    Renormalise();
  }

  /// A terminating bin; 1 ends the arithmetic code, and leaves the writer on a byte boundary.
  void Terminate(uint32_t bin) {
    range_ -= 2;
    if (bin == 0) {
      Renormalise();
      return;
    }
    low_ += range_;
    range_ = 2;
    Renormalise();
    PutBit((low_ >> 9) & 1);
    out_.U(((low_ >> 7) & 3) | 1, 2);
    out_.AlignWithZeros();
  }

 private:
  void Renormalise() {
    while (range_ < 256) {
      if (low_ < 256) {
        PutBit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        PutBit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void PutBit(uint32_t bit) {
    if (firstBit_) {
      firstBit_ = false;
    } else {
      out_.Bit(bit);
    }
    for (; outstanding_ > 0; --outstanding_) {
      out_.Bit(1 - bit);
    }
  }

  Rbsp& out_;
  uint32_t low_;
  uint32_t range_;
  bool firstBit_;
  uint32_t outstanding_;
};

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t ctbWidth() const { return (width + kCtb - 1) / kCtb; }
  uint32_t ctbHeight() const { return (height + kCtb - 1) / kCtb; }
};

/// Everything that the writers read, as a host that asks for PCM and skipped blocks fills it.
struct Records {
  explicit Records(const Geometry& geometry) {
    HEVC_PTL_PARAMS ptl{};
    ptl.general_profile_idc = 1;
    ptl.general_profile_compatibility_flag[1] = ptl.general_profile_compatibility_flag[2] = 1;
    ptl.general_source_flags[0] = ptl.general_source_flags[3] = 1;  // progressive, frames only
    ptl.general_level_idc = 93;

    vps->SizeOfStructure = sizeof *vps;
    vps->vps_base_layer_internal_flag = vps->vps_base_layer_available_flag = 1;
    vps->vps_temporal_id_nesting_flag = 1;
    vps->PTL = ptl;
    vps->vps_max_dec_pic_buffering_minus1[0] = 1;
    vps->bFWCreatesHeader = 1;

    sps->SizeOfStructure = sizeof *sps;
    sps->sps_temporal_id_nesting_flag = 1;
    sps->PTL = ptl;
    sps->chroma_format_idc = 1;
    sps->pic_width_in_luma_samples = geometry.ctbWidth() * kCtb;
    sps->pic_height_in_luma_samples = geometry.ctbHeight() * kCtb;
    sps->picWidthInCtbsY = geometry.ctbWidth();
    sps->picHeightInCtbsY = geometry.ctbHeight();
    HEVC_CONFORMANCE_WINDOW& window = sps->ConfWindowParams;
    window.conf_win_right_offset = (sps->pic_width_in_luma_samples - geometry.width) / 2;
    window.conf_win_bottom_offset = (sps->pic_height_in_luma_samples - geometry.height) / 2;
    window.conformance_window_flag =
        window.conf_win_right_offset != 0 || window.conf_win_bottom_offset != 0;
    sps->log2_max_pic_order_cnt_lsb_minus4 = kPocBits - 4;
    sps->sps_max_dec_pic_buffering_minus1[0] = 1;
    sps->log2_diff_max_min_luma_coding_block_size = 2;  // 8 to 32
    sps->log2_diff_max_min_transform_block_size = 3;    // 4 to 32
    sps->pcm_enabled_flag = 1;
    sps->pcm_sample_bit_depth_luma_minus1 = sps->pcm_sample_bit_depth_chroma_minus1 = 7;
    sps->log2_diff_max_min_pcm_luma_coding_block_size = 2;  // 8 to 32
    sps->pcm_loop_filter_disabled_flag = 1;
    sps->bFWCreatesHeader = 1;

    // One set: the picture before.
    rpsParams->strps.num_short_term_ref_pic_sets = 1;
    HEVC_SHORT_TERM_RPS& set = rpsParams->strps.rps[0];
    set.num_negative_pics = set.NumNegativePics = set.NumDeltaPocs = 1;
    set.used_by_curr_pic_s0_flag[0] = set.UsedByCurrPicS0[0] = 1;
    set.DeltaPocS0[0] = -1;

    pps->SizeOfStructure = sizeof *pps;
    pps->deblocking_filter_control_present_flag = 1;
    pps->pps_deblocking_filter_disabled_flag = 1;
    pps->bFWCreatesHeader = 1;
  }

  std::unique_ptr<HEVC_VIDEO_HEADER_PARAMS> vps = std::make_unique<HEVC_VIDEO_HEADER_PARAMS>();
  std::unique_ptr<HEVC_SEQUENCE_HEADER_PARAMS> sps =
      std::make_unique<HEVC_SEQUENCE_HEADER_PARAMS>();
  std::unique_ptr<HEVC_PICTURE_HEADER_PARAMS> pps = std::make_unique<HEVC_PICTURE_HEADER_PARAMS>();
  std::unique_ptr<HEVC_RPS_PARAMS> rpsParams = std::make_unique<HEVC_RPS_PARAMS>();
};

std::unique_ptr<HEVC_SLICE_HEADER_PARAMS> SliceRecord(uint32_t frame) {
  auto slice = std::make_unique<HEVC_SLICE_HEADER_PARAMS>();
  slice->SizeOfStructure = sizeof *slice;
  const bool idr = frame == 0;
  slice->nal_unit_type = idr ? IDR_W_RADL : TRAIL_R;
  slice->first_slice_segment_in_pic_flag = 1;
  slice->slice_type = idr ? kSliceI : kSliceP;
  slice->slice_pic_order_cnt_lsb = frame % (1 << kPocBits);
  slice->num_ref_idx_l0_active_minus1 = idr ? -1 : 0;
  slice->num_ref_idx_l1_active_minus1 = -1;
  slice->five_minus_max_num_merge_cand = 4;
  slice->slice_deblocking_filter_disabled_flag = 1;
  return slice;
}

/// The slice data: one unsplit coding unit per tree block.
std::vector<uint8_t> SliceData(const Geometry& geometry, Picture& picture, Picture* previous) {
  constexpr int kSliceQp = 26;
  const bool intraSlice = previous == nullptr;
  // By the slice's initialisation type: split_cu_flag, cu_skip_flag, pred_mode_flag.
  Context split = Context::At(intraSlice ? 139 : 107, kSliceQp);
  Context skipContexts[3] = {Context::At(197, kSliceQp), Context::At(185, kSliceQp),
                             Context::At(201, kSliceQp)};
  Context predMode = Context::At(149, kSliceQp);

  Rbsp rbsp;
  CabacWriter cabac(rbsp);
  std::vector<uint8_t> skipped(geometry.ctbWidth() * geometry.ctbHeight());
  for (uint32_t y = 0; y < geometry.ctbHeight(); ++y) {
    for (uint32_t x = 0; x < geometry.ctbWidth(); ++x) {
      cabac.Decision(split, 0);
      const bool skip = !intraSlice && !picture.BlockDiffers(*previous, x * kCtb, y * kCtb, kCtb);
      if (!intraSlice) {
        const uint32_t neighbours = (x > 0 && skipped[y * geometry.ctbWidth() + x - 1]) +
                                    (y > 0 && skipped[(y - 1) * geometry.ctbWidth() + x]);
        cabac.Decision(skipContexts[neighbours], skip);
        skipped[y * geometry.ctbWidth() + x] = skip;
      }
      if (!skip) {
        if (!intraSlice) {
          cabac.Decision(predMode, 1);  // intra
        }
        cabac.Terminate(1);  // pcm_flag, then pcm_alignment_zero_bit
        rbsp.PcmSamples(picture, x * kCtb, y * kCtb, kCtb);
        cabac.Start();
      }
      const bool last = y + 1 == geometry.ctbHeight() && x + 1 == geometry.ctbWidth();
      cabac.Terminate(last);  // end_of_slice_segment_flag, whose last bit stops the slice
    }
  }
  return rbsp.bytes();
}

template <typename Record>
void AppendUnit(std::vector<uint8_t>& stream, const Record& record, uint32_t bytes) {
  ASSERT_GT(bytes, 0u);
  stream.insert(stream.end(), record.header, record.header + bytes);
}

std::vector<uint8_t> Encode(const Geometry& geometry, std::vector<Picture>& pictures) {
  Records records(geometry);
  HEVC_RPS rps(records.rpsParams.get());
  WriteBits bits(true);
  std::vector<uint8_t> stream;
  AppendUnit(stream, *records.vps,
             HEVC_VPS(records.vps.get(), &bits).video_header_parameter_set_rbsp());
  AppendUnit(stream, *records.sps, HEVC_SPS(records.sps.get(), &bits).seq_parameter_set_rbsp(&rps));
  AppendUnit(stream, *records.pps, HEVC_PPS(records.pps.get(), &bits).pic_parameter_set_rbsp());

  for (uint32_t frame = 0; frame < pictures.size(); ++frame) {
    const auto record = SliceRecord(frame);
    HEVC_SLICE_RPS choice{};
    choice.strps.short_term_ref_pic_set_sps_flag = 1;
    rps.SelectSlice(choice);
    rps.updateNumPocTotalCurr();
    const uint32_t length =
        HEVC_Slice(record.get()).generateSliceHeaderInKF(*records.sps, *records.pps, &rps);
    EXPECT_EQ(length % 8, 0u);
    stream.insert(stream.end(), record->header, record->header + length / 8);
    AppendEscaped(
        stream, SliceData(geometry, pictures[frame], frame == 0 ? nullptr : &pictures[frame - 1]));
  }
  return stream;
}

class HevcStream : public testing::TestWithParam<Geometry> {};

TEST_P(HevcStream, DecodesToExactlyThePicturesThatWentIn) {
  const Geometry geometry = GetParam();
  std::vector<Picture> pictures;
  for (uint32_t frame = 0; frame < 4; ++frame) {
    pictures.push_back(Pattern(geometry.width, geometry.height, frame));
  }
  const std::vector<uint8_t> stream = Encode(geometry, pictures);
  EXPECT_TRUE(Decode(stream, "hevc") == Concatenated(pictures)) << "the decoded pictures differ";

  const auto trace = TraceHeaders(stream, "hevc");
  EXPECT_EQ(trace.at("pic_width_in_luma_samples").back(), geometry.ctbWidth() * kCtb);
  const uint32_t bottom = (geometry.ctbHeight() * kCtb - geometry.height) / 2;
  EXPECT_EQ(trace.at("conformance_window_flag").back(), bottom != 0);
  if (bottom != 0) {
    EXPECT_EQ(trace.at("conf_win_bottom_offset").back(), bottom);
  }
  EXPECT_EQ(trace.at("pcm_enabled_flag").back(), 1);
  EXPECT_EQ(trace.at("slice_pic_order_cnt_lsb").back(), 3);  // of the last slice
  EXPECT_EQ(trace.at("short_term_ref_pic_set_sps_flag").back(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HevcStream, testing::Values(Geometry{192, 128}, Geometry{200, 120}, Geometry{352, 288}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
}  // namespace vexo
