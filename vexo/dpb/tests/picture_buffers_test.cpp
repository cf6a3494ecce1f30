// The picture buffers judged by the addresses they hand to the pipe: which of the host's buffers
// takes each frame's reconstruction, which ones it reads as references, and where chroma lies.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vexo/dpb/CHevcReferenceSets.h"
#include "vexo/dpb/H264VideoEncoderDPB.h"
#include "vexo/dpb/H265VideoEncoderDPB.h"
#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {
namespace {

constexpr uint32_t kStreamId = 3;

/// Buffer i of the host: luma at (i + 1) MiB, its extension plane 512 KiB further on.
uint64_t Luma(uint32_t buffer) { return uint64_t{buffer + 1} << 20; }

std::unique_ptr<VEXO_VIDEO_PARAMS> HostBuffers() {
  auto host = std::make_unique<VEXO_VIDEO_PARAMS>();
  for (uint32_t i = 0; i < kMaxFrameBuffers; ++i) {
    host->p_apsReconPictures[i] = {Luma(i), Luma(i) + 0x80000};
    host->p_apsLowResPictures[i] = 0x40000000 + Luma(i);
    host->p_apsColocated[i] = 0x60000000 + Luma(i);
  }
  return host;
}

sDpbConfig Config(uint32_t width, uint32_t height, bool compressed = false) {
  return {.width = width,
          .height = height,
          .dpbId = kStreamId,
          .alternateLrmeSets = false,
          .compressedLayout = compressed,
          .compressedUnit = 8};
}

/// The host's buffer at `address`, or -1.
int BufferAt(uint64_t address) {
  for (uint32_t i = 0; i < kMaxFrameBuffers; ++i) {
    if (Luma(i) == address) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TEST(H264PictureBuffers, TheLevelAndThePictureSizeBoundTheReferences) {
  struct Case {
    uint32_t width, height, level, most;
  };
  for (const Case& c : {
           Case{1920, 1080, 40, 4},  // 8040 blocks into 32768
           Case{192, 128, 40, 16},   // small enough for the most the encoder keeps
           Case{96, 64, 10, 16},     // 24 blocks, one below the level's threshold
           Case{80, 80, 10, 15},     // 25 blocks: 396 / 25
           Case{1920, 1080, 51, 16}, Case{1920, 1080, 99, 2},  // a level code without a row
       }) {
    const auto host = HostBuffers();
    EXPECT_EQ(H264VideoEncoderDPB(Config(c.width, c.height), 77, c.level)
                  .ProvideReferenceFrames(c.most, host.get()),
              0u)
        << c.width << "x" << c.height << " level " << c.level;
    EXPECT_EQ(H264VideoEncoderDPB(Config(c.width, c.height), 77, c.level)
                  .ProvideReferenceFrames(c.most + 1, host.get()),
              CVEXOCommonDPB::kError)
        << c.width << "x" << c.height << " level " << c.level;
  }
  EXPECT_EQ(H264VideoEncoderDPB(Config(192, 128), 77, 40).ProvideReferenceFrames(1, nullptr),
            CVEXOCommonDPB::kError);
}

/// The rate control of a plain stream of I and P frames, which asks for the newest reference.
void ConfigurePlainStream(CRateModel* model, VEXO_VIDEO_CODEC_TYPE codec) {
  sCRCInitParams params{};
  params.codecType = codec;
  params.width = 192;
  params.height = 128;
  params.rcMode = VEXO_RC_ON;
  params.bitRate = 1'000'000;
  params.frameRate = 30;
  params.nonDroppableFrameRate = 30;
  params.idrPeriod = 30;
  params.maxQp = 51;
  model->Configure(params);
}

/// Drives a buffer with frames as the pipe start does.
template <typename Dpb>
class FrameRun {
 public:
  explicit FrameRun(std::unique_ptr<Dpb> dpb) : dpb_(std::move(dpb)) {
    ConfigurePlainStream(&model_, std::is_same_v<Dpb, H264VideoEncoderDPB> ? VEXO_VIDEO_CODEC_AVC
                                                                           : VEXO_VIDEO_CODEC_HEVC);
  }

  struct Placed {
    int recon;      // the buffer that takes the frame
    int reference;  // the first one of list 0
    VEXO_PICMGMT_PARAMS pic;
  };

  /// `disposable` lets rate control make a P frame a non-reference frame. An HEVC buffer in POC
  /// mode keeps the pictures `before` and refers to the first.
  Placed Code(eFrameType type, bool disposable = false, std::vector<int32_t> before = {}) {
    _sVEXOFrameInfo frameInfo{};
    frameInfo.frameNumber = frames_;
    frameInfo.frameType = type;
    VEXO_PICMGMT_RC_UPDATE_DATA update{};
    update.keyFrame = type == kFrameIdr;
    update.disposable = disposable;
    ReferenceFrameInfoData info{};
    auto placed = std::make_unique<Placed>();
    const sManageDPBParams frame = {.rateControl = &model_,
                                    .frameInfo = &frameInfo,
                                    .rcUpdate = &update,
                                    .referenceInfo = &info,
                                    .pPicParams = &placed->pic,
                                    .intraPeriod = 30,
                                    .rcWord = 0,
                                    .fpsFrameNumber = frames_};
    if constexpr (std::is_same_v<Dpb, H264VideoEncoderDPB>) {
      dpb_->ManageDPBBuffer(frame);
    } else {
      sHevcReferenceChoice choice{};
      dpb_->ManageDPBBuffer({frame, &choice, static_cast<int32_t>(frames_), before, {}, {}}, false);
    }
    ++frames_;
    placed->recon = BufferAt(placed->pic.sRecon.Y_MSB);
    placed->reference = BufferAt(placed->pic.sRef.lists[kList0].Y_MSB[0]);
    return *placed;
  }

 private:
  CRateModel model_;
  std::unique_ptr<Dpb> dpb_;
  uint32_t frames_ = 0;
};

std::unique_ptr<H264VideoEncoderDPB> AvcBuffers(uint32_t references) {
  static const auto host = HostBuffers();
  auto dpb = std::make_unique<H264VideoEncoderDPB>(Config(192, 128), 77, 40);
  EXPECT_EQ(dpb->ProvideReferenceFrames(references, host.get()), 0u);
  return dpb;
}

TEST(H264PictureBuffers, EachReferenceFrameTakesTheFreeBufferAndTheOldestReferenceIsDropped) {
  struct Expected {
    int recon, reference;
  };
  struct Case {
    uint32_t references;
    std::vector<Expected> frames;  // an IDR frame, then P frames
  };
  for (const Case& c : {
           // Two buffers: the newest frame, and the one that takes the next.
           Case{1, {{0, -1}, {1, 0}, {0, 1}, {1, 0}}},
           // Three: after P2 the list is P2, P1 and free; the IDR frame's buffer goes to P3.
           Case{2, {{0, -1}, {2, 0}, {1, 2}, {0, 1}, {2, 0}}},
       }) {
    FrameRun<H264VideoEncoderDPB> run(AvcBuffers(c.references));
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const auto placed = run.Code(i == 0 ? kFrameIdr : kFrameP);
      EXPECT_EQ(placed.recon, c.frames[i].recon) << c.references << " references, frame " << i;
      if (i != 0) {
        EXPECT_EQ(placed.reference, c.frames[i].reference)
            << c.references << " references, frame " << i;
      }
    }
  }
}

TEST(H264PictureBuffers, ANonReferenceFrameLeavesTheReferencesAsTheyWere) {
  FrameRun<H264VideoEncoderDPB> run(AvcBuffers(2));
  run.Code(kFrameIdr);
  const auto p1 = run.Code(kFrameP);
  const auto dropped = run.Code(kFrameP, true);
  EXPECT_EQ(dropped.reference, p1.recon);
  EXPECT_EQ(dropped.recon, 1);
  // The next frame refers to P1 again, and its reconstruction takes the same free buffer.
  const auto p3 = run.Code(kFrameP);
  EXPECT_EQ(p3.reference, p1.recon);
  EXPECT_EQ(p3.recon, dropped.recon);
}

TEST(PictureBuffers, ChromaFollowsLumaByThePlaneSizeOfEachLayout) {
  struct Case {
    bool hevc, compressed;
    uint32_t width, height;
    uint64_t main, extension;
  };
  for (const Case& c : {
           // Rows of 16 blocks of 16 x 16 samples; the extension plane holds 2 bits a sample.
           Case{false, false, 1920, 1080, 2088960, 522240},
           Case{false, false, 200, 100, 23552, 6400},
           // HEVC rounds the rows to 32 lines.
           Case{true, false, 200, 100, 28672, 7168},
           // Compressed: 16 bytes a unit, and a header plane of 128-byte rows for 64 lines each.
           Case{false, true, 200, 100, 19968, 1024},
           Case{true, true, 200, 100, 26112, 1536},
       }) {
    const auto host = HostBuffers();
    VEXO_PICMGMT_PARAMS pic{};
    _sVEXOFrameInfo frameInfo{.frameNumber = 0, .frameType = kFrameIdr};
    VEXO_PICMGMT_RC_UPDATE_DATA update{};
    update.keyFrame = 1;
    ReferenceFrameInfoData info{};
    CRateModel model;
    ConfigurePlainStream(&model, c.hevc ? VEXO_VIDEO_CODEC_HEVC : VEXO_VIDEO_CODEC_AVC);
    const sManageDPBParams frame = {.rateControl = &model,
                                    .frameInfo = &frameInfo,
                                    .rcUpdate = &update,
                                    .referenceInfo = &info,
                                    .pPicParams = &pic,
                                    .intraPeriod = 30,
                                    .rcWord = 0,
                                    .fpsFrameNumber = 0};
    if (c.hevc) {
      H265VideoEncoderDPB dpb(Config(c.width, c.height, c.compressed), false);
      ASSERT_EQ(dpb.ProvideReferenceFrames(1, host.get()), 0u);
      sHevcReferenceChoice choice{};
      dpb.ManageDPBBuffer({frame, &choice, 0, {}, {}, {}}, false);
    } else {
      H264VideoEncoderDPB dpb(Config(c.width, c.height, c.compressed), 77, 40);
      ASSERT_EQ(dpb.ProvideReferenceFrames(1, host.get()), 0u);
      dpb.ManageDPBBuffer(frame);
    }
    EXPECT_EQ(pic.sRecon.Y_MSB, Luma(0));
    EXPECT_EQ(pic.sRecon.UV_MSB - pic.sRecon.Y_MSB, c.main)
        << (c.hevc ? "HEVC " : "H.264 ") << c.compressed << " " << c.width;
    EXPECT_EQ(pic.sRecon.UV_LSB - pic.sRecon.Y_LSB, c.extension)
        << (c.hevc ? "HEVC " : "H.264 ") << c.compressed << " " << c.width;
    EXPECT_EQ(pic.sRecon.Colocated, host->p_apsColocated[0]);
  }
}

/// The buffer's own correction of what rate control asks for.
class CheckedDpb : public H264VideoEncoderDPB {
 public:
  using H264VideoEncoderDPB::DPBSanityCheck;
  using H264VideoEncoderDPB::H264VideoEncoderDPB;
  void AfterFrames(uint32_t frames) { m_ctx.FrameNumberFromIDR = frames; }
};

TEST(H264PictureBuffers,
     AReferenceThatCannotBeThereBecomesTheNewestAndAnIntraFrameStaysAReference) {
  const auto host = HostBuffers();
  CheckedDpb dpb(Config(192, 128), 77, 40);
  ASSERT_EQ(dpb.ProvideReferenceFrames(4, host.get()), 0u);
  struct Case {
    uint32_t framesSinceIdr, asked, given;
  };
  // Right after the IDR frame there is one reference; never more than the buffer holds.
  for (const Case& c : {Case{1, 1, 0}, Case{1, 0, 0}, Case{3, 2, 2}, Case{3, 3, 0}, Case{9, 3, 3},
                        Case{9, 4, 0}, Case{0, 3, 3}, Case{9, kNoReference, 0}}) {
    dpb.AfterFrames(c.framesSinceIdr);
    bool nonReference = false;
    uint32_t index = c.asked;
    const _sVEXOFrameInfo frameInfo{.frameNumber = 5, .frameType = kFrameP};
    dpb.DPBSanityCheck(&nonReference, &index, frameInfo);
    EXPECT_EQ(index, c.given) << c.framesSinceIdr << " frames, index " << c.asked;
  }
  for (const eFrameType type : {kFrameIdr, kFrameIntraRestart, kFrameP, kFrameI}) {
    bool nonReference = true;
    uint32_t index = 0;
    const _sVEXOFrameInfo frameInfo{.frameNumber = 5, .frameType = type};
    dpb.DPBSanityCheck(&nonReference, &index, frameInfo);
    EXPECT_EQ(nonReference, type == kFrameP || type == kFrameI) << type;
  }
}

TEST(HevcReferenceSets, APictureNamesTheSpsSetOfItsPlaceAfterTheIntraPicture) {
  struct Case {
    uint32_t layers;
    std::vector<uint32_t> indices;  // of the pictures 0, 1, 2 ... after the intra picture
  };
  for (const Case& c : {
           Case{1, {0, 1, 2, 3, 0, 0}},
           Case{2, {0, 3, 2, 5, 4, 1, 6, 1, 0, 1}},
           Case{3, {0, 7, 8, 9, 4, 5, 6, 1, 2, 3, 1, 2, 0}},
           Case{4, {0, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 0}},
           Case{5, {0, 0, 1, 2, 3, 4, 0, 1}},
       }) {
    CHevcReferenceSets sets(
        {.MaxPicOrderCntLsb = 256, .temporalLayers = c.layers, .extendedLayers = true});
    sets.BeginPicture(0, true, true);
    const H265VideoEncoderDPB dpb(Config(192, 128), false);
    const sHevcReferenceChoice lastChoice{};
    const HEVC_SPS_LONG_TERM_RPS spsLongTerm{};
    const _sVEXOFrameInfo frameInfo{.frameNumber = 1, .frameType = kFrameP};
    for (uint32_t d = 0; d < c.indices.size(); ++d) {
      HEVC_SLICE_RPS slice{};
      sets.SetRpsVars({.frameInfo = frameInfo,
                       .slice_type = kSliceP,
                       .slice_pic_order_cnt_lsb = d,
                       .hierarchicalMode = kHierarchyNone,
                       .dpb = dpb,
                       .lastChoice = lastChoice},
                      &slice, spsLongTerm);
      EXPECT_EQ(slice.strps.short_term_ref_pic_set_idx, c.indices[d])
          << c.layers << " layers, picture " << d;
      // Only the intra picture itself may name a set of the SPS once frames are left out.
      EXPECT_EQ(slice.strps.short_term_ref_pic_set_sps_flag, 1u) << c.layers << " layers, " << d;
    }
  }
}

TEST(HevcReferenceSets, TheLongTermPictureIsLeftOutOfTheShortTermSetAndItsDistanceMerged) {
  struct Case {
    uint32_t poc;
    std::vector<int32_t> kept;  // the distances of the pictures kept, from the current one
  };
  // The set names the three pictures before the current one. With a long-term picture every
  // fourth, 8 is left out of 9's set; 8's own set has none to leave out, so it loses its last.
  for (const Case& c : {Case{9, {-2, -3}}, Case{8, {-1, -2}}}) {
    CHevcReferenceSets sets({.MaxPicOrderCntLsb = 256, .longTermPeriod = 4});
    auto sps = std::make_unique<HEVC_SPS_SHORT_TERM_RPS>();
    sps->num_short_term_ref_pic_sets = 1;
    HEVC_SHORT_TERM_RPS& set = sps->rps[0];
    set.num_negative_pics = 3;
    for (uint32_t i = 0; i < 3; ++i) {
      set.used_by_curr_pic_s0_flag[i] = 1;
    }
    sets.program_sh_rps_for_ltref(c.poc, sps.get());
    const HEVC_SHORT_TERM_RPS& built = sps->rps[1];
    ASSERT_EQ(built.NumNegativePics, c.kept.size()) << c.poc;
    EXPECT_EQ(built.NumPositivePics, 0u);
    for (uint32_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(built.DeltaPocS0[i], c.kept[i]) << c.poc << " " << i;
      EXPECT_EQ(built.UsedByCurrPicS0[i], 1) << c.poc << " " << i;
    }
  }
}

std::unique_ptr<H265VideoEncoderDPB> HevcBuffers(uint32_t references, bool pocMode) {
  static const auto host = HostBuffers();
  auto dpb = std::make_unique<H265VideoEncoderDPB>(Config(192, 128), pocMode);
  EXPECT_EQ(dpb->ProvideReferenceFrames(references, host.get()), 0u);
  return dpb;
}

TEST(HevcPictureBuffers, ASearchForAnAnchorFindsTheNewestAfterTheLastCraPicture) {
  auto dpb = HevcBuffers(2, false);
  const H265VideoEncoderDPB& buffers = *dpb;
  FrameRun<H265VideoEncoderDPB> run(std::move(dpb));
  for (const eFrameType type : {kFrameIdr, kFrameP, kFrameP}) {
    run.Code(type);
  }
  EXPECT_EQ(buffers.getValidRefPocForP(3, 0, 0).poc, 2u);
  EXPECT_EQ(buffers.getValidRefPocForP(3, 0, 0, 2).poc, 1u);
  EXPECT_EQ(buffers.getValidRefPocForP(2, 0, 0).poc, 1u);
  EXPECT_FALSE(buffers.getValidRefPocForP(3, 0, 3));
  EXPECT_EQ(buffers.getValidRefPoc(H265VideoEncoderDPB::kBackward, 3, 1, 1).poc, 2u);
  EXPECT_FALSE(buffers.getValidRefPoc(H265VideoEncoderDPB::kForward, 3, 1, 1));
}

TEST(HevcPictureBuffers, InPocModeAPictureThatNoListNamesIsFreed) {
  FrameRun<H265VideoEncoderDPB> run(HevcBuffers(2, true));
  EXPECT_EQ(run.Code(kFrameIdr).recon, 0);
  const auto p1 = run.Code(kFrameP, false, {0});
  EXPECT_EQ(p1.reference, 0);
  EXPECT_EQ(p1.recon, 1);
  // P2 refers past P1 to the IDR picture and leaves P1 out, whose buffer takes P2.
  const auto p2 = run.Code(kFrameP, false, {0});
  EXPECT_EQ(p2.reference, 0);
  EXPECT_EQ(p2.recon, p1.recon);
  // P3 keeps only P2: the IDR picture's buffer is free again and takes P3.
  const auto p3 = run.Code(kFrameP, false, {2});
  EXPECT_EQ(p3.reference, 1);
  EXPECT_EQ(p3.recon, 0);
  EXPECT_EQ(p3.pic.sRef.lists[kList0].Y_MSB[1], 0u);
}

}  // namespace
}  // namespace vexo
