// The H.264 parameter sets and slice headers, judged by a decoder: the test plays the part of the
// hardware, coding every macroblock that changed as PCM and the rest as skipped, behind the
// headers that the firmware's writers made. The decoder must give the pictures back exactly.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexo/codec/sCommonParams.h"
#include "vexo/headers/H264_headers.h"
#include "vexo/headers/Slice_headers_util.h"
#include "vexo/headers/tests/stream_judge.h"

namespace vexo {
namespace {

using namespace testing_support;

constexpr uint32_t kMb = 16;

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t mbWidth() const { return (width + kMb - 1) / kMb; }
  uint32_t mbHeight() const { return (height + kMb - 1) / kMb; }
};

H264_SEQUENCE_HEADER_PARAMS SequenceRecord(const Geometry& geometry) {
  H264_SEQUENCE_HEADER_PARAMS sps{};
  sps.SizeOfStructure = sizeof sps;
  sps.profile_idc = 66;
  sps.constraint_set1_flag = 1;
  sps.level_idc = 40;
  sps.log2_max_frame_num_minus4 = 0;
  sps.pic_order_cnt_type = 0;
  sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
  sps.max_num_ref_frames = 1;
  sps.pic_width_in_mbs_minus1 = geometry.mbWidth() - 1;
  sps.pic_height_in_map_units_minus1 = geometry.mbHeight() - 1;
  sps.frame_mbs_only_flag = 1;
  sps.direct_8x8_inference_flag = 1;
  H264_CROP_PARAMS& crop = sps.CropParams;
  crop.frame_crop_right_offset = (geometry.mbWidth() * kMb - geometry.width) / 2;
  crop.frame_crop_bottom_offset = (geometry.mbHeight() * kMb - geometry.height) / 2;
  crop.frame_cropping_flag = crop.frame_crop_right_offset != 0 || crop.frame_crop_bottom_offset;
  sps.bFWCreatesHeader = 1;
  return sps;
}

H264_PICTURE_HEADER_PARAMS PictureRecord() {
  H264_PICTURE_HEADER_PARAMS pps{};
  pps.SizeOfStructure = sizeof pps;
  pps.deblocking_filter_control_present_flag = 1;
  pps.bFWCreatesHeader = 1;
  return pps;
}

/// One picture of a stream as the host asks for it.
struct Planned {
  eFrameType type;
  bool nonReference;
};

/// What the firmware makes of the next frame: its slice fields, from the frame's type, its
/// number and whether anything refers to it.
void PrepareSlice(sCommonParams& params, const H264_PICTURE_HEADER_PARAMS& pps,
                  H264_SLICE_HEADER_PARAMS& slice, uint32_t frame, const Planned& planned) {
  sStageContext& context = params.contexts[0];
  context.frameInfo.frameType = planned.type;
  context.frameInfo.frameNumber = frame;
  context.referenceInfo.nonReference = planned.nonReference;
  context.referenceInfo.lists[kList0][0].luma = IsIOrIdrFrame(planned.type) ? 0 : 0x1000;
  SlicePerFrameFields fields = PerFrameFields(params, 0, false);
  ASSERT_EQ(prepareSliceHeaderForFW(&params, &pps, &slice, &fields, 0, false), 0);
  slice.disable_deblocking_filter_idc = 1;  // the host's choice
}

/// The header bits that the firmware left in the record, after first_mb_in_slice.
void CopyHeaderBits(sim::BitWriter& rbsp, const H264_SLICE_HEADER_PARAMS& slice, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) {
    rbsp.Bit((slice.header[i / 8] >> (7 - i % 8)) & 1);
  }
}

