// Fields of the slice headers that depend on more than the slice record: the picture parameter
// set that a slice names, and the collocated picture of a P slice.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vexo/abi/h264_headers.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/headers/Hevc_headers.h"
#include "vexo/headers/Slice_headers_util.h"
#include "vexo/headers/pps_list.h"
#include "vexo/headers/tests/stream_judge.h"

namespace vexo {
namespace {

TEST(PictureParameterSetList, TheNinthSetAndAnUnlistedOneHaveNoChromaOffsets) {
  const uint32_t ids[VEXO_MAX_NUMBER_OF_PPS] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  H264_PICTURE_HEADER_PARAMS pps{};
  for (int32_t i = 0; i < 8; ++i) {
    pps.chroma_qp_index_offset[i] = i - 4;
    pps.second_chroma_qp_index_offset[i] = 4 - i;
  }
  struct Case {
    uint32_t id;
    int32_t cb, cr;
  };
  for (const Case& c :
       {Case{10, -4, 4}, Case{13, -1, 1}, Case{17, 3, -3}, Case{18, 0, 0}, Case{99, 0, 0}}) {
    const uint32_t index = PpsIndexOf(ids, c.id);
    EXPECT_EQ(ChromaQpOffset(pps.chroma_qp_index_offset, index), c.cb) << c.id;
    EXPECT_EQ(ChromaQpOffset(pps.second_chroma_qp_index_offset, index), c.cr) << c.id;
  }
}

/// A stream of 64x64 pictures whose P slices may take their motion from a collocated picture
/// among two references.
struct CollocatedStream {
  CollocatedStream() {
    HEVC_PTL_PARAMS ptl{};
    ptl.general_profile_idc = 1;
    ptl.general_profile_compatibility_flag[1] = 1;
    ptl.general_source_flags[0] = ptl.general_source_flags[3] = 1;
    ptl.general_level_idc = 93;
    vps->vps_base_layer_internal_flag = vps->vps_base_layer_available_flag = 1;
    vps->vps_temporal_id_nesting_flag = 1;
    vps->PTL = ptl;
    vps->vps_max_dec_pic_buffering_minus1[0] = 2;

    sps->sps_temporal_id_nesting_flag = 1;
    sps->PTL = ptl;
    sps->chroma_format_idc = 1;
    sps->pic_width_in_luma_samples = sps->pic_height_in_luma_samples = 64;
    sps->picWidthInCtbsY = sps->picHeightInCtbsY = 2;
    sps->log2_max_pic_order_cnt_lsb_minus4 = 4;
    sps->sps_max_dec_pic_buffering_minus1[0] = 2;
    sps->log2_diff_max_min_luma_coding_block_size = 2;
    sps->log2_diff_max_min_transform_block_size = 3;
    sps->sps_temporal_mvp_enabled_flag = 1;

    // One set: the two pictures before.
    rpsParams->strps.num_short_term_ref_pic_sets = 1;
    HEVC_SHORT_TERM_RPS& set = rpsParams->strps.rps[0];
    set.num_negative_pics = set.NumNegativePics = set.NumDeltaPocs = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      set.used_by_curr_pic_s0_flag[i] = set.UsedByCurrPicS0[i] = 1;
      set.DeltaPocS0[i] = -1 - static_cast<int32_t>(i);
    }
    pps->deblocking_filter_control_present_flag = 1;
    pps->pps_deblocking_filter_disabled_flag = 1;
  }

  std::vector<uint8_t> ParameterSets() {
    std::vector<uint8_t> stream;
    const auto append = [&stream](const auto& record, uint32_t bytes) {
      EXPECT_GT(bytes, 0u);
      stream.insert(stream.end(), record.header, record.header + bytes);
    };
    append(*vps, HEVC_VPS(vps.get(), &bits).video_header_parameter_set_rbsp());
    append(*sps, HEVC_SPS(sps.get(), &bits).seq_parameter_set_rbsp(&rps));
    append(*pps, HEVC_PPS(pps.get(), &bits).pic_parameter_set_rbsp());
    return stream;
  }

  std::vector<uint8_t> IdrSliceHeader() {
    auto slice = std::make_unique<HEVC_SLICE_HEADER_PARAMS>();
    slice->nal_unit_type = IDR_W_RADL;
    slice->first_slice_segment_in_pic_flag = 1;
    slice->slice_type = kSliceI;
    slice->num_ref_idx_l0_active_minus1 = slice->num_ref_idx_l1_active_minus1 = -1;
    return Header(*slice);
  }

  /// The header of a P slice on both references, whose collocated picture is the second.
  std::vector<uint8_t> PSliceHeader(uint8_t collocatedFromL0) {
    auto slice = std::make_unique<HEVC_SLICE_HEADER_PARAMS>();
    slice->nal_unit_type = TRAIL_R;
    slice->first_slice_segment_in_pic_flag = 1;
    slice->slice_type = kSliceP;
    slice->slice_pic_order_cnt_lsb = 2;
    slice->slice_temporal_mvp_enabled_flag = 1;
    slice->num_ref_idx_l0_active_minus1 = 1;
    slice->num_ref_idx_l1_active_minus1 = -1;
    slice->collocated_from_l0_flag = collocatedFromL0;
    slice->collocated_ref_idx = 1;
    slice->five_minus_max_num_merge_cand = 3;
    return Header(*slice);
  }

