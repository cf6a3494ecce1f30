// A parameter set that does not fit its record is refused, and nothing is written beyond it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "vexo/headers/H264_headers.h"
#include "vexo/headers/Hevc_headers.h"

namespace vexo {
namespace {

constexpr uint8_t kGuard = 0xA5;

/// A record with guard bytes behind it.
template <typename Record>
struct Guarded {
  Guarded() { std::memset(guard, kGuard, sizeof guard); }
  bool GuardIntact() const {
    return std::all_of(std::begin(guard), std::end(guard), [](uint8_t b) { return b == kGuard; });
  }

  Record record{};
  uint8_t guard[256];
};

TEST(ParameterSetRoom, AnH264SequenceTooLongForItsRecordIsRefused) {
  auto sps = std::make_unique<Guarded<H264_SEQUENCE_HEADER_PARAMS>>();
  H264_SEQUENCE_HEADER_PARAMS& record = sps->record;
  record.profile_idc = 244;  // with 4:4:4, six 8x8 lists
  record.chroma_format_idc = 3;
  record.seq_scaling_matrix_present_flag = 1;
  std::fill(std::begin(record.seq_scaling_list_present_flag),
            std::end(record.seq_scaling_list_present_flag), 1);
  // Every step between neighbours is 100, the longest code the lists allow.
  for (auto& list : record.ScalingList4x4) {
    for (size_t i = 0; i < std::size(list); ++i) {
      list[i] = i % 2 == 0 ? 108 : 8;
    }
  }
  for (auto& list : record.ScalingList8x8) {
    for (size_t i = 0; i < std::size(list); ++i) {
      list[i] = i % 2 == 0 ? 108 : 8;
    }
  }
  WriteBits bits(true);
  EXPECT_EQ(SPS(&record, &bits).seq_parameter_set_rbsp(), 0u);
  EXPECT_TRUE(sps->GuardIntact());
}

TEST(ParameterSetRoom, HevcPictureSetsFillTheirRecordUntilOneNoLongerFits) {
  auto pps = std::make_unique<Guarded<HEVC_PICTURE_HEADER_PARAMS>>();
  HEVC_PICTURE_HEADER_PARAMS& record = pps->record;
  record.pps_scaling_list_data_present_flag = 1;
  HEVC_SCALING_LIST_DATA& lists = record.scaling_list_data;
  for (auto& size : lists.scaling_list_pred_mode_flag) {
    std::fill(std::begin(size), std::end(size), 1);
  }
  for (auto& size : lists.scaling_list_delta_coef) {
    for (auto& matrix : size) {
      std::fill(std::begin(matrix), std::end(matrix), 1);
    }
  }
  WriteBits bits(true);
  uint32_t stored = 0;
  uint32_t units = 0;
  for (uint32_t id = 0; id < 8; ++id) {
    record.pps_pic_parameter_set_id = id;
    const uint32_t bytes = HEVC_PPS(&record, &bits).pic_parameter_set_rbsp();
    if (bytes == 0) {
      break;
    }
    // Each unit starts with its start code behind the last.
    EXPECT_EQ(record.header[stored + 3], 1) << id;
    stored += bytes;
    ++units;
  }
  EXPECT_GE(units, 1u);
  EXPECT_LT(units, 8u) << "the test's units should not all fit";
  EXPECT_EQ(record.header_len, 8 * stored);
  EXPECT_LE(stored, sizeof record.header);
  EXPECT_TRUE(pps->GuardIntact());
}

}  // namespace
}  // namespace vexo
