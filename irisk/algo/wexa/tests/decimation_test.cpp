// Statistics decimation and crop on a real front-end statistics driver over a register image:
// when the update runs, how regions convert, and the floating windows kept inside the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::DecimationAndCropUpdate;
  using CAlgoControlWexa::FEStatSetup;
  using CAlgoControlWexa::FrameBegin;
  using CAlgoControlWexa::StatDecimationProcess;
  using CAlgoControlWexa::ValidateFloatingWindow;
};

class Decimation : public RegisterImage {
 protected:
  Decimation() {
    image = &NewShadow("Channel");
    driver = std::make_unique<CISPFEStatsDrvWexa>("FEStats0", nullptr, image,
                                                  CISPFEStatsDrvWexa::kInstance0);
    algo.WexaChannelGet(0)->feStatsDrv[0] = driver.get();
    meta = std::make_unique<sMetaData>();
    std::memset(meta.get(), 0, sizeof *meta);
  }
  sAlgoControlStatCfg& Cfg() { return algo.DescriptorGet(0)->statCfg[0]; }
  _FE_3A_Stats_Wexa& Header() {
    return *reinterpret_cast<_FE_3A_Stats_Wexa*>(algo.DescriptorGet(0)->statHeader[0]);
  }

  CProbe algo;
  CIspHWRegConfigWexa* image = nullptr;
  std::unique_ptr<CISPFEStatsDrvWexa> driver;
  std::unique_ptr<sMetaData> meta;
};

TEST_F(Decimation, AnUnchangedCropWithNothingPendingSkipsTheUpdate) {
  meta->pdaf.sensorCrop[2] = 2000;
  meta->pdaf.sensorCrop[3] = 1500;
  Cfg().crop = {0, 0, 2000, 1500};
  Cfg().decimationUpdated = 0;  // a reset asks for one update; this frame has none pending
  Header().cropScaleWidth = 0xBEEF;
  algo.StatDecimationProcess(0, 0, meta.get(), nullptr);
  EXPECT_EQ(Header().cropScaleWidth, 0xBEEF) << "no update";

  meta->pdaf.sensorCrop[2] = 1000;  // a new crop
  Cfg().decimationConfig[0] = 1;    // as the tuning last gave it
  algo.StatDecimationProcess(0, 0, meta.get(), nullptr);
  EXPECT_EQ(Cfg().crop.width, 1000u);
  EXPECT_EQ(Header().cropScaleWidth, 500) << "1000 >> 1";
  EXPECT_EQ(Header().hShift, 1);
  EXPECT_EQ(Header().scaleX, 0x10000u);
  EXPECT_EQ(Cfg().decimationUpdated, 0);
}

TEST_F(Decimation, RegionsConvertIntoTheDecimatedCropAndThumbnailsKeepTheirLeastFactors) {
  sAlgoControlStatCfg& cfg = Cfg();
  cfg.crop = {100, 100, 1000, 800};
  // A histogram region ending 3 pixels past the crop's origin ends at 8.
  cfg.componentRegions[kFEStatHistogram] = {100, 100, 3, 3};
  // Thumbnails in 10 x 10 cells of a 1000 x 800 region: 10 cells across gives the least 16.
  cfg.componentRegions[kFEStatThumbnails] = {100, 100, 1000, 800};
  cfg.thumbnailDownsampleX = cfg.thumbnailDownsampleY = 10;
  algo.DecimationAndCropUpdate(0, 0);
  sBTRect r = {};
  driver->RegionGet(kFEStatHistogram, &r);
  EXPECT_EQ(r.x, 0u);
  EXPECT_EQ(r.y, 0u);
  EXPECT_EQ(r.x + r.width, 8u);
  EXPECT_EQ(r.y + r.height, 8u);
  EXPECT_EQ(Header().thumbnailDsX, 16);
  EXPECT_EQ(Header().thumbnailDsY, 10);
  EXPECT_EQ(Header().thumbnailX, 0) << "a span past the frame's edge starts earlier, not below 0";

  // Tiles narrower than one cell are programmed empty rather than divided by zero.
  cfg.componentRegions[kFEStatTiles] = {100, 100, 5, 5};
  cfg.tileIntervalH = cfg.tileIntervalV = 10;
  algo.DecimationAndCropUpdate(0, 0);
  driver->RegionGet(kFEStatTiles, &r);
  EXPECT_EQ(r.width, 0u);
}

