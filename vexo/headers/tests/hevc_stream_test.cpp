// The HEVC parameter sets and slice headers, judged by a decoder. As in the H.264 test, the test
// plays the hardware: each 32x32 coding unit that changed is coded as PCM, the rest as skipped,
// with an arithmetic coder of its own behind the firmware's headers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/vexo_encoder/coding/cabac.h"
#include "vexo/headers/Hevc_headers.h"
#include "vexo/headers/tests/stream_judge.h"

namespace vexo {
namespace {

using namespace testing_support;
using sim::BitWriter;
using sim::CabacContext;
using sim::CabacWriter;

// HEVC allows PCM blocks of at most 32x32, so a larger tree block would have to be split.
constexpr uint32_t kCtb = 32;
constexpr uint32_t kPocBits = 8;

// Sizes round up to whole tree blocks: 200x120 gives 7x4 of them, coded as 224x128.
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
    // The coded size is the rounded one, and the window below crops it back. Its offsets count
    // pairs of luma samples in 4:2:0, so 200x120 takes 12 on the right and 4 at the bottom.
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
    // Eight bits a sample, the full depth, so PCM loses nothing; with the loop filter off as well,
    // the pictures can be compared exactly.
    sps->pcm_sample_bit_depth_luma_minus1 = sps->pcm_sample_bit_depth_chroma_minus1 = 7;
    sps->log2_diff_max_min_pcm_luma_coding_block_size = 2;  // 8 to 32
    sps->pcm_loop_filter_disabled_flag = 1;
    sps->bFWCreatesHeader = 1;

    // One set: the picture before.
    rpsParams->strps.num_short_term_ref_pic_sets = 1;
    // The record holds syntax fields and the values derived from them side by side, and both are
    // filled here to agree: one earlier picture, at distance -1.
    HEVC_SHORT_TERM_RPS& set = rpsParams->strps.rps[0];
    set.num_negative_pics = set.NumNegativePics = set.NumDeltaPocs = 1;
    set.used_by_curr_pic_s0_flag[0] = set.UsedByCurrPicS0[0] = 1;
    set.DeltaPocS0[0] = -1;

    pps->SizeOfStructure = sizeof *pps;
    pps->deblocking_filter_control_present_flag = 1;
    pps->pps_deblocking_filter_disabled_flag = 1;
    pps->bFWCreatesHeader = 1;
  }

  // These initialisers run before the constructor's body, so the pointers are valid there, and
  // fields that it does not set start out value-initialised.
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
  // The fields hold the count minus 1, so -1 stands for an empty list.
  slice->num_ref_idx_l0_active_minus1 = idr ? -1 : 0;
  slice->num_ref_idx_l1_active_minus1 = -1;
  // 5 - 4 leaves a single merge candidate, so a skipped unit carries no merge_idx, and SliceData
  // writes none.
  slice->five_minus_max_num_merge_cand = 4;
  slice->slice_deblocking_filter_disabled_flag = 1;
  return slice;
}

/// The slice data: one unsplit coding unit per tree block.
std::vector<uint8_t> SliceData(const Geometry& geometry, Picture& picture, Picture* previous) {
  // Must equal the QP that the headers announce, because the starting state of each context
  // depends on it. The records leave their QP offsets at zero, which gives HEVC's base of 26.
  constexpr int kSliceQp = 26;
  const bool intraSlice = previous == nullptr;
  // By the slice's initialisation type: split_cu_flag, cu_skip_flag, pred_mode_flag.
  CabacContext split = CabacContext::Hevc(intraSlice ? 139 : 107, kSliceQp);
  // Indexed by how many of the left and upper neighbours are skipped, 0 to 2. The split flag gets
  // by with one context, since no neighbour is ever split.
  CabacContext skipContexts[3] = {CabacContext::Hevc(197, kSliceQp),
                                  CabacContext::Hevc(185, kSliceQp),
                                  CabacContext::Hevc(201, kSliceQp)};
  CabacContext predMode = CabacContext::Hevc(149, kSliceQp);

  BitWriter rbsp;
  CabacWriter cabac(rbsp);
  std::vector<uint8_t> skipped(geometry.ctbWidth() * geometry.ctbHeight());
  for (uint32_t y = 0; y < geometry.ctbHeight(); ++y) {
    for (uint32_t x = 0; x < geometry.ctbWidth(); ++x) {
      // The flag is written for every tree block: the coded size is a whole number of them, so no
      // split is implied at the picture's edge.
      cabac.Decision(split, 0);
      // Skipping repeats the same place in the previous picture. Neighbours are either intra or
      // skipped with zero motion, so the one merge candidate is the zero vector.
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
        // No part_mode comes before it: an intra unit has one only at the smallest coding size,
        // 8x8 here.
        cabac.Terminate(1);  // pcm_flag, then pcm_alignment_zero_bit
        PcmSamples(rbsp, picture, x * kCtb, y * kCtb, kCtb);
        // The arithmetic coder starts afresh behind the raw samples, while the contexts, held
        // outside it, keep their adapted state.
        cabac.Start();
      }
      const bool last = y + 1 == geometry.ctbHeight() && x + 1 == geometry.ctbWidth();
      cabac.Terminate(last);  // end_of_slice_segment_flag, whose last bit stops the slice
    }
  }
  return rbsp.bytes();
}