/// I slices code every macroblock as PCM; P slices skip those that did not change since the last
/// reference picture.
std::vector<uint8_t> Encode(const Geometry& geometry, std::vector<Picture>& pictures,
                            const std::vector<Planned>& plan) {
  H264_SEQUENCE_HEADER_PARAMS sps = SequenceRecord(geometry);
  H264_PICTURE_HEADER_PARAMS pps = PictureRecord();
  WriteBits bits(true);
  SPS spsWriter(&sps, &bits);
  PPS ppsWriter(&pps, &bits);
  const uint32_t spsBytes = spsWriter.seq_parameter_set_rbsp();
  const uint32_t ppsBytes = ppsWriter.pic_parameter_set_rbsp(&spsWriter);
  EXPECT_GT(spsBytes, 0u);
  EXPECT_EQ(sps.header_len, 8 * spsBytes);
  std::vector<uint8_t> stream(sps.header, sps.header + spsBytes);
  stream.insert(stream.end(), pps.header, pps.header + ppsBytes);

  auto params = std::make_unique<sCommonParams>();
  H264_SLICE_HEADER_PARAMS record{};
  record.SizeOfStructure = sizeof record;
  Picture* reference = nullptr;
  for (uint32_t frame = 0; frame < pictures.size(); ++frame) {
    PrepareSlice(*params, pps, record, frame, plan[frame]);
    Slice slice(&record);
    const uint32_t length = slice.generateSliceHeaderInKF(sps, pps);

    sim::BitWriter rbsp;
    rbsp.Ue(0);  // first_mb_in_slice, which the hardware adds
    CopyHeaderBits(rbsp, record, length);
    Picture* previous = record.slice_type == kSliceI ? nullptr : reference;
    uint32_t skipped = 0;
    for (uint32_t mbY = 0; mbY < geometry.mbHeight(); ++mbY) {
      for (uint32_t mbX = 0; mbX < geometry.mbWidth(); ++mbX) {
        if (previous != nullptr &&
            !pictures[frame].BlockDiffers(*previous, mbX * kMb, mbY * kMb, kMb)) {
          ++skipped;
          continue;
        }
        if (previous != nullptr) {
          rbsp.Ue(skipped);  // mb_skip_run
          skipped = 0;
        }
        constexpr uint32_t kPcmInI = 25;
        constexpr uint32_t kPcmInP = 30;  // the intra types follow the five of P
        rbsp.Ue(previous == nullptr ? kPcmInI : kPcmInP);
        rbsp.AlignWithZeros();  // pcm_alignment_zero_bit
        PcmSamples(rbsp, pictures[frame], mbX * kMb, mbY * kMb, kMb);
      }
    }
    if (skipped != 0) {
      rbsp.Ue(skipped);
    }
    rbsp.TrailingBits();
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.push_back(static_cast<uint8_t>(record.nal_ref_idc << 5 | record.nal_unit_type));
    AppendEscaped(stream, rbsp.bytes());
    if (record.nal_ref_idc != 0) {
      reference = &pictures[frame];
    }
  }
  return stream;
}

class H264Stream : public testing::TestWithParam<Geometry> {};

TEST_P(H264Stream, DecodesToExactlyThePicturesThatWentIn) {
  const Geometry geometry = GetParam();
  std::vector<Picture> pictures;
  for (uint32_t frame = 0; frame < 4; ++frame) {
    pictures.push_back(Pattern(geometry.width, geometry.height, frame));
  }
  const std::vector<uint8_t> stream =
      Encode(geometry, pictures, {{kFrameIdr}, {kFrameP}, {kFrameP}, {kFrameP}});
  EXPECT_TRUE(Decode(stream, "h264") == Concatenated(pictures)) << "the decoded pictures differ";

  const auto trace = TraceHeaders(stream, "h264");
  EXPECT_EQ(trace.at("pic_width_in_mbs_minus1").back(), geometry.mbWidth() - 1);
  EXPECT_EQ(trace.at("pic_height_in_map_units_minus1").back(), geometry.mbHeight() - 1);
  EXPECT_EQ(trace.at("frame_num").back(), 3);          // of the last slice
  EXPECT_EQ(trace.at("pic_order_cnt_lsb").back(), 3);  // one step a frame
  EXPECT_EQ(trace.at("disable_deblocking_filter_idc").back(), 1);
}

// A frame that nothing refers to leaves frame_num where it was, for an I frame as for a P frame; a
// gap would be an error to the decoder.
TEST(H264StreamFrameNumbers, ANonReferenceFrameLeavesNoGap) {
  const Geometry geometry{192, 128};
  const std::vector<Planned> plan = {{kFrameIdr}, {kFrameP},   {kFrameP, true},
                                     {kFrameI},   {kFrameP},   {kFrameP, true},
                                     {kFrameP},   {kFrameIdr}, {kFrameP}};
  std::vector<Picture> pictures;
  for (uint32_t frame = 0; frame < plan.size(); ++frame) {
    pictures.push_back(Pattern(geometry.width, geometry.height, frame % 5));
  }
  const std::vector<uint8_t> stream = Encode(geometry, pictures, plan);
  EXPECT_TRUE(Decode(stream, "h264") == Concatenated(pictures)) << "the decoded pictures differ";
  const auto trace = TraceHeaders(stream, "h264");
  EXPECT_EQ(trace.at("frame_num"), (std::vector<int64_t>{0, 1, 2, 2, 3, 4, 4, 0, 1}));
  EXPECT_EQ(trace.at("idr_pic_id"), (std::vector<int64_t>{0, 1}));  // two in a row must differ
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, H264Stream, testing::Values(Geometry{192, 128}, Geometry{200, 120}, Geometry{352, 288}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
}  // namespace vexo
