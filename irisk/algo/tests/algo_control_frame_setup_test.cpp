// The per-frame set-up of a channel: image sizes, the analysis operations and the host metadata,
// each on the filter without its generation layer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/records/tone_curve.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk::testing {
namespace {

class CFrameAlgo : public CTestAlgoControl {
 public:
  using CAlgoControl::FillSlaveMetaData;
  using CAlgoControl::heldMasterMeta_;
  using CAlgoControl::ImageSizeSetup;
  using CAlgoControl::masterChannel_;
  using CAlgoControl::masterKnown_;
  using CAlgoControl::MiscSetup;
  using CAlgoControl::referenceChannel_;
  using CAlgoControl::slaveFillCount_;
  using CAlgoControl::syncGroupMask_;
  using CAlgoControl::UpdateHostMetaData;
  using CTestAlgoControl::CTestAlgoControl;
  /// The filter's own layout record, which the rig's generation layer replaces.
  void OwnHITHInfo(uint64_t channel, sAlgoControlProcessedFrame* frame) {
    CAlgoControl::FillHITHInfo(channel, frame);
  }
};

std::unique_ptr<vrm::CBufferPoolStatic> Pool(const char* name, uint64_t bytes) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {64};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, 4, 1, sizes, alignments);
}

struct Fixture {
  explicit Fixture(vrm::sRigOptions options = {}) : rig(options) { std::memset(&m, 0, sizeof(m)); }
  vrm::CNativeRig rig;
  CFrameAlgo algo{6, 1};
  std::unique_ptr<vrm::CBufferPoolStatic> metas = Pool("M", sizeof(sMetaData));
  vrm::CBuffer* meta = metas->Get(vrm::kNoWait);
  sMetaData& m = *meta->Data<sMetaData>();
  sFrameExtraInfo extra = {};
  ~Fixture() { meta->Release(); }
  sAlgoControlChDescr& D(uint64_t c) { return *algo.DescriptorGet(c); }
};