TEST_F(Decimation, AFloatingWindowPastTheFrameMovesToItsLastFourPixels) {
  Cfg().crop = {0, 0, 1000, 800};
  driver->AWBAECongfig(2, true);
  driver->AWBAEWindowCongfig(2, 1000, 100, 1200, 200);
  driver->AWBAECongfig(3, true);
  driver->AWBAEWindowCongfig(3, 100, 100, 200, 200);
  algo.ValidateFloatingWindow(0, 0);
  sBTRect r = {};
  driver->AWBAEWindowGet(2, &r);
  EXPECT_EQ(r.x, 996u);
  EXPECT_EQ(r.width, 4u);
  driver->AWBAEWindowGet(3, &r);
  EXPECT_EQ(r.x, 100u);
  EXPECT_EQ(r.width, 100u);

  // A frame narrower than 8 is left alone: W - 4 would wrap round.
  Cfg().crop = {0, 0, 6, 800};
  driver->AWBAEWindowCongfig(3, 100, 100, 200, 200);
  algo.ValidateFloatingWindow(0, 0);
  driver->AWBAEWindowGet(3, &r);
  EXPECT_EQ(r.x, 100u);
}

// A frame for the set-up: its metadata in a buffer, and its extra information.
class FEStatFrame : public Decimation {
 protected:
  FEStatFrame() {
    const uint64_t sizes[1] = {sizeof(sMetaData)};
    const uint64_t alignments[1] = {64};
    pool = std::make_unique<vrm::CBufferPoolStatic>("Metas", nullptr, 1, 1, sizes, alignments);
    storage.assign(sizeof(sEntry) + sizeof(sFrameExtraInfo), 0);
    entry = reinterpret_cast<sEntry*>(storage.data());
    entry->bufferCount = 2;
    entry->buffers[kRequestSlotMetadata] = pool->Get(vrm::kNoWait);
    frame = entry->buffers[kRequestSlotMetadata]->Data<sMetaData>();
    std::memset(frame, 0, sizeof *frame);
    extra = static_cast<sFrameExtraInfo*>(entry->Payload());
    frame->pdaf.sensorCrop[2] = 2000;
    frame->pdaf.sensorCrop[3] = 1500;
    frame->gen12.altWidth[0] = 4000;
    frame->gen12.altHeight[0] = 3000;
  }
  ~FEStatFrame() override { entry->buffers[kRequestSlotMetadata]->Release(); }
  uint16_t IblcGain(unsigned channel) {
    uint16_t gains[4] = {};
    driver->IBLCDrvGet()->GainGet(gains);
    return gains[channel];
  }
  void Run() {
    algo.FrameBegin(0, entry);
    algo.FEStatSetup(0, entry);
  }

  std::unique_ptr<vrm::CBufferPoolStatic> pool;
  std::vector<uint8_t> storage;
  sEntry* entry = nullptr;
  sMetaData* frame = nullptr;
  sFrameExtraInfo* extra = nullptr;
};

TEST_F(FEStatFrame, ADisabledInstanceIsLeftAlone) {
  Cfg().statEnable = 0;
  const uint16_t before = IblcGain(1);
  frame->focus.aeGain2 = 512;
  Run();
  EXPECT_EQ(IblcGain(1), before);
  EXPECT_EQ(algo.DescriptorGet(0)->stats0En, 0);
}

TEST_F(FEStatFrame, AnInputKindOfFiveToNineForcesInstanceZeroOnUndecimated) {
  sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
  w.bayer.inputKindSwitch = 1;
  struct Case {
    uint32_t kind;
    uint8_t enabled;
  };
  for (const Case c : {Case{4, 0}, Case{5, 1}, Case{9, 1}, Case{10, 0}}) {
    Cfg().statEnable = 0;
    Cfg().decimationConfig[0] = Cfg().decimationConfig[1] = 2;
    w.inputKind = c.kind;
    Run();
    EXPECT_EQ(algo.DescriptorGet(0)->stats0En, c.enabled) << c.kind;
    EXPECT_EQ(Cfg().decimationConfig[0], c.enabled != 0 ? 0 : 2) << c.kind;
    EXPECT_EQ(Cfg().decimationConfig[1], c.enabled != 0 ? 0 : 2) << c.kind;
  }
  // Without the switch the kind forces nothing.
  w.bayer.inputKindSwitch = 0;
  w.inputKind = 5;
  Run();
  EXPECT_EQ(algo.DescriptorGet(0)->stats0En, 0);
}