  std::vector<uint8_t> Header(HEVC_SLICE_HEADER_PARAMS& slice) {
    HEVC_SLICE_RPS choice{};
    choice.strps.short_term_ref_pic_set_sps_flag = 1;
    rps.SelectSlice(choice);
    rps.updateNumPocTotalCurr();
    const uint32_t bits = HEVC_Slice(&slice).generateSliceHeaderInKF(*sps, *pps, &rps);
    // Some slice data, which the header trace does not read.
    std::vector<uint8_t> unit(slice.header, slice.header + bits / 8);
    unit.insert(unit.end(), {0xFF, 0x80});
    return unit;
  }

  std::unique_ptr<HEVC_VIDEO_HEADER_PARAMS> vps = std::make_unique<HEVC_VIDEO_HEADER_PARAMS>();
  std::unique_ptr<HEVC_SEQUENCE_HEADER_PARAMS> sps =
      std::make_unique<HEVC_SEQUENCE_HEADER_PARAMS>();
  std::unique_ptr<HEVC_PICTURE_HEADER_PARAMS> pps = std::make_unique<HEVC_PICTURE_HEADER_PARAMS>();
  std::unique_ptr<HEVC_RPS_PARAMS> rpsParams = std::make_unique<HEVC_RPS_PARAMS>();
  HEVC_RPS rps{rpsParams.get()};
  WriteBits bits{true};
};

// A P slice has no collocated_from_l0_flag: its collocated picture is always in list 0, and with
// two references there the header names which.
TEST(HevcSliceHeader, APSliceNamesItsCollocatedPictureInList0WhateverTheFlagHolds) {
  CollocatedStream stream;
  std::vector<uint8_t> units = stream.ParameterSets();
  const std::vector<uint8_t> fromL0 = stream.PSliceHeader(1);
  EXPECT_EQ(stream.PSliceHeader(0), fromL0);

  for (const std::vector<uint8_t>& unit : {stream.IdrSliceHeader(), fromL0}) {
    units.insert(units.end(), unit.begin(), unit.end());
  }
  const auto trace = testing_support::TraceHeaders(units, "hevc");
  ASSERT_EQ(trace.count("collocated_ref_idx"), 1u);
  EXPECT_EQ(trace.at("collocated_ref_idx").back(), 1);
  EXPECT_EQ(trace.at("five_minus_max_num_merge_cand").back(), 3);
}

// The picture buffer numbers its pictures in sequence, without bound; the collocated picture is
// still found among the recent ones, and the vectors scale by the ratio of the distances.
TEST(HevcSlicePreparation, PSlicesOfALongStreamFindTheirCollocatedPicture) {
  auto params = std::make_unique<sCommonParams>();
  const auto sps = std::make_unique<HEVC_SEQUENCE_HEADER_PARAMS>();
  const auto pps = std::make_unique<HEVC_PICTURE_HEADER_PARAMS>();
  sStageContext& context = params->contexts[0];
  for (uint32_t frame = 0; frame < 12; ++frame) {
    context.frameInfo.frameType = frame == 0 ? kFrameIdr : kFrameP;
    context.frameInfo.frameNumber = frame;
    // The two pictures before.
    for (uint32_t i = 0; i < 2; ++i) {
      sReference& reference = context.referenceInfo.lists[kList0][i];
      reference = {};
      if (frame > i) {
        reference.luma = 0x10000 * (i + 1);
        reference.pictureOrder = frame - 1 - i;
        params->sliceHeader.referenceSequence[kList0][i] = frame - 1 - i;
      }
    }
    auto slice = std::make_unique<HEVC_SLICE_HEADER_PARAMS>();
    slice->slice_temporal_mvp_enabled_flag = 1;
    slice->collocated_from_l0_flag = 1;
    SlicePerFrameFields fields = PerFrameFields(*params, 0, false);
    ASSERT_EQ(prepareHevcSliceHeaderForFW(params.get(), sps.get(), pps.get(), slice.get(), &fields,
                                          0, false, false, 0),
              0);
    if (frame < 7) {
      continue;
    }
    // Both references get new ids: the picture before 0, the one before that 1.
    const sHevcMvPrediction& prediction = slice->mvPrediction;
    EXPECT_EQ(prediction.refIds, 0b0100u) << frame;
    const uint16_t own[2][2] = {{256, 512}, {128, 256}};
    for (uint32_t k = 0; k < 2; ++k) {
      for (uint32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(prediction.mvScale[k][j], own[k][j]) << frame << " " << k << j;
      }
    }
    // The collocated picture is the one before, whose first reference (id 0 there) is one
    // picture away from it and two from this one.
    EXPECT_EQ(prediction.collocatedRefIds, 0u) << frame;
    EXPECT_EQ(prediction.collocatedMvScale[0][1], 512) << frame;
    EXPECT_EQ(prediction.collocatedMvScale[0][0], 0) << frame;  // equal distances: left alone
  }
}

}  // namespace
}  // namespace vexo