// Image sizes, as a table of the cases that the set-up must give.
TEST(AlgoControlImageSize, SizesFollowTheScalersAndThePyramidStep) {
  struct Case {
    const char* what;
    uint16_t w, h;
    bool dual;
    uint8_t dualEnable;
    int step;  // a step of sequence 1, or -1
    sSize16 src, half, raw, rsclOut, ms;
  };
  const Case cases[] = {
      {"both raw scalers",
       4000,
       3000,
       true,
       0,
       -1,
       {2064, 3000},
       {2000, 3000},
       {4000, 3000},
       {4000, 3000},
       {4000, 3000}},
      {"both raw scalers, halved raw",
       4000,
       3000,
       true,
       1,
       -1,
       {2064, 3000},
       {2000, 3000},
       {2000, 3000},
       {2000, 3000},
       {2000, 3000}},
      {"pyramid step 2",
       4000,
       3000,
       false,
       0,
       2,
       {4000, 3000},
       {4000, 3000},
       {4000, 3000},
       {1008, 750},
       {504, 375}},
      {"pyramid step 8",
       4000,
       3000,
       false,
       0,
       8,
       {4000, 3000},
       {4000, 3000},
       {4000, 3000},
       {2000, 1500},
       {2000, 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    sAlgoControlChDescr& d = f.D(0);
    f.m.algo.inputRect = {0, 0, c.w, c.h};
    f.m.frameCount = 1;
    d.dualRsclActive = c.dual;
    d.params.dualRsclEnable = c.dualEnable;
    if (c.step >= 0) {
      d.multiStepActive = 1;
      d.msMode = 1;
      d.stepId = static_cast<uint32_t>(c.step);
    }
    f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
    const sAlgoControlImageSize& s = d.size;
    auto eq = [](sSize16 a, sSize16 b) { return a.width == b.width && a.height == b.height; };
    EXPECT_TRUE(eq(s.rsclSrcSize, c.src)) << s.rsclSrcSize.width;
    EXPECT_TRUE(eq(s.rsclHalfSize, c.half)) << s.rsclHalfSize.width;
    EXPECT_TRUE(eq(s.rawProcSize, c.raw)) << s.rawProcSize.width;
    EXPECT_TRUE(eq(s.rsclOutputSize, c.rsclOut))
        << s.rsclOutputSize.width << "x" << s.rsclOutputSize.height;
    EXPECT_TRUE(eq(s.msInputSize, c.ms)) << s.msInputSize.width << "x" << s.msInputSize.height;
    EXPECT_EQ(s.sizeSetupDone, 1);
  }
}

// With the front scaler set, it takes its crop, or the whole processed frame without one, to the
// output size that the frame's metadata carries, and the pipeline after it, up to the back-end
// scaler's source, works at that size.
TEST(AlgoControlImageSize, TheFrontScalerTakesItsCropOrTheWholeFrameToTheMetadatasSize) {
  struct Case {
    const char* what;
    sBTRect crop;
    uint32_t in[2];
  };
  const Case cases[] = {
      {"no crop", {0, 0, 0, 0}, {4224, 3176}},
      {"a crop", {64, 32, 2112, 1588}, {2112, 1588}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    sAlgoControlChDescr& d = f.D(0);
    f.m.algo.inputRect = {0, 0, 4224, 3176};
    f.m.algo.frontScalerOutputSize = 1280u | 960u << 16;
    d.fscl = 1;
    d.params.fsclCrop = c.crop;
    f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
    EXPECT_EQ(d.fsclIn[0], c.in[0]);
    EXPECT_EQ(d.fsclIn[1], c.in[1]);
    EXPECT_EQ(d.fsclOut[0], 1280u);
    EXPECT_EQ(d.fsclOut[1], 960u);
    EXPECT_EQ(d.size.besSrcSize.width, 1280);
    EXPECT_EQ(d.size.besSrcSize.height, 960);
  }
  // Without it the scaler passes the processed frame: in and out alike.
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  f.m.algo.inputRect = {0, 0, 4224, 3176};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(d.fsclIn[0], d.fsclOut[0]);
  EXPECT_EQ(d.fsclOut[0], 4224u);
  EXPECT_EQ(d.size.besSrcSize.width, 4224);
}

TEST(AlgoControlImageSize, PreviewHistogramBottomIsNineTenthsAndFrameZeroNeverChangesSize) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  f.m.algo.inputRect = {0, 0, 1600, 1000};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(d.size.histRegion.y1, 1000u);
  EXPECT_EQ(d.size.histRegionProgrammed.y1, 900u);
  EXPECT_EQ(d.size.noiSizeChanged, 0);  // frame 0
  f.m.frameCount = 5;
  f.m.algo.inputRect = {0, 0, 800, 600};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(d.size.noiSizeChanged, 1);
}

// The tone-mapping block layout of a 4032 x 3024 image: blocks of 472 x 464, the 8 x 6 grid from
// (128, 120) to (3904, 2904), thumbnails every 118 x 116 pixels, the local histograms over the
// 8.5 x 6.5 blocks from (10, 4) to (4022, 3020).
TEST(AlgoControlImageSize, TheThumbnailAndLocalHistogramRegionsAreTheControlRegionsBlockLayout) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  const sAlgoControlImageSize& s = d.size;
  f.m.algo.inputRect = {0, 0, 4032, 3024};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  auto region = [](const sBTRegion& r) { return std::make_tuple(r.x0, r.y0, r.x1, r.y1); };
  EXPECT_EQ(region(s.thumbRegion), std::make_tuple(128u, 120u, 3904u, 2904u));
  EXPECT_EQ(region(s.localHistRegion), std::make_tuple(10u, 4u, 4022u, 3020u));
  EXPECT_EQ(s.layout.blockWidth, 472);
  EXPECT_EQ(s.layout.blockHeight, 464);
  EXPECT_EQ(s.layout.localHistBlockWidth, 118);
  EXPECT_EQ(s.layout.localHistBlockHeight, 116);
  EXPECT_EQ(s.layout.layoutValue[0], 708);  // windows of one and a half blocks
  EXPECT_EQ(s.layout.layoutValue[1], 696);
  EXPECT_EQ(s.layout.sumShift, 2);  // 708 x 696 brought below 131072
  // Without a high-quality region the preview candidate keeps the grid it had.
  EXPECT_EQ(s.previewLtmCandidate.blockWidth, 0);
  EXPECT_EQ(s.ltmBlockSize.width, 0);

  // The host sees the layout with the frame.
  sAlgoControlProcessedFrame frame = {};
  f.algo.OwnHITHInfo(0, &frame);
  uint16_t thumbWidth = 0;
  std::memcpy(&thumbWidth, frame.hithInfo + 1, sizeof(thumbWidth));
  EXPECT_EQ(thumbWidth, 3776);
  EXPECT_EQ(frame.hithInfo[5], 118);

  // A noise size below 320 x 240 computes no layout: the last one stays.
  f.m.algo.inputRect = {0, 0, 318, 500};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(region(s.thumbRegion), std::make_tuple(128u, 120u, 3904u, 2904u));
}

// A master still lays the tone-mapping grid over its crop: the phase is -0.5 block less the
// grid's origin in blocks. A crop too small for a block keeps the grid it had.
TEST(AlgoControlImageSize, AMasterStillLaysTheToneMappingGridOverItsCrop) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  const sAlgoControlImageSize& s = d.size;
  d.stillFrame = 1;
  f.m.algo.masterFrame = 1;
  f.m.algo.inputRect = {0, 0, 4032, 3024};
  f.m.algo.rawCrop = {0, 0, 4032, 3024};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(s.ltmBlockSize.width, 472);
  EXPECT_EQ(s.ltmBlockSize.height, 464);
  EXPECT_EQ(s.ltmGridStart[0], -32768 - 65536 * 128 / 472);
  EXPECT_EQ(s.ltmGridStart[1], -32768 - 65536 * 120 / 464);
  EXPECT_EQ(s.stillHithLayout.ltmBlockSize.width, 472);
  EXPECT_EQ(s.stillHithLayout.layout.thumbRegion.x1, 3904u);
  EXPECT_EQ(s.ltmRegion.x1, 4032u);

  f.m.algo.rawCrop = {0, 0, 60, 3024};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(s.ltmRegion.x1, 60u);
  EXPECT_EQ(s.ltmBlockSize.width, 472);
  EXPECT_EQ(s.ltmGridStart[0], -32768 - 65536 * 128 / 472);
}