// Without the frame's own phase-detection configuration, the statistics block's processor is made
// from the channel's sensor description for the block's input on the sensor.
TEST_F(FEStatFrame, TheSensorDescriptionGivesTheStatisticsPathItsPhaseDetectionProcessor) {
  Cfg().statEnable = 1;
  Cfg().focusPixelStatEn = 1;
  const PDAF::Sensor sensor{&PDAF::SENSORDESCR_IG_IMX343_1X1HVC, nullptr,
                            PDAF::Rect{64, 32, 4224, 3024}, 1, 1};
  std::memcpy(algo.DescriptorGet(0)->params.pdafSensor, &sensor, sizeof sensor);
  frame->pdaf.sensorCrop[0] = 8;
  frame->pdaf.sensorCrop[1] = 16;
  frame->statsGen12.cropOffset[0] = 4;
  frame->statsGen12.cropOffset[1] = 2;
  frame->statsGen12.pdpBlackLevel = 4096;
  Run();
  EXPECT_FALSE(driver->PDPDrvGet()->IsPDPBypass());

  // The same processor programmed by hand on a block of its own.
  CIspHWRegConfigWexa& by = NewShadow("Reference");
  CISPFEStatsDrvWexa reference("Reference", nullptr, &by, CISPFEStatsDrvWexa::kInstance0);
  PDAF::ISP::PDP::Input input{};
  input.x = 64 + 8 + 4;
  input.y = 32 + 16 + 2;
  input.w = 2000;
  input.h = 1500;
  input.binX = input.binY = 1;
  input.black = 4096;
  input.enable = input.lensCorrection = 1;
  reference.PDPDrvGet()->PDPSet(sensor, input);
  reference.PDPDrvGet()->PDPBypass(false);
  constexpr uint32_t kPdpWords = 57;
  for (uint32_t k = 0; k < kPdpWords; ++k) {
    const uint32_t offset = CISPFEStatsDrvWexa::kInstance0 + 0x90 + 4 * k;
    EXPECT_EQ(Read(*image, offset), Read(by, offset)) << "word " << k;
  }

  // With the block's phase-detection statistics off it is bypassed.
  Cfg().focusPixelStatEn = 0;
  Run();
  EXPECT_TRUE(driver->PDPDrvGet()->IsPDPBypass());
}

TEST_F(FEStatFrame, AStatisticsGainPast16BitsSaturatesAndRaisesTheAdjustedGain) {
  Cfg().statEnable = 1;
  // 256 x 16 x 0.8858132 + 0.5 = 3628: within 16 bits.
  frame->focus.aeGain2 = 256;
  frame->stats.secondGain = 1000;
  Run();
  EXPECT_EQ(IblcGain(1), 3628);
  EXPECT_EQ(frame->stats.secondGain, 1000);
  // 6000 x 16 x 0.8858132 + 0.5 = 85038: saturated, and the ratio 85038 x 256 / 65535 = 332.
  frame->focus.aeGain2 = 6000;
  Run();
  EXPECT_EQ(IblcGain(1), 65535);
  EXPECT_EQ(IblcGain(3), 65535);
  EXPECT_EQ(frame->stats.secondGain, 1000 * 332 / 256);
}

TEST_F(FEStatFrame, TheHostsSpecialCaseFixesTheGainWordButKeepsItsFactor) {
  Cfg().statEnable = 1;
  const uint64_t sizes[1] = {16 * 1024};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic hosts("Host", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* host = hosts.Get(vrm::kNoWait);
  auto* header = host->Data<sCIspMetaDataShared>();
  std::memset(header, 0, sizes[0]);
  const unsigned geometry = HostMetaSectionOfWord(5);
  uint32_t bytes[kHostMetaSections] = {};
  bytes[geometry] = 1024;
  HostMetaLayOut(1ull << geometry, bytes, sizes[0], header);
  host->Data<uint8_t>()[header->sectionOffset[geometry] + 73] = 1;
  entry->bufferCount = 3;
  entry->buffers[kRequestSlotParameters] = host;
  algo.WexaChannelGet(0)->feStatsColour[0].ccm[4] = 16384;  // unit green on the diagonal
  frame->statsNormalization = 20000;
  frame->pedestalGain = 128;  // a half
  // Green = 256 x base >> 7 with base = gain word x factor >> 8: the host's frame has the gain
  // word 8192 (base 4096), another frame its own (base 10000).
  const struct {
    uint8_t kind;
    int16_t green;
  } cases[] = {{kMetaFrameKindReprocess, 8192}, {kMetaFrameKindPreview, 20000}};
  for (const auto& c : cases) {
    frame->frameKind = c.kind;
    Run();
    int16_t ccm[9] = {};
    driver->CCMCoefficientsGet(ccm);
    EXPECT_EQ(ccm[4], c.green) << int{c.kind};
  }
  entry->buffers[kRequestSlotParameters] = nullptr;
  entry->bufferCount = 2;
  host->Release();
}

TEST_F(FEStatFrame, StillPassesTakeTheAlternativeCropSize) {
  Cfg().statEnable = 1;
  Run();
  EXPECT_EQ(Cfg().inputWidth, 2000u);
  extra->flowKind = kAlgoControlFlowStill;
  Run();
  EXPECT_EQ(Cfg().inputWidth, 4000u);
  EXPECT_EQ(Cfg().inputHeight, 3000u);
}

}  // namespace
}  // namespace irisk
