// The generation-8 layer's defaults and outputs, judged from outside: the colour-range tables
// against the ITU-R recommendations' matrices, the statistics window's worked example, the gamma's
// octaves, the duty-cycle tables as the decimation service holds them, the back-end formats, the
// processing windows that the capture filter is given, and the sensor interfaces' queue chains in
// the registers.

#include <cmath>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/controller/gen8/sule_defaults.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/CVisionResize.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ChannelLifecycle;

/// RGB to YCbCr by a recommendation's luma weights, full or limited ("studio") swing.
std::array<double, 9> YCbCrMatrix(double kr, double kb, bool limited) {
  const double kg = 1.0 - kr - kb;
  const double luma = limited ? 219.0 / 255.0 : 1.0;
  const double chroma = limited ? 224.0 / 255.0 : 1.0;
  const double cb = chroma / (2.0 * (1.0 - kb));
  const double cr = chroma / (2.0 * (1.0 - kr));
  return {luma * kr,     luma * kg,     luma * kb, -cb * kr, -cb * kg,
          cb * (1 - kb), cr * (1 - kr), -cr * kg,  -cr * kb};
}

TEST(Generation8Outputs, ColourRangesAreTheRecommendationsMatrices) {
  struct {
    uint32_t mode;
    double kr, kb;
    bool limited;
  } const ranges[] = {
      {0, 0.299, 0.114, false},    // BT.601 full
      {1, 0.299, 0.114, true},     // BT.601 limited
      {2, 0.2126, 0.0722, true},   // BT.709 limited
      {3, 0.2126, 0.0722, false},  // BT.709 full
  };
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.mode);
    const int16_t* table = CDSControllerSule::ColorRangeTable(range.mode);
    ASSERT_NE(table, nullptr);
    const std::array<double, 9> m = YCbCrMatrix(range.kr, range.kb, range.limited);
    for (int i = 0; i < 9; ++i) {
      EXPECT_LE(std::abs(table[i] - m[i] * 4096.0), 1.0) << i;
    }
  }
  EXPECT_EQ(CDSControllerSule::ColorRangeTable(4), nullptr);
}

TEST(Generation8Outputs, HostFormatsBecomeTheScalersFormatAndPacking) {
  struct {
    uint32_t pixel, format, pack;
  } const cases[] = {{0x00, 4, 1}, {0x12, 5, 1}, {0x13, 5, 0}, {0x19, 2, 1}, {0x1A, 2, 0},
                     {0x1B, 1, 1}, {0x1C, 6, 1}, {0x14, 0, 1}, {0xFF, 0, 1}};
  for (const auto& c : cases) {
    uint32_t format = 99;
    uint32_t pack = 99;
    CDSControllerSule::BesFormatGet(c.pixel, &format, &pack);
    EXPECT_EQ(format, c.format) << c.pixel;
    EXPECT_EQ(pack, c.pack) << c.pixel;
  }
}

TEST(Generation8Defaults, TheStatisticsWindowIsCentredOnTheModulesShare) {
  struct {
    uint32_t c, a, b;
    std::array<uint16_t, 4> window;
  } const cases[] = {
      {0, 80, 60, {50, 50, 900, 900}},    // no module share: 90 % each way
      {2, 80, 60, {100, 200, 800, 600}},  // the module's 80 % by 60 %
      {2, 150, 0, {0, 495, 1000, 10}},    // shares beyond the frame or of nothing are clamped
  };
  for (const auto& c : cases) {
    sDSCChannelInfo info{};
    info.hwInfoC = c.c;
    info.hwInfoA = c.a;
    info.hwInfoB = c.b;
    uint16_t window[4] = {};
    StatWindowDefault(info, window);
    EXPECT_EQ((std::array<uint16_t, 4>{window[0], window[1], window[2], window[3]}), c.window);
  }
}

TEST(Generation8Defaults, TheStatisticsGammaGives32CodesAnOctave) {
  const auto& gamma = DefaultStatGamma();
  EXPECT_EQ(gamma[0], 0);
  EXPECT_EQ(gamma[1], 16);
  for (unsigned octave = 1; octave < 8; ++octave) {
    EXPECT_EQ(gamma[1u << octave], 32 * octave);
  }
  EXPECT_EQ(gamma[256], 255);  // 256 would pass the 8-bit code
  EXPECT_EQ(gamma[3], 51);     // 32 log2 3 = 50.7
}