// Where a still lands in the third output's buffer, as a table. A canvas smaller than the output
// puts the still at 0 rather than at a wrapped offset. A still whose channel has no reference
// rectangle shows its whole frame crop, centred at the output's size, where an empty reference
// would give it an empty place and so no picture; a reference twice as wide as the crop gives it
// half the width.
TEST(AlgoControlImageSize, AStillLandsCentredInItsOutputAtTheShareOfItsReference) {
  struct Case {
    const char* what;
    sBTRect frame, reference;
    uint16_t outW, outH, bufW, bufH;
    sSize16 origin, size;
  };
  const Case cases[] = {
      {"a small canvas",
       {0, 0, 4000, 3000},
       {0, 0, 4000, 3000},
       2000,
       1500,
       1000,
       1600,
       {0, 50},
       {2000, 1500}},
      {"no reference", {0, 0, 1296, 736}, {}, 512, 288, 640, 320, {64, 16}, {512, 288}},
      {"a wider reference",
       {0, 0, 1296, 736},
       {0, 0, 2592, 736},
       512,
       288,
       640,
       320,
       {64, 16},
       {256, 288}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    sAlgoControlChDescr& d = f.D(0);
    f.m.algo.inputRect = f.m.algo.frameCrop = {c.frame.x, c.frame.y, c.frame.width, c.frame.height};
    d.stillFrame = 1;
    d.size.stillReferenceRect = c.reference;
    d.bes[2].outW = c.outW;
    d.bes[2].outH = c.outH;
    d.params.outBufW[2] = c.bufW;
    d.params.outBufH[2] = c.bufH;
    f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
    EXPECT_EQ(d.size.stillOutputOrigin.width, c.origin.width);
    EXPECT_EQ(d.size.stillOutputOrigin.height, c.origin.height);
    EXPECT_EQ(d.size.stillOutputSize.width, c.size.width);
    EXPECT_EQ(d.size.stillOutputSize.height, c.size.height);
  }
}

// A still pass reads its frame at the size that its metadata gives, or, without one, at its input
// rectangle's: an empty size would have the engine read no frame at all.
TEST(AlgoControlImageSize, AStillPassWithoutASizeOfItsOwnReadsItsInputRectangle) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  f.m.algo.inputRect = {0, 0, 1296, 736};
  f.extra.flowKind = 2;
  d.stillFrame = 1;
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(d.size.inputFrameSize.width, 1296);
  EXPECT_EQ(d.size.inputFrameSize.height, 736);
  f.m.algo.altInputWidth = 1000;
  f.m.algo.altInputHeight = 700;
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  EXPECT_EQ(d.size.inputFrameSize.width, 1000);
  EXPECT_EQ(d.size.inputFrameSize.height, 700);
}

TEST(AlgoControlImageSize, RectanglesThatDoNotMeetGiveAnEmptyOne) {
  sBTRect out;
  CAlgoControl::FindCommonRect({0, 0, 100, 100}, {50, 60, 100, 100}, &out);
  EXPECT_EQ(out.x, 50u);
  EXPECT_EQ(out.width, 50u);
  EXPECT_EQ(out.height, 40u);
  CAlgoControl::FindCommonRect({0, 0, 10, 10}, {50, 60, 100, 100}, &out);
  EXPECT_EQ(out.width, 0u);
  EXPECT_EQ(out.height, 0u);
}

// The analysis operations, table-driven.
TEST(AlgoControlAnalysis, SmallOperations) {
  uint16_t table[4];
  const struct {
    uint32_t n;
    uint16_t v;
  } averages[] = {{3, 49152}, {0, 0}, {1, 32768}, {0xFFFFFFFF, 0}};
  for (const auto& c : averages) {
    CAlgoControl::MakeAverageMotiontable(table, 4, c.n);
    EXPECT_EQ(table[3], c.v) << c.n;
  }
  EXPECT_EQ(CAlgoControl::GetOuputScaler(static_cast<eBackEndOutput>(1)), 1u);
  EXPECT_EQ(CAlgoControl::GetOuputScaler(static_cast<eBackEndOutput>(2)), 0u);
  const uint32_t later = 5 | (1u << 13), earlier = 4000;
  EXPECT_GT(CAlgoControl::CompareAddr2(&later, &earlier), 0);
  EXPECT_EQ(CAlgoControl::CompareAddr2(&earlier, &earlier), 0);
  const sCFEStatPixelFilterSelect* sel = CAlgoControl::GetPixelFilterSeletionConfig(0, {});
  EXPECT_EQ(sel[0].select[0], 1);
  EXPECT_EQ(sel[7].select[3], 0);
  EXPECT_EQ(sel[8].select[2], 2);
  EXPECT_EQ(sel[8].select[3], 1);

  vrm::CNativeRig rig;
  CFrameAlgo algo(6, 1);
  const struct {
    uint32_t w, h, tw, th, factor;
  } keys[] = {{4000, 3000, 1000, 750, 2},
              {800, 600, 1000, 750, 0},
              {4000, 3000, 0, 750, 0},
              {64000, 48000, 100, 75, 3}};
  for (const auto& k : keys) {
    EXPECT_EQ(algo.GetKeySubsampleFactor({0, 0, k.w, k.h}, {k.tw, k.th}), k.factor) << k.w;
  }
  sFrameCompanionM$ConfigInfo out = {};
  algo.ComputerFrameCmpnM$Config(0, 100, &out, static_cast<eFlowBaseFrameCompanionGroupID>(1), 2,
                                 0);
  EXPECT_EQ(out.value[0], 28);
  algo.ComputerFrameCmpnM$Config(0, 100, &out, static_cast<eFlowBaseFrameCompanionGroupID>(0), 0,
                                 0);
  EXPECT_EQ(out.value[0], 25);
  EXPECT_EQ(out.value[1], 13);
}

TEST(AlgoControlAnalysis, HdrScoresGuardEmptyHistogramsAndChannelsWithoutAModel) {
  vrm::CNativeRig rig;
  CFrameAlgo algo(6, 1);
  static uint32_t hist[4][256];
  std::memset(hist, 0, sizeof(hist));
  sAlgoControlAnalysis& an = algo.DescriptorGet(0)->analysis;
  an.hdrBias = 0.25f;
  an.hdrTermCount = 2;
  an.hdrTerms[0] = {1, 10, 1.0f};
  an.hdrTerms[1] = {5, 10, 1.0f};
  an.hdrExponent = -1;
  EXPECT_FLOAT_EQ(algo.CalculateHDRScore(0, hist), 0.25f);  // no samples: features are 0
  an.hdrExponent = 1;
  hist[0][10] = 50;
  hist[0][255] = 50;
  EXPECT_FLOAT_EQ(algo.CalculateHDRScore(0, hist), 1.0f);  // 0.25 + 0.5 + 1, clamped
  EXPECT_EQ(algo.CalculateHDRScore(3, hist), -1);
  EXPECT_EQ(algo.CalculateHDRScore(5, hist), -1);
  // Shadow score: a dark picture gives 1; a bright one follows the logistic model.
  hist[3][0] = 100;
  EXPECT_EQ(algo.CalculateHDRShadowScore(0, nullptr, hist, 0, 0, 0), 1);
  hist[3][0] = 0;
  hist[3][200] = 100;
  EXPECT_EQ(algo.CalculateHDRShadowScore(0, nullptr, hist, 0, 0, 0), 0);  // p = 0.028 < 0.2
  EXPECT_EQ(algo.CalculateHDRShadowScore(0, nullptr, hist, 1, 0, 0), 1);  // z = 7.5
  EXPECT_EQ(algo.CalculateHDRShadowScore(3, nullptr, hist, 0, 0, 0), -1);
  EXPECT_EQ(algo.CalculateHDRShadowScore(2, nullptr, hist, 0, 10, 0), 1);
}