// Returns void because ASSERT_GT can only be used in such a function. A size of 0 means that the
// writer stored no unit.
template <typename Record>
void AppendUnit(std::vector<uint8_t>& stream, const Record& record, uint32_t bytes) {
  ASSERT_GT(bytes, 0u);
  stream.insert(stream.end(), record.header, record.header + bytes);
}

std::vector<uint8_t> Encode(const Geometry& geometry, std::vector<Picture>& pictures) {
  Records records(geometry);
  HEVC_RPS rps(records.rpsParams.get());
  // Emulation prevention is on, so the parameter sets come out escaped, and AppendUnit copies them
  // as they are.
  WriteBits bits(true);
  std::vector<uint8_t> stream;
  AppendUnit(stream, *records.vps,
             HEVC_VPS(records.vps.get(), &bits).video_header_parameter_set_rbsp());
  AppendUnit(stream, *records.sps, HEVC_SPS(records.sps.get(), &bits).seq_parameter_set_rbsp(&rps));
  AppendUnit(stream, *records.pps, HEVC_PPS(records.pps.get(), &bits).pic_parameter_set_rbsp());

  for (uint32_t frame = 0; frame < pictures.size(); ++frame) {
    const auto record = SliceRecord(frame);
    // The slice takes the set in the SPS, index 0, instead of spelling out its own. An IDR slice
    // header has no such field, so for frame 0 the choice does not reach the stream.
    HEVC_SLICE_RPS choice{};
    choice.strps.short_term_ref_pic_set_sps_flag = 1;
    rps.SelectSlice(choice);
    rps.updateNumPocTotalCurr();
    const uint32_t length =
        HEVC_Slice(record.get()).generateSliceHeaderInKF(*records.sps, *records.pps, &rps);
    // An HEVC slice header ends with byte alignment, so the slice data can follow as whole bytes.
    EXPECT_EQ(length % 8, 0u);
    stream.insert(stream.end(), record->header, record->header + length / 8);
    // The alignment begins with a 1 bit, so the header's last byte is not zero and no run of zeros
    // reaches into the data. The source picture can serve as reference because the coding is
    // lossless.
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
  // Looking at the bottom alone is enough for sizes that are cropped there or not at all, as the
  // three below are.
  EXPECT_EQ(trace.at("conformance_window_flag").back(), bottom != 0);
  if (bottom != 0) {
    // The offsets are in the stream only when the flag is set, so the lookup has to stay inside
    // this condition.
    EXPECT_EQ(trace.at("conf_win_bottom_offset").back(), bottom);
  }
  EXPECT_EQ(trace.at("pcm_enabled_flag").back(), 1);
  EXPECT_EQ(trace.at("slice_pic_order_cnt_lsb").back(), 3);  // of the last slice
  EXPECT_EQ(trace.at("short_term_ref_pic_set_sps_flag").back(), 1);
}

// 192x128 and 352x288 fill whole tree blocks, 6x4 and 11x9; 200x120 needs cropping both ways.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HevcStream, testing::Values(Geometry{192, 128}, Geometry{200, 120}, Geometry{352, 288}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, hence the x
      // between the numbers.
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
}  // namespace vexo
