// HEVC reference picture sets: those of the SPS, and what one slice chooses or brings itself.
// Capitalised fields are the standard's derived variables.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vexo {

inline constexpr uint32_t kMaxSpsShortTermSets = 64;
inline constexpr uint32_t kMaxRpsPictures = 16;

struct HEVC_SHORT_TERM_RPS {
  uint8_t inter_ref_pic_set_prediction_flag;
  uint32_t delta_idx_minus1;
  uint8_t delta_rps_sign;
  uint32_t abs_delta_rps_minus1;
  uint8_t used_by_curr_pic_flag[kMaxRpsPictures];
  uint8_t use_delta_flag[kMaxRpsPictures];
  uint32_t num_negative_pics;
  uint32_t num_positive_pics;
  uint32_t delta_poc_s0_minus1[kMaxRpsPictures];
  uint8_t used_by_curr_pic_s0_flag[kMaxRpsPictures];
  uint32_t delta_poc_s1_minus1[kMaxRpsPictures];
  uint8_t used_by_curr_pic_s1_flag[kMaxRpsPictures];

  uint32_t NumNegativePics;
  uint32_t NumPositivePics;
  uint8_t UsedByCurrPicS0[kMaxRpsPictures];
  uint8_t UsedByCurrPicS1[kMaxRpsPictures];
  int32_t DeltaPocS0[kMaxRpsPictures];
  int32_t DeltaPocS1[kMaxRpsPictures];
  uint32_t NumDeltaPocs;
};
ASSERT_OFFSET(HEVC_SHORT_TERM_RPS, num_negative_pics, 48);
ASSERT_OFFSET(HEVC_SHORT_TERM_RPS, NumNegativePics, 216);
ASSERT_SIZE(HEVC_SHORT_TERM_RPS, 388);

struct HEVC_SPS_SHORT_TERM_RPS {
  uint32_t num_short_term_ref_pic_sets;
  HEVC_SHORT_TERM_RPS rps[kMaxSpsShortTermSets + 1];  // the slot after the last is a slice's own
};

struct HEVC_SPS_LONG_TERM_RPS {
  uint8_t long_term_ref_pics_present_flag;
  uint32_t num_long_term_ref_pics_sps;
  uint32_t lt_ref_pic_poc_lsb_sps[kMaxRpsPictures];
  uint8_t used_by_curr_pic_lt_sps_flag[kMaxRpsPictures];
};

struct HEVC_SLICE_SHORT_TERM_RPS {
  uint32_t short_term_ref_pic_set_sps_flag;
  uint32_t short_term_ref_pic_set_idx;
};

struct HEVC_SLICE_LONG_TERM_RPS {
  uint32_t num_long_term_sps;
  uint32_t num_long_term_pics;
  uint32_t poc_lsb_lt[kMaxRpsPictures];
  uint32_t lt_idx_sps[kMaxRpsPictures];
  uint8_t used_by_curr_pic_lt_flag[kMaxRpsPictures];
  uint8_t delta_poc_msb_present_flag[kMaxRpsPictures];
  uint32_t delta_poc_msb_cycle_lt[kMaxRpsPictures];

  uint32_t UsedByCurrPicLt[kMaxRpsPictures];
  uint32_t PocLsbLt[kMaxRpsPictures];
  uint32_t DeltaPocMsbCycleLt[kMaxRpsPictures];
};

struct HEVC_SLICE_RPS {
  HEVC_SLICE_SHORT_TERM_RPS strps;
  HEVC_SHORT_TERM_RPS rps;  // used when the slice takes none of the SPS's
  HEVC_SLICE_LONG_TERM_RPS ltrps;
};
ASSERT_SIZE(HEVC_SLICE_RPS, 820);

struct HEVC_RPS_PARAMS {
  HEVC_SPS_SHORT_TERM_RPS strps;
  HEVC_SPS_LONG_TERM_RPS ltrps;
  HEVC_SLICE_RPS slice;  // of the slice whose header is being written
};
ASSERT_OFFSET(HEVC_RPS_PARAMS, ltrps, 25224);
ASSERT_OFFSET(HEVC_RPS_PARAMS, slice, 25312);
ASSERT_OFFSET(HEVC_RPS_PARAMS, slice.ltrps, 25708);
ASSERT_OFFSET(HEVC_RPS_PARAMS, slice.ltrps.UsedByCurrPicLt, 25940);
ASSERT_SIZE(HEVC_RPS_PARAMS, 26132);

}  // namespace vexo