// Host metadata: a buffer laid out as the producers lay it out.
struct HostMeta {
  std::unique_ptr<vrm::CBufferPoolStatic> pool;
  vrm::CBuffer* buffer;
  CHostMetaBuffer view{nullptr, 0};
  HostMeta(uint64_t sections, size_t length, uint32_t bigSection = 0) {
    pool = Pool("H", length);
    buffer = pool->Get(vrm::kNoWait);
    std::memset(buffer->Data<uint8_t>(), 0, length);
    uint32_t bytes[kHostMetaSections];
    std::memcpy(bytes, kHostMetaSectionBytes, sizeof(bytes));
    if (bigSection == 0) {
      bytes[HostMetaSectionOfWord(37)] = 8;  // small depth-aid sections, unless asked
    }
    HostMetaLayOut(sections, bytes, length, buffer->Data<sCIspMetaDataShared>());
    view = CHostMetaBuffer(buffer->Data<uint8_t>(), length);
  }
  ~HostMeta() { buffer->Release(); }
  template <typename T>
  T At(unsigned word, size_t offset) const {
    T v{};
    EXPECT_EQ(view.Read(HostMetaSectionOfWord(word), offset, &v, sizeof v), eHostMetaAccess::kDone);
    return v;
  }
};

constexpr uint64_t Bit(unsigned word) { return uint64_t{1} << HostMetaSectionOfWord(word); }

TEST(AlgoControlHostMeta, KeypointSectionFromTheVisionSize) {
  Fixture f;
  CProcWindowService windows("W", nullptr, 6, [] { return 0u; });
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_VISION_RAW_RESIZE2] = {4032, 3024};
  windows.ProcWindowSet(0, 0, nullptr, sizes, false, 0, 1u << PROC_WINDOW_SIZE_VISION_RAW_RESIZE2,
                        {}, {}, false, false, false, false);
  HostMeta h(Bit(5) | Bit(32), 64 * 1024);
  f.D(0).params.keyPointCfg[0] = 16;
  f.D(0).params.keyPointCfg[2] = 100;
  f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
  EXPECT_EQ(h.At<uint32_t>(32, 0), 1u);
  EXPECT_EQ(h.At<uint16_t>(32, 162), 804);
  EXPECT_EQ(h.At<uint16_t>(32, 164), 603);
  EXPECT_EQ(h.At<uint16_t>(32, 166), 4032);
  EXPECT_EQ(h.At<uint16_t>(32, 174), 40);  // (4032 - 32) / 100
  EXPECT_EQ(h.At<uint16_t>(32, 176), 0);   // a step of 0
}

TEST(AlgoControlHostMeta, DepthAidPicksTheWideValueAboveAnAspectOf1_4) {
  const struct {
    uint32_t w, h;
    uint16_t value;
  } cases[] = {{1500, 1000, 22}, {1400, 1000, 11}};
  for (const auto& c : cases) {
    Fixture f;
    HostMeta h(Bit(5) | Bit(37), 64 * 1024);
    sAlgoControlChDescr& d = f.D(0);
    d.misc.depthAid[0] = 7;
    d.misc.depthAid[1] = 11;
    d.misc.depthAid[2] = 22;
    d.bes[0].outW = c.w;
    d.bes[0].outH = c.h;
    f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
    EXPECT_EQ(h.At<uint16_t>(37, 0), 7);
    EXPECT_EQ(h.At<uint16_t>(37, 2), c.value);
  }
}

TEST(AlgoControlHostMeta, ASectionPastTheBufferIsSkipped) {
  Fixture f;
  // The header lists the input section at 272, but the host's buffer ends 8 bytes into it.
  HostMeta layout(Bit(5), 4096);
  constexpr size_t kShort = 272 + 8;
  auto small = Pool("S", kShort);
  vrm::CBuffer* s = small->Get(vrm::kNoWait);
  ASSERT_EQ(s->Size(), kShort);
  std::memset(s->Data<uint8_t>(), 0xEE, kShort);
  std::memcpy(s->Data<uint8_t>(), layout.buffer->Data<uint8_t>(), 272);
  f.m.algo.sensorBlock[0] = 0x11111111;
  f.m.algo.frameCrop = {1, 2, 3, 4};
  f.D(0).camProcMode = 2;
  f.algo.UpdateHostMetaData(0, f.meta, s, &f.extra);
  for (size_t i = 272; i < kShort; ++i) {
    EXPECT_EQ(s->Data<uint8_t>()[i], 0xEE) << i;
  }
  s->Release();
}