// The base gamma is the ITU-R BT.709 transfer function: linear below 0.018, a 0.45 power above.
TEST(Generation8Defaults, TheBaseGammaIsTheBt709TransferFunction) {
  const auto& gamma = BaseGammaBt709();
  EXPECT_EQ(gamma[0], 0);
  EXPECT_EQ(gamma[4], 4590);          // 4.5 x 4/256 of 65280, on the linear part
  EXPECT_NEAR(gamma[128], 46056, 1);  // 0.7055 at half scale
  EXPECT_EQ(gamma[256], 65280);
  for (unsigned i = 1; i < gamma.size(); ++i) {
    EXPECT_GT(gamma[i], gamma[i - 1]) << i;
  }
}

// The set-up's noise-filter defaults, the reset's pipeline programming and the static defect
// tables each need the Bayer processing; with its adapter (and the noise/colour one for the
// gamma) they succeed.
TEST_F(ChannelLifecycle, PipelineStepsNeedTheProcessingAdapters) {
  Configure(0);
  EXPECT_EQ(controller->ProcessingPipeInit(0, 0), -1);
  EXPECT_EQ(controller->StaticDPCSetup(Info(0)), -1);
  CAlgoControlBayerProc bayer("Bayer", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlNoiClrProc noiClr("NoiClr", nullptr, 1, kAlgoControlMappingShared);
  flow.bayerProc = &bayer;
  flow.noiClrProc = &noiClr;
  EXPECT_EQ(controller->ProcessingPipeInit(0, 0), 0);
  EXPECT_EQ(controller->StaticDPCSetup(Info(0)), 0);
  flow.bayerProc = nullptr;
  flow.noiClrProc = nullptr;
}

TEST_F(ChannelLifecycle, SetUpInstallsTheDutyCycleTablesInTheDecimationService) {
  Configure(0);
  CPipelineDecimationService* service = CPipelineDecimationService::instance;
  ASSERT_NE(service, nullptr);
  struct {
    int index;
    uint32_t block, run, period;
  } const cases[] = {
      {0, 25, 1, 1}, {1, 16, 16, 16}, {1, 8, 2, 16},  {6, 8, 2, 8},  {6, 25, 1, 4},
      {2, 3, 3, 4},  {5, 8, 1, 1},    {4, 20, 4, 16}, {7, 17, 1, 1}, {8, 7, 4, 4},
  };
  for (const auto& c : cases) {
    int unused = -1;
    int table = c.index;
    uint32_t run = 0;
    uint32_t period = 0;
    ASSERT_EQ(service->GetConfigSetting(c.block, 0, unused, table, &run, &period), 0)
        << c.index << " " << c.block;
    EXPECT_EQ(run, c.run) << c.index << " " << c.block;
    EXPECT_EQ(period, c.period) << c.index << " " << c.block;
  }
  EXPECT_EQ(controller->SuleInfoGet(0)->statGrid[0], 16);
}

TEST_F(ChannelLifecycle, OutputCropsSetTheCaptureOutputsWindowAndTheRestOnlyForAZoom) {
  Configure(0);
  auto windows = [this] {
    std::vector<uint32_t> found;
    for (const testing::sCaptureCall& call : capture.calls) {
      if (call.type == ic_cmd::ProcWindowSizeSet::code) {
        found.push_back(
            ArgumentsOf<ic_cmd::ProcWindowSizeSet>(const_cast<uint8_t*>(call.record.data()))
                .window);
      }
    }
    return found;
  };
  Info(0)->bZoomPending = 0;
  capture.calls.clear();
  controller->OutputCropSet(Info(0));
  EXPECT_EQ(windows(), (std::vector<uint32_t>{3}));

  Info(0)->bZoomPending = 1;
  capture.calls.clear();
  controller->OutputCropSet(Info(0));
  EXPECT_EQ(windows(), (std::vector<uint32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(Info(0)->bZoomPending, 0);

  // A mode past the four ranges programs nothing.
  EXPECT_EQ(controller->OutputColorRangeConfig(Info(0), 4, 0), -1);
}

TEST_F(ChannelLifecycle, OutputsGoToTheAlgorithmControlsAdaptersAndFailWithoutThem) {
  Configure(0);
  // Without the flow's adapters each step that needs one fails.
  EXPECT_EQ(controller->OutputConfigSet(Info(0)), -1);
  EXPECT_EQ(controller->OutputCropSet(Info(0), 0), -1);
  EXPECT_EQ(controller->OutputColorRangeConfig(Info(0), 0, 2), -1);
  Info(0)->bSbsStill = 0;
  EXPECT_EQ(controller->CropRegionSet(Info(0)), -1);

  // Adapters that reach no algorithm control take every call and answer 0.
  CAlgoControlBayerProc bayer("Bayer", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlNoiClrProc noiClr("NoiClr", nullptr, 1, kAlgoControlMappingShared);
  CAlgoControlBESProc bes("BES", nullptr, 1, kAlgoControlMappingShared);
  flow.bayerProc = &bayer;
  flow.noiClrProc = &noiClr;
  flow.besProc = &bes;
  EXPECT_EQ(controller->OutputConfigSet(Info(0)), 0);
  EXPECT_EQ(controller->OutputCropSet(Info(0), 0), 0);
  EXPECT_EQ(controller->OutputColorRangeConfig(Info(0), 3, 2), 0);
  EXPECT_EQ(controller->CropRegionSet(Info(0)), 0);
  // With some of them missing, only the steps of the missing ones fail.
  flow.besProc = nullptr;
  EXPECT_EQ(controller->OutputCropSet(Info(0), 1), -1);
  EXPECT_EQ(controller->OutputColorRangeConfig(Info(0), 1, 0), 0);
  flow.bayerProc = nullptr;
  flow.noiClrProc = nullptr;
}

TEST_F(ChannelLifecycle, BackEndPropertiesGoToTheBackEndAdapter) {
  Configure(0);
  uint32_t value = 0;
  EXPECT_EQ(controller->PropertyWrite(0, 0x0802, 1), -1);
  EXPECT_EQ(Info(0)->bZoomMargin, 1);
  EXPECT_EQ(controller->PropertyRead(0, 0x0802, &value), -1);
  // An adapter without an algorithm control takes a write and has nothing to read from.
  CAlgoControlBESProc bes("BES", nullptr, 1, kAlgoControlMappingShared);
  flow.besProc = &bes;
  EXPECT_EQ(controller->PropertyWrite(0, 0x0802, 0), 0);
  EXPECT_EQ(Info(0)->bZoomMargin, 0);
  EXPECT_EQ(controller->PropertyRead(0, 0x0802, &value), -1);
  flow.besProc = nullptr;
}

TEST_F(ChannelLifecycle, AChannelChainsItsInterfaceAndThenItsPartnersOrItsGroups) {
  auto chain = [this](uint32_t sif) {
    const uint64_t low = 0x2'2B80'0000 + sif * 0x88 + 0xC00C;
    const std::vector<uint32_t> writes = registers.WritesTo(low);
    return writes.empty() ? ~0u : writes.back();
  };
  connectivity* wide = CSystemConfigurator::ConnectivitiesGet(0);
  connectivity* tele = CSystemConfigurator::ConnectivitiesGet(1);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(tele, nullptr);
  wide->SIF = 0;
  wide->AUX = -1;  // the default queue mode: two queues
  tele->SIF = 1;
  tele->AUX = 0;
  std::fill(std::begin(tele->lanes), std::end(tele->lanes), -1);
  tele->lanes[0] = 0;
  tele->lanes[1] = 1;  // two streams: eight queues
  controller->SensorInterfacesConfig(Info(0));
  EXPECT_EQ(chain(0), 0x3u);
  EXPECT_EQ(chain(1), 0xFFu << 2);
  for (uint32_t sif = 2; sif < 5; ++sif) {
    EXPECT_EQ(chain(sif), 0u) << sif;
  }

  // With a second camera in its group, the channel and that camera chain their interfaces one
  // after the other in channel order, and the partner outside the group gets no queues.
  connectivity* front = CSystemConfigurator::ConnectivitiesGet(2);
  ASSERT_NE(front, nullptr);
  front->SIF = 2;
  front->AUX = 0;
  std::fill(std::begin(front->lanes), std::end(front->lanes), -1);
  front->lanes[0] = 0;
  front->lanes[1] = 1;
  front->lanes[2] = 2;  // three streams: 0x3FF, and the next run 11 bits on
  Info(2)->bMultiCamMember = 1;
  controller->SensorInterfacesConfig(Info(0));
  EXPECT_EQ(chain(0), 0x3u);
  EXPECT_EQ(chain(1), 0u);
  EXPECT_EQ(chain(2), 0x3FFu << 2);

  // Five cameras in one group leave every chain clear.
  for (uint32_t c = 0; c < 5; ++c) {
    Info(c)->bMultiCamMember = 1;
  }
  controller->SensorInterfacesConfig(Info(0));
  for (uint32_t sif = 0; sif < 5; ++sif) {
    EXPECT_EQ(chain(sif), 0u) << sif;
  }
}

TEST_F(ChannelLifecycle, SetUpGivesTheStatisticsFilterItsDefaultColourRecords) {
  CFEStatWexa statistics("FEStat00", nullptr, testing::kPriority + 1, 16, 0);
  flow.statistics = &statistics;
  Configure(0);
  sFEStatCSCConfig csc{};
  ASSERT_EQ(statistics.CSCConfigGet(&csc), 0);
  // The filter reads its conversion back from the block, which does not report the chroma
  // offsets that it was given.
  const auto* got = reinterpret_cast<const uint8_t*>(&csc);
  constexpr size_t kOffsets = offsetof(sFEStatCSCConfig, chromaOffset);
  EXPECT_EQ(std::memcmp(got, kDefaultStatCsc, kOffsets), 0);
  EXPECT_EQ(
      std::memcmp(got + kOffsets + 4, kDefaultStatCsc + kOffsets + 4, sizeof csc - kOffsets - 4),
      0);
  sFEStatColorHistConfig histogram{};
  ASSERT_EQ(statistics.ColorHistConfigGet(&histogram), 0);
  EXPECT_EQ(std::memcmp(&histogram, kDefaultStatColorHist, sizeof histogram), 0);

  controller->ChannelStart(0);
  eStreamingMode mode{};
  ASSERT_EQ(statistics.ModeGet(&mode), 0);
  EXPECT_EQ(mode, kStreamingOtf);
  controller->ChannelStop(0, false);
  controller->ChannelTearDown(0);
  flow.statistics = nullptr;
}

TEST(Generation12Regions, AnInfraredCameraGetsTheLargestCentredCropOfItsVisionOutput) {
  sDSCChannelInfo info{};
  info.sensorWidth = 640;
  info.sensorHeight = 480;
  sDSCChannelInfoSule sule{};
  CDSControllerWexa::VisionResizeGeometry(&info, &sule);
  EXPECT_EQ(sule.visionResizeOutput[0], 216);
  EXPECT_EQ(sule.visionResizeOutput[1], 256);
  // 480 lines tall at 216:256 is 405 wide, on an even pixel 404, centred.
  EXPECT_EQ(sule.visionResizeCrop.width, 404u);
  EXPECT_EQ(sule.visionResizeCrop.height, 480u);
  EXPECT_EQ(sule.visionResizeCrop.x, 118u);
  EXPECT_EQ(sule.visionResizeCrop.y, 0u);

  // What the host already gave stays.
  sule.visionResizeCrop = {2, 4, 100, 200};
  CDSControllerWexa::VisionResizeGeometry(&info, &sule);
  EXPECT_EQ(sule.visionResizeCrop.width, 100u);
}

// A vision resize that keeps what it is told, on its own task.
class CKeptVisionResize : public CVisionResize {
 public:
  CKeptVisionResize() : CVisionResize("VisionRes0", nullptr, 40, 4, 0, 1, 3, 4) { Spawn(4096); }
  ~CKeptVisionResize() override { CmdTaskDie(); }
  const sBTRect& Crop() const { return crop_; }
  uint16_t Width() const { return outputWidth_; }
};

TEST(Generation12Regions, TheVisionResizeTakesTheGeometryThatIsWorkedOut) {
  vrm::CNativeRig rig;
  CKeptVisionResize resize;
  resize.ShowCmdSendWarnMsg(false);
  ASSERT_EQ(resize.OutputSizeSet(100, 100), 0);
  sDSCChannelInfo info{};
  info.sensorWidth = 640;
  info.sensorHeight = 480;
  sDSCChannelInfoSule sule{};
  sule.visionResize = &resize;
  CDSControllerWexa::VisionResizeGeometry(&info, &sule);
  EXPECT_EQ(resize.Width(), 216);
  EXPECT_EQ(resize.Crop().x, 118u);
  EXPECT_EQ(resize.Crop().width, 404u);
}

}  // namespace
}  // namespace irisk