// The table's section is 1252 bytes: record 3 would lie over the count at 1248 and pass the
// section's end, so it is refused and three records are the most that a buffer holds.
TEST(AlgoControlHostMeta, SlaveRecordsStopAtTheSectionsEnd) {
  Fixture f;
  f.algo.masterChannel_ = 0;
  f.algo.referenceChannel_ = 0;
  HostMeta master(Bit(5) | Bit(7) | Bit(39), 64 * 1024);
  HostMeta slave(Bit(5) | Bit(7) | Bit(8), 64 * 1024);
  uint16_t v = 0x1234;
  ASSERT_EQ(slave.view.Write(HostMetaSectionOfWord(5), 388, &v, 2), eHostMetaAccess::kDone);
  f.D(1).slaveCameraMode = 0;
  f.D(1).bes[0].outW = 640;
  for (unsigned i = 0; i < 6; ++i) {
    f.algo.FillSlaveMetaData(master.buffer, slave.buffer, &f.extra, 1);
  }
  EXPECT_EQ(master.At<uint32_t>(39, 1248), 3u);
  for (unsigned r = 0; r < 3; ++r) {
    EXPECT_EQ(master.At<uint16_t>(39, 416 * r), 1);
    EXPECT_EQ(master.At<uint16_t>(39, 416 * r + 2), 0x1234);
    EXPECT_EQ(master.At<uint16_t>(39, 416 * r + 40), 640);
    EXPECT_EQ(master.At<uint8_t>(39, 416 * r + 50), 1);
    EXPECT_EQ(master.At<uint16_t>(39, 416 * r + 402), 1);
  }
}

TEST(AlgoControlHostMeta, ABracketedStillTakesItsBracketsNoiseReduction) {
  Fixture f;
  HostMeta h(Bit(5) | Bit(12), 64 * 1024);
  sAlgoControlChDescr& d = f.D(0);
  d.stillFrame = 1;
  d.mbnr[0].mbnrMode = 7;
  d.bracketingTuning.bracketCount = 21;
  d.bracketingTuning.bracket[20].mbnrMode = 2;
  d.bracketingTuning.bracket[20].mbnr = 1;
  d.tuning.mbnrStrength[0] = 99;
  f.m.algoControl.bracketIndex = 20;
  f.m.algo.algoCaptureKind = 16;
  f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
  EXPECT_EQ(h.At<uint32_t>(12, 244), 7u);  // the video record as it stands
  EXPECT_EQ(h.At<uint32_t>(12, 260), 2u);  // the still record from bracket 20
  EXPECT_EQ(h.At<uint8_t>(12, 264), 1);
  EXPECT_EQ(h.At<uint8_t>(12, 265), 99);
  EXPECT_EQ(h.At<uint8_t>(12, 243), 1);
  // An index past the table leaves the record alone.
  f.m.algoControl.bracketIndex = 21;
  d.mbnr[1].mbnrMode = 5;
  f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
  EXPECT_EQ(h.At<uint32_t>(12, 260), 5u);
}

TEST(AlgoControlMiscSetup, RawFormatsAndTheSlavesCopyOfTheMastersMetadata) {
  const struct {
    uint32_t code;
    int32_t format;
  } formats[] = {{0, 0}, {4, 9}, {5, -1}, {7, 18}, {11, 16}, {14, 10}, {15, 4}, {16, -1}};
  for (const auto& c : formats) {
    EXPECT_EQ(CAlgoControl::RawFormatOf(c.code), c.format) << c.code;
  }

  Fixture f;
  f.algo.masterKnown_ = 1;
  f.algo.masterChannel_ = 0;
  for (unsigned c : {0u, 1u, 4u}) {
    f.D(c).msControlled = 1;
  }
  HostMeta master(Bit(5) | Bit(39), 64 * 1024);
  HostMeta slave(Bit(5), 64 * 1024);
  f.m.algo.multiSensorStats = 3 | 2;  // three cameras, statistics bit 1
  f.m.algo.masterFrame = 1;
  f.algo.MiscSetup(0, f.meta, master.buffer, &f.extra);
  ASSERT_EQ(f.algo.heldMasterMeta_, master.buffer);
  f.m.algo.masterFrame = 0;
  f.algo.MiscSetup(1, f.meta, slave.buffer, &f.extra);
  f.algo.MiscSetup(1, f.meta, slave.buffer, &f.extra);  // the same slave again: no second fill
  EXPECT_EQ(master.At<uint32_t>(39, 1248), 1u);
  EXPECT_EQ(f.algo.slaveFillCount_, 2u);
  f.algo.MiscSetup(4, f.meta, slave.buffer, &f.extra);
  EXPECT_EQ(master.At<uint32_t>(39, 1248), 2u);
  EXPECT_EQ(f.algo.heldMasterMeta_, nullptr);  // released at the third camera
}

TEST(AlgoControlMiscSetup, ColourOutputModeAndOutputChange) {
  const struct {
    uint8_t ycc, bes0, bes1;
    uint32_t mode;
  } cases[] = {{0, 1, 1, 0}, {1, 0, 0, 2}, {1, 1, 0, 3}, {1, 0, 1, 3}};
  for (const auto& c : cases) {
    Fixture f;
    sAlgoControlChDescr& d = f.D(0);
    d.YCCEn = c.ycc;
    d.bes[0].outEn = c.bes0;
    d.bes[1].outEn = c.bes1;
    d.outputChanged = 1;
    f.m.frameCount = 42;
    f.algo.MiscSetup(0, f.meta, nullptr, &f.extra);
    EXPECT_EQ(f.m.algo.colourOutputMode, c.mode);
    EXPECT_EQ(d.outputChanged, 0);
    EXPECT_EQ(d.outputChangeFrameNumber, 42u);
    EXPECT_EQ(d.misc.outputChangeValid, 1);
  }
}

// Processing modes 1 and 3 make the frame colour-neutral: unity gains in every gain set and an
// identity colour matrix. Other modes leave the frame's colour alone.
TEST(AlgoControlMiscSetup, AColourNeutralFrameHasUnityGainsInEverySetAndAnIdentityMatrix) {
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    Fixture f;
    f.m.algo.processingMode = mode;
    for (unsigned k = 0; k < 4; ++k) {
      f.m.wbGain[k] = static_cast<uint16_t>(5000 + k);
      for (auto& set : f.m.ae.wbCalGain) {
        set[k] = static_cast<uint16_t>(7000 + k);
      }
    }
    for (unsigned i = 0; i < 9; ++i) {
      f.m.ae.ccm[i] = static_cast<int16_t>(100 + i);
    }
    f.algo.MiscSetup(0, f.meta, nullptr, &f.extra);
    const bool neutral = mode == 1 || mode == 3;
    for (unsigned k = 0; k < 4; ++k) {
      EXPECT_EQ(f.m.wbGain[k], neutral ? 4096 : 5000 + k) << k;
      for (const auto& set : f.m.ae.wbCalGain) {
        EXPECT_EQ(set[k], neutral ? 4096 : 7000 + k) << k;
      }
    }
    for (unsigned i = 0; i < 9; ++i) {
      EXPECT_EQ(f.m.ae.ccm[i], neutral ? (i % 4 == 0 ? 4096 : 0) : 100 + i) << i;
    }
  }
}

TEST(AlgoControlMiscSetup, TheRawBlockStartsAtTheSensorsFirstPixel) {
  Fixture f({.channels = true});
  bench::CIspBench bench(f.rig);
  CIspHWRegConfigWexa::Init(3, 3);
  {
    CIspHWRegConfigWexa image("Image", nullptr, 0, 0);
    CISPRawProcDrvWexa raw("Raw", nullptr, &image);
    f.D(0).rawProcDrv = &raw;
    for (uint32_t first : {2u, 1u}) {
      f.m.formatWord = uint64_t{first} << format_word::kFirstPixelShift | 3;  // Bayer order 3
      f.algo.MiscSetup(0, f.meta, nullptr, &f.extra);
      uint32_t value = 0;
      image.ReadRegValue(0x3C00C, value);
      EXPECT_EQ(value & 3, first);
    }
    f.D(0).rawProcDrv = nullptr;
  }
  CIspHWRegConfigWexa::Destroy();
}

class CHighQualityTuning : public CSensorTuningParam {
 public:
  using CSensorTuningParam::CSensorTuningParam;
  int GetHighQualitySensorRawRegion(uint16_t, sBTRect* region) override {
    *region = {0, 0, 2000, 2000};
    return 1;
  }
};

// The control region is found in the sensor's domain, so the high-quality region bounds it there,
// before the region is taken to the statistics' domain: a front scaler of 2:1 halves it once.
TEST(AlgoControlImageSize, TheControlRegionIsBoundedByTheHighQualityRegionInTheSensorsDomain) {
  Fixture f;
  CProcWindowService windows("W", nullptr, 6, [] { return 0u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  for (auto& c : crops) {
    c = {0, 0, 64, 64};
  }
  for (auto& s : sizes) {
    s = {64, 64};
  }
  crops[PROC_WINDOW_CROP_RAW] = crops[PROC_WINDOW_CROP_ISP_INPUT] =
      crops[PROC_WINDOW_CROP_FES] = {0, 0, 2000, 2000};
  sizes[PROC_WINDOW_SIZE_SENSOR] = {2000, 2000};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {1000, 1000};
  windows.FsclEnableSet(0, true, true);
  windows.ProcWindowSet(0, 0, crops, sizes, false, 0xFFFF, 0x3FFF, {}, {}, false, false, false,
                        false);
  CTuningParamService tuning("Tuning", nullptr);
  CHighQualityTuning sensor("Sensor", nullptr);
  tuning.TuningParamRegister(0, &sensor);
  f.D(0).windowRecord = {0, 0, 1000, 1000};
  f.m.algo.inputRect = {0, 0, 1000, 1000};
  f.m.algo.histogramRegion = {0, 0, 1000, 1000};
  f.algo.ImageSizeSetup(0, f.meta, nullptr, &f.extra);
  const sBTRect roi = f.D(0).size.hithControlRoi;
  EXPECT_EQ(std::tie(roi.x, roi.y, roi.width, roi.height), std::make_tuple(0u, 0u, 1000u, 1000u));
  tuning.TuningParamUnregister(0);
}

TEST(AlgoControlImageSize, AControlRegionNarrowerThan320IsWidenedAboutItsCentre) {
  Fixture f;
  CProcWindowService windows("W", nullptr, 6, [] { return 0u; });
  sAlgoControlChDescr& d = f.D(0);
  d.windowRecord = {0, 0, 4000, 3000};
  f.m.algo.histogramRegion = {0, 0, 1000, 1000};
  sBTRect out = {};
  // Without sizes the mapped region is empty: it is widened to 320 x 240 about its centre.
  EXPECT_EQ(f.algo.GetControlRoiForHith(&f.m, &d, {0, 0, 4000, 3000}, &out, false), 1);
  EXPECT_EQ(out.width, 320u);
  EXPECT_EQ(out.height, 240u);
  EXPECT_EQ(out.x, 0u);  // 0 + 1 / 2 - 160, held at 0
}

TEST(AlgoControlHostMeta, ManualToneMappingCopiesNoMoreThanWasStored) {
  Fixture f;
  HostMeta h(Bit(5) | Bit(13) | Bit(24), 128 * 1024);
  auto results = Pool("L", sizeof(sLTMMetaDataBuffer));
  vrm::CBuffer* ltm = results->Get(vrm::kNoWait);
  std::memset(ltm->Data<uint8_t>(), 0, sizeof(sLTMMetaDataBuffer));
  sAlgoControlChDescr& d = f.D(0);
  d.ltmLatest = ltm;
  uint8_t stored[100];
  std::memset(stored, 0xAB, sizeof(stored));
  sAlgoControlManual& manual = d.params.paramManual;
  manual.mode[3] = 2;
  manual.pLTMData = stored;
  manual.ltmDataCapacity = sizeof(stored);
  manual.ltmCount = 1040;
  uint8_t* grid = h.view.Locate(HostMetaSectionOfWord(24), 6, 6 * 1040);
  ASSERT_NE(grid, nullptr);
  std::memset(grid, 0x55, 6 * 1040);
  f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
  EXPECT_EQ(h.At<uint32_t>(24, 0), 0x00080001u);
  EXPECT_EQ(h.At<uint32_t>(24, 35336), 0x00060008u);
  EXPECT_EQ(h.At<uint16_t>(24, 35342), 65);
  for (size_t i = 0; i < 6 * 1040; ++i) {
    ASSERT_EQ(grid[i], i < sizeof(stored) ? 0xAB : 0) << i;
  }
  d.ltmLatest = nullptr;
  manual.pLTMData = nullptr;
  ltm->Release();
}

TEST(AlgoControlAnalysis, TheLuxKnobFollowsTheTableModeUnlessHeld) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  ASSERT_NE(d.luxCtrl, nullptr);
  const auto table = static_cast<eLATableID>(4);
  ASSERT_EQ(d.luxCtrl->SetLAMode(table, 0, 77), 0);
  f.m.ae.luxLevel = 300;
  EXPECT_EQ(f.algo.GenerateLuxAdaptiveParams(&d, &f.m), 0);
  EXPECT_EQ(d.analysis.luxKnob, 77);  // manual: the table's level
  uint16_t level = 0;
  d.luxCtrl->GetLuxLevel(level);
  EXPECT_NE(level, 0);
  d.analysis.luxLevelHold = 1;
  ASSERT_EQ(d.luxCtrl->SetLAMode(table, 0, 12), 0);
  f.algo.GenerateLuxAdaptiveParams(&d, &f.m);
  EXPECT_EQ(d.analysis.luxKnob, 77);
}

TEST(AlgoControlAnalysis, GdcStrengthOfChannel2IsLimitedTo1AndChannel4WithPdeTakesHalf) {
  Fixture f;
  sAlgoControlChDescr& two = f.D(2);
  two.params.gdcStrengthSet = 1;
  two.GDCStrength[0] = 1.5f;
  f.algo.UpdateGDCMetaInfo(2, &f.m, {}, 0, 0);  // nothing new: no change
  EXPECT_FLOAT_EQ(two.GDCStrength[0], 1.5f);
  f.algo.UpdateGDCMetaInfo(2, &f.m, {0, 0, 8, 8}, 0, 0);
  EXPECT_FLOAT_EQ(two.GDCStrength[0], 1.0f);
  EXPECT_FLOAT_EQ(two.analysis.maxGdcStrength, 1.0f);
  EXPECT_EQ(two.analysis.gdcMetaUpdated, 1);
  two.GDCStrength[0] = 0.7f;
  f.algo.UpdateGDCMetaInfo(2, &f.m, {1, 1, 1, 1}, 0, 0);
  EXPECT_FLOAT_EQ(two.analysis.maxGdcStrength, 0.7f);  // a smaller commanded strength stands
  sAlgoControlChDescr& four = f.D(4);
  four.pdeEnPreview = 1;
  four.GDCStrength[0] = 0.9f;
  f.algo.UpdateGDCMetaInfo(4, &f.m, {0, 0, 8, 8}, 0, 0);
  EXPECT_FLOAT_EQ(four.GDCStrength[0], 0.5f);
  EXPECT_FLOAT_EQ(four.analysis.maxGdcStrength, 0.5f);
}

// Elsewhere the back-end scaler gives the limit for the frame's input: a wide 4000-pixel input
// takes at most 0.6, a narrow one 0.75. A larger commanded strength is lowered to it.
TEST(AlgoControlAnalysis, GdcStrengthIsLimitedByTheBackEndScalerForItsInput) {
  Fixture f({.channels = true});
  bench::CIspBench bench(f.rig);
  CIspHWRegConfigWexa::Init(3, 3);
  {
    CIspHWRegConfigWexa image("Image", nullptr, 0, 0);
    CISPBESProcDrvWexa bes("Bes", nullptr, &image, nullptr);
    sAlgoControlChDescr& d = f.D(0);
    d.besDrv = &bes;
    d.params.gdcStrengthSet = 1;
    const struct {
      uint32_t w, h;
      float commanded, strength, max;
    } cases[] = {{4000, 2000, 1.5f, 0.6f, 0.6f},
                 {2000, 1500, 0.7f, 0.7f, 0.7f},
                 {2000, 1500, 0.9f, 0.75f, 0.75f}};
    uint32_t frame = 0;
    for (const auto& c : cases) {
      d.size.besSrcSize = {static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h)};
      d.GDCStrength[0] = c.commanded;
      d.analysis.gdcMetaUpdated = 0;
      f.algo.UpdateGDCMetaInfo(0, &f.m, {0, 0, ++frame, 1}, c.w, c.h);
      EXPECT_FLOAT_EQ(d.GDCStrength[0], c.strength) << c.w << " " << c.commanded;
      EXPECT_FLOAT_EQ(d.analysis.maxGdcStrength, c.max) << c.w << " " << c.commanded;
    }
    d.besDrv = nullptr;
  }
  CIspHWRegConfigWexa::Destroy();
}

// The processing-state section carries the colour block's gamma curve, none while the block
// bypasses it, and the block's tone-mapping and colour look-up switches.
// The tone-curve filter's record gives the frame its tone-curve section and colour histograms,
// each only when the record marks it valid; a slave under multi-sensor control takes neither.
TEST(AlgoControlHostMeta, TheToneCurveRecordGivesTheToneCurveSectionAndTheHistograms) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  auto curves = Pool("T", sizeof(sToneCurveMetaData));
  vrm::CBuffer* buffer = curves->Get(vrm::kNoWait);
  auto& curve = *buffer->Data<sToneCurveMetaData>();
  std::memset(&curve, 0, sizeof(curve));
  curve.host.black = 77;
  curve.histogram.red[5] = 1234;
  curve.frameTag = 0x1234;
  d.toneCurveBuf = buffer;
  const struct {
    uint8_t curveValid;
    uint32_t histogramTag;
    uint8_t slave;
    uint16_t black;
    uint32_t red5, tag;
  } cases[] = {
      {1, kCIspHistMetaDataTag, 0, 77, 1234, 0x1234},
      {0, 0, 0, 0, 0, 0x1234},
      {1, kCIspHistMetaDataTag, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    curve.hostCurveValid = c.curveValid;
    curve.histogram.tag = c.histogramTag;
    d.msControlled = c.slave;
    HostMeta h(Bit(5) | Bit(6) | Bit(10) | Bit(13), 64 * 1024);
    f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
    EXPECT_EQ(h.At<uint16_t>(10, offsetof(sCIspMetaDataSharedToneCurve, black)), c.black);
    EXPECT_EQ(h.At<uint32_t>(6, 8 + offsetof(sCIspHistMetaData, red) + 5 * 4), c.red5);
    EXPECT_EQ(h.At<uint32_t>(13, 560), c.tag);
  }
  d.toneCurveBuf = nullptr;
  buffer->Release();
}

TEST(AlgoControlHostMeta, GammaCurveAndColourSwitchesFollowTheColourBlock) {
  Fixture f({.channels = true});
  bench::CIspBench bench(f.rig);
  CIspHWRegConfigWexa::Init(3, 3);
  {
    CIspHWRegConfigWexa image("Image", nullptr, 0, 0);
    CISPCLRProcDrvWexa clr("Clr", nullptr, &image);
    sAlgoControlChDescr& d = f.D(0);
    d.clrProcDrv = &clr;
    for (unsigned i = 0; i < kCurveEntries; ++i) {
      d.params.gammaTable[i] = static_cast<uint16_t>(255 * i + 1);
    }
    f.m.frameCount = 2;
    const struct {
      bool gammaBypass, ltmBypass, clutBypass;
      uint8_t ltc, clut;
    } cases[] = {{false, false, false, 0, 1}, {true, true, true, 0, 0}};
    for (const auto& c : cases) {
      clr.GammaBypass(c.gammaBypass);
      clr.LTMBypass(c.ltmBypass);
      clr.CLUTBypass(c.clutBypass);
      HostMeta h(Bit(5) | Bit(13), 64 * 1024);
      f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
      for (unsigned i = 0; i < kCurveEntries; ++i) {
        ASSERT_EQ(h.At<uint16_t>(13, 36 + 2 * i), c.gammaBypass ? 0 : d.params.gammaTable[i]) << i;
      }
      EXPECT_EQ(h.At<uint8_t>(13, 552), c.ltmBypass ? 0 : clr.IsLTCEnable());
      EXPECT_EQ(h.At<uint8_t>(13, 554), c.clut);
    }
    d.clrProcDrv = nullptr;
  }
  CIspHWRegConfigWexa::Destroy();
}

// The temporal filter's motion parameters come from the channel's tuning, which keeps t5 and t11
// between the gain points, their factors and the second input's points; the section leaves them
// out.
TEST(AlgoControlHostMeta, MotionParametersSkipTheTuningsGaps) {
  struct CTuning : CSensorTuningParam {
    CTuning() : CSensorTuningParam("Tuning", nullptr) {
      for (unsigned i = 0; i < 29; ++i) {
        table.t[i] = static_cast<float>(i + 1);
      }
    }
    const sCTFTuningParam* CTFTuningParamGet() override { return &table; }
    sCTFTuningParam table = {};
  };
  Fixture f;
  CTuning params;
  CTuningParamService service("Service", nullptr);
  service.TuningParamRegister(0, &params);
  CTuningParamService::instance = &service;
  HostMeta h(Bit(5) | Bit(13), 64 * 1024);
  f.algo.UpdateHostMetaData(0, f.meta, h.buffer, &f.extra);
  CTuningParamService::instance = nullptr;
  const unsigned expected[16] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17};
  for (unsigned i = 0; i < 14; ++i) {
    EXPECT_EQ(h.At<uint32_t>(13, 576 + 4 * i), (expected[i] + 1) * 65536u) << i;
  }
  EXPECT_EQ(h.At<uint32_t>(13, 632), 17u * 65536);  // X = t16
  EXPECT_EQ(h.At<uint32_t>(13, 636), 18u * 65536);  // Y = t17
}

TEST(AlgoControlHostMeta, VirtualCropScalingAndTheShrinkBy1_1) {
  Fixture f;
  sAlgoControlChDescr& d = f.D(0);
  d.size.fsclOutputSize = {2000, 1000};
  d.params.besVirtualCrop = {100, 50, 800, 400};  // a space of 1000 x 500
  const sBTRect r = CAlgoControl::VirtualCropScaled(d, {100, 50, 800, 400});
  EXPECT_EQ(r.x, 200u);
  EXPECT_EQ(r.y, 100u);
  EXPECT_EQ(r.width, 1600u);
  EXPECT_EQ(r.height, 800u);
  d.params.besVirtualCrop = {};
  EXPECT_EQ(CAlgoControl::VirtualCropScaled(d, {1, 1, 1, 1}).width, 0u);  // no space: 0
  const sBTRect same = CAlgoControl::Shrunk(d, {0, 0, 1100, 550});
  EXPECT_EQ(same.width, 1100u);
  d.size.shrink11 = 1;
  const sBTRect s = CAlgoControl::Shrunk(d, {0, 0, 1100, 550});
  EXPECT_EQ(s.width, 1000u);
  EXPECT_EQ(s.height, 500u);
  EXPECT_EQ(s.x, 50u);
  EXPECT_EQ(s.y, 25u);
}

}  // namespace
}  // namespace irisk::testing
