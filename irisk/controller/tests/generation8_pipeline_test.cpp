// The generation-8 layer's part in a channel's processing pipe on the whole generation-12
// controller: what its statistics windows, its statistics pipe, its reset, its crops and its
// focus and temporal-filter commands give the algorithm control's blocks, the statistics filter,
// the lens shading and the focus filter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/command_names.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/records/lens_shading.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/tone/CLTM.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk::testing {
namespace {

/// A statistics filter that keeps the black-level corrections it is given.
class CBlackLevelStat : public CFEStatWexa {
 public:
  CBlackLevelStat() : CFEStatWexa("FEStat00", nullptr, kPriority + 1, 16, 0) {}
  std::vector<std::string> calls;
  std::vector<sCFEStatHist1Config> histograms;
  int BLCConfig(eColorChannel c, uint16_t gain, uint32_t black1, uint32_t, uint32_t, uint32_t,
                uint32_t, uint16_t) override {
    return Keep("BLC", c, gain, black1);
  }
  int IBLCConfig(eColorChannel c, uint16_t gain, uint32_t offset1, uint32_t offset2, uint32_t,
                 uint32_t clip2) override {
    return Keep("IBLC", c, gain, offset1 + offset2 + clip2);
  }
  int AFIBLCConfig(eColorChannel c, uint16_t gain, uint32_t offset1, uint32_t offset2, uint32_t,
                   uint32_t clip2) override {
    return Keep("AFIBLC", c, gain, offset1 + offset2 + clip2);
  }
  int Hist1ConfigSet(const sCFEStatHist1Config* config) override {
    histograms.push_back(*config);
    return 0;
  }

 private:
  int Keep(const char* what, eColorChannel c, uint16_t gain, uint32_t value) {
    calls.push_back(std::string(what) + " " + std::to_string(static_cast<uint32_t>(c)) + " " +
                    std::to_string(gain) + " " + std::to_string(value));
    return 0;
  }
};

/// A local tone mapping whose RGB tone-curve switches are kept instead of posted.
class CSwitchLTM : public CLTM {
 public:
  CSwitchLTM() : CLTM("ProbeLTM", nullptr, kPriority + 3, 1, 1, 1) {}
  std::vector<std::string> calls;
  int EnableRGBToneCurve(bool on) override { return calls.emplace_back(on ? "on" : "off"), 0; }
  int StartRGBToneCurve() override { return calls.emplace_back("start"), 0; }
  int StopRGBToneCurve() override { return calls.emplace_back("stop"), 0; }
};

class Generation8Pipeline : public ChannelLifecycle {
 protected:
  Generation8Pipeline() {
    flow.statistics = &stat;
    Configure(0);
    algo.calls.clear();
  }
  ~Generation8Pipeline() override {
    flow.statistics = nullptr;
    flow.focus = nullptr;
  }

  /// The argument blocks of every algorithm-control command of this type, in order.
  std::vector<size_t> CallsOf(int32_t type) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < algo.calls.size(); ++i) {
      if (algo.calls[i].type == type) {
        found.push_back(i);
      }
    }
    return found;
  }
  /// The component switches sent, as (component in the algorithm control's numbering, on).
  std::vector<std::pair<int32_t, uint8_t>> Switches() const {
    std::vector<std::pair<int32_t, uint8_t>> found;
    for (size_t i : CallsOf(kAlgoCmdComponentEnable)) {
      found.emplace_back(algo.At<int32_t>(i, offsetof(sAlgoControlComponentCmd, component)),
                         algo.At<uint8_t>(i, offsetof(sAlgoControlComponentCmd, enable)));
    }
    return found;
  }

  sProbeProcessing<CLifecycleController, CProbeFlow> processing{*controller, flow};
  CProbeAlgoControl& algo = processing.algo;
  const CAlgoControlNoiClrProc& noiClr = processing.noiClr;
  CBlackLevelStat stat;
};

// The colour processing's thumbnails follow the front end's output: six of them when it is at
// least 320 x 240, else all off with their block; the local histogram is switched off there too
// when it is not asked for.
TEST_F(Generation8Pipeline, StatisticsWindowsGiveTheColourProcessingItsThumbnails) {
  sDSCChannelInfo* info = Info(0);
  struct sCase {
    uint16_t width, height;
    uint8_t sbs;
    bool thumbnails;
  } const cases[] = {{640, 480, 0, true},
                     {320, 240, 0, true},
                     {640, 480, 1, true},
                     {638, 480, 1, false},
                     {319, 480, 0, false}};
  const int32_t thumbnailBlock = noiClr.MapComponent(22);
  const int32_t histogramBlock = noiClr.MapComponent(21);
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " sbs " << int{c.sbs});
    info->procWidth = c.width;
    info->procHeight = c.height;
    info->bSbsStill = c.sbs;
    info->bLocalHist = info->bLocalHistDefault = 0;
    algo.calls.clear();
    EXPECT_EQ(controller->StatWindowsSet(0, 0, &stat), 0);
    const std::vector<size_t> sent = CallsOf(kAlgoCmdThumbnailConfigSet);
    ASSERT_EQ(sent.size(), 6u);
    const uint8_t enables[6] = {1, 1, 1, 1, 1, 0};
    const uint32_t inputs[6] = {2, 4, 5, 6, 0, 6};
    for (uint16_t k = 0; k < 6; ++k) {
      const auto config =
          algo.At<sCLRProcHITHThumbnailConfig>(sent[k], offsetof(sAlgoControlThumbnailCmd, config));
      EXPECT_EQ(config.index, k);
      EXPECT_EQ(config.enable, c.thumbnails ? enables[k] : 0);
      EXPECT_EQ(config.generator, 1u);
      EXPECT_EQ(config.input, c.thumbnails ? inputs[k] : 2u);
    }
    const auto switches = Switches();
    const auto off = [&switches](int32_t block) {
      return std::count(switches.begin(), switches.end(), std::make_pair(block, uint8_t{0}));
    };
    EXPECT_EQ(off(thumbnailBlock), c.thumbnails ? 0 : 1);
    EXPECT_EQ(off(histogramBlock), 1);
  }
}

TEST(Generation8StatBlackLevel, TheFocusGainStretchesBlackToWhiteOverSixteenBits) {
  struct sCase {
    uint16_t black;
    uint32_t white, bits;
    sStatBlackLevel expected;
  } const cases[] = {
      // 64 << 6 = 4096; 1023 widens to 65535; 2^32 / 61440 >> 4 = 4369; 2^24 / 4369 = 3840.
      {64, 1023, 10, {4096, 3840, 1024}},
      {256, 4095, 12, {4096, 3840, 4096}},
      // Nothing to widen at 16 bits; a black level at white leaves no span and no gain.
      {0, 0xFFFF, 16, {0, 4096, 0x10000}},
      {4095, 4095, 12, {65520, 0, 4096}},
      // A count past 16 bits is taken as 16.
      {0, 0xFFFF, 20, {0, 4096, 0x10000}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.black << " " << c.white << " " << c.bits);
    const sStatBlackLevel got = StatBlackLevelOf(c.black, c.white, c.bits);
    EXPECT_EQ(got.black16, c.expected.black16);
    EXPECT_EQ(got.focusGain, c.expected.focusGain);
    EXPECT_EQ(got.histogramScale, c.expected.histogramScale);
  }
}

// A module whose hardware information asks for it has its statistics' black level, inverse
// correction and focus correction set for each colour, and the histogram scaled to its bits.
TEST_F(Generation8Pipeline, AStatisticsPipeCorrectsItsBlackLevelWhenItsModuleAsks) {
  sDSCChannelInfo* info = Info(0);
  info->blackLevel = 64;
  for (const uint8_t asks : {0, 1}) {
    SCOPED_TRACE(int{asks});
    capture.hw.hwInfoFlag = asks;
    stat.calls.clear();
    stat.histograms.clear();
    EXPECT_EQ(controller->FEStatPipeInit(0, 1, &stat), 0);
    if (asks == 0) {
      EXPECT_TRUE(stat.calls.empty());
      EXPECT_TRUE(stat.histograms.empty());
      continue;
    }
    const sStatBlackLevel levels = StatBlackLevelOf(
        64, flow.SensorWordGet(0), RawPixelCountGet(eFEPixelFormat{info->rawFormat}));
    std::vector<std::string> expected;
    for (uint32_t c = 0; c < 4; ++c) {
      expected.push_back("BLC " + std::to_string(c) + " 4096 64");
    }
    for (uint32_t c = 0; c < 4; ++c) {
      expected.push_back("IBLC " + std::to_string(c) + " 4096 65535");
      expected.push_back("AFIBLC " + std::to_string(c) + " " + std::to_string(levels.focusGain) +
                         " " + std::to_string(levels.black16 + 0xFFFF));
    }
    EXPECT_EQ(stat.calls, expected);
    ASSERT_EQ(stat.histograms.size(), 1u);
    for (uint32_t scale : stat.histograms[0].scale) {
      EXPECT_EQ(scale, levels.histogramScale);
    }
  }
  capture.hw.hwInfoFlag = 0;
}

// A reset gives the Bayer processing the black level of each colour in the order 0, 3, 1, 2; the
// host's black-level property in the order 0 to 3.
TEST_F(Generation8Pipeline, TheBayerBlackLevelsGoInTheirOrder) {
  const auto colours = [this] {
    std::vector<uint32_t> found;
    for (size_t i : CallsOf(kAlgoCmdBLCConfig)) {
      found.push_back(algo.At<uint32_t>(i, offsetof(sAlgoControlBLCCmd, colour)));
    }
    return found;
  };
  controller->ProcessingPipeInit(0, 1);
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0, 3, 1, 2}));
  algo.calls.clear();
  EXPECT_EQ(controller->PropertyWrite(0, 0x0C03, 32), 0);
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

// The Bayer processing's local tone mapping follows the channel's switch as each reset finds it:
// the host's switch reaches it at the next configuration selection, which resets the channel.
TEST_F(Generation8Pipeline, EachResetSwitchesTheBayerToneMappingAsTheChannelsSwitchStands) {
  constexpr int32_t kBayerToneMapping = 11;  // the Bayer adapter's 5, in the algorithm control's
  sDSCChannelInfo* info = Info(0);
  for (const uint8_t on : {1, 0}) {
    info->bLtmEnable = on;
    algo.calls.clear();
    controller->ChannelReset(0, 0);
    const auto switches = Switches();
    EXPECT_EQ(std::count(switches.begin(), switches.end(), std::make_pair(kBayerToneMapping, on)),
              1)
        << "switch " << int{on};
  }
}

// A one-shot focus request turns continuous focus on in the kind it names (1 for any other, and
// on the boards 172 to 175 always 1) and hands the request to the focus filter.
TEST_F(Generation8Pipeline, FocusNowStartsContinuousFocusAndTheRequest) {
  CAFOrvak focus{"FlowAFDualPrime", nullptr, kPriority, 0, kChannels};
  const vrm::CMultiFilterHarness<CAFOrvak> harness{focus, {kChannels, 1, 4, kChannels, 1, 2}};
  flow.focus = &focus;
  for (const uint32_t kind : {2u, 1u, 7u}) {
    SCOPED_TRACE(kind);
    uint8_t payload[44] = {};
    std::memcpy(payload + 24, &kind, sizeof kind);
    const uint32_t mode = 2;
    std::memcpy(payload + 32, &mode, sizeof mode);
    const uint32_t id = 40 + kind;
    std::memcpy(payload + 40, &id, sizeof id);
    focus.State(0)->cafEnabled = 0;
    focus.State(0)->focusNowPending = 0;
    EXPECT_EQ(controller->ProcessFocusNow(Info(0), payload), 0);
    const sCAFCameraFocusState& s = *focus.State(0);
    EXPECT_EQ(s.cafEnabled, 1);
    EXPECT_EQ(s.cafKind, kind == 2 ? 2 : 1);
    EXPECT_EQ(s.focusNowPending, 1u);
    EXPECT_EQ(s.focusNowRecord.requestId, id);
    EXPECT_EQ(s.focusNowRecord.mode, 1u);  // request mode 2 is taken as 1
  }
  flow.focus = nullptr;
  uint8_t payload[44] = {};
  EXPECT_EQ(controller->ProcessFocusNow(Info(0), payload), 1);  // no focus filter
}

// The temporal filter holds its references from its start: it may then be switched on, and its
// stop gives them back; before a start it cannot be switched on and a stop does nothing.
TEST_F(Generation8Pipeline, TheTemporalFilterCommandsFollowItsStart) {
  const sDSCChannelInfoSule* sule = controller->SuleInfoGet(0);
  Info(0)->maxFesSize[0] = 1920;
  Info(0)->maxFesSize[1] = 1080;
  const auto run = [this](uint32_t id) {
    sMessage m(id, 0);
    return Run(m);
  };
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_ENABLE).result, -1);
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_STOP).result, 0);

  const sAnswer start = run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_START);
  EXPECT_EQ(start.result, 0);
  EXPECT_EQ(start.status, 0u);
  EXPECT_NE(sule->tfReferenceStride, 0u);
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_START).status, kCIspCmdStatusNotAccepted);
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_ENABLE).result, 0);
  EXPECT_EQ(sule->bTemporalFilter, 1);

  algo.calls.clear();
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_STOP).result, 0);
  EXPECT_EQ(sule->tfReferenceStride, 0u);
  EXPECT_EQ(sule->tfState, 0u);
  EXPECT_FALSE(CallsOf(kAlgoCmdTFEnable).empty());  // switched off before the buffers go
  EXPECT_EQ(run(CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_ENABLE).result, -1);
}

// The lens shading's two properties are its filter's, and a crop region gives it (and the Bayer
// processing) its mode from the vertical front-end crop switch.
TEST_F(Generation8Pipeline, TheLensShadingTakesItsPropertiesAndItsModeFromTheCrop) {
  sDSCChannelInfo* info = Info(0);
  EXPECT_EQ(controller->PropertyWrite(0, 0x0305, 3), -1);  // no lens-shading filter
  CLSC2 shading{"LSC20", nullptr, kPriority};
  const vrm::CFilterHarness harness{shading, 2, 1};
  info->lscFilter = &shading;
  EXPECT_EQ(controller->PropertyWrite(0, 0x0305, 3), 0);
  EXPECT_EQ(controller->PropertyWrite(0, 0x0304, 1), 0);
  uint32_t value = 0;
  EXPECT_EQ(controller->PropertyRead(0, 0x0305, &value), 0);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(controller->PropertyRead(0, 0x0304, &value), 0);
  EXPECT_EQ(value, 1u);

  for (const uint8_t noVerticalCrop : {1, 0}) {
    SCOPED_TRACE(int{noVerticalCrop});
    info->bNoVerticalFrontEndCrop = noVerticalCrop;
    algo.calls.clear();
    controller->CropRegionSet(info);
    eLSMode mode{7};
    EXPECT_EQ(shading.LensShadingModeGet(&mode), 0);
    EXPECT_EQ(mode, eLSMode{noVerticalCrop});
    const std::vector<size_t> sent = CallsOf(kAlgoCmdLensShadingModeSet);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(algo.At<uint32_t>(sent[0], offsetof(sAlgoControlWordCmd, value)), noVerticalCrop);
  }
  info->lscFilter = nullptr;
}

// Only with the channel's local tone mapping switched on does a crop region tell the shading where
// the frame lies in the calibration: on a 2x2-binned sensor, the calibration's pixels are the
// unbinned ones, and the algorithm control's description covers the whole raw frame. The shifts
// from the calibration's pixels to the block's are the sensor's binning, and across the binning
// shift on top of it: here a block pixel spans four of the array's columns and two of its rows.
TEST_F(Generation8Pipeline, TheToneMappingSwitchGivesTheShadingWhereTheFrameLies) {
  sDSCChannelInfo* info = Info(0);
  info->activeRect = {2, 3, 2000, 1500};
  info->sensorWidth = 2000;
  info->sensorHeight = 1500;
  info->rawWidth = 2016;
  info->rawHeight = 1512;
  info->binningH = 1;
  info->binningV = 1;
  info->binningShift = 1;
  info->sensorCrop = {8, 6, 1984, 1488};
  info->fesCrop = {10, 4, 980, 1480};
  const auto sent = [this] {
    std::vector<sLSParamsCropped> found;
    for (size_t i : CallsOf(kAlgoCmdLSParamsCroppedImageSet)) {
      found.push_back(algo.At<sLSParamsCropped>(i, offsetof(sAlgoControlLSCroppedCmd, params)));
    }
    return found;
  };
  info->bLtmEnable = 0;
  algo.calls.clear();
  controller->CropRegionSet(info);
  EXPECT_TRUE(sent().empty());

  info->bLtmEnable = 1;
  algo.calls.clear();
  controller->CropRegionSet(info);
  const std::vector<sLSParamsCropped> crops = sent();
  ASSERT_EQ(crops.size(), 1u);
  const sLSParamsCropped& c = crops[0];
  EXPECT_EQ(c.regionWidth, 4032u);
  EXPECT_EQ(c.regionHeight, 3024u);
  EXPECT_EQ(c.offsetX, 2u * 2 + 8);
  EXPECT_EQ(c.offsetY, 3u * 2 + 6);
  EXPECT_EQ(c.shiftX, 2);
  EXPECT_EQ(c.shiftY, 1);
  EXPECT_EQ(c.fullWidth, 1000);
  EXPECT_EQ(c.fullHeight, 1500);
  EXPECT_EQ(c.outWidth, 980u);
  EXPECT_EQ(c.outHeight, 1480u);
  EXPECT_EQ(c.cropX, 10);
  EXPECT_EQ(c.cropY, 4);
  EXPECT_EQ(c.cropWidth, 980);
  EXPECT_EQ(c.cropHeight, 1480);
  EXPECT_EQ(c.uncroppedWidth, 1000);
  EXPECT_EQ(c.uncroppedHeight, 1500);
  info->bLtmEnable = 0;
}

// A time-of-flight camera's configuration is the algorithm control's processing mode 2 alone.
TEST_F(Generation8Pipeline, ATimeOfFlightCameraGivesItsProcessingToTheAlgorithmControl) {
  sDSCChannelInfo* info = Info(0);
  info->sensorType = kSensorTypeTimeOfFlight;
  EXPECT_EQ(controller->ChannelConfigurationApply(info), 0);
  const std::vector<size_t> sent = CallsOf(kAlgoCmdCameraProcessingConfig);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(algo.At<uint32_t>(sent[0], offsetof(sAlgoControlWordCmd, value)), 2u);
  EXPECT_EQ(algo.calls.size(), 1u);
  controller->algoControl = nullptr;
  EXPECT_EQ(controller->ChannelConfigurationApply(info), -1);
  info->sensorType = 0;
}

// The host's RGB tone-curve property switches the local tone mapping's curve and the algorithm
// control's.
TEST_F(Generation8Pipeline, TheRgbToneCurvePropertyReachesTheLocalToneMapping) {
  CSwitchLTM ltm;
  Info(0)->ltmFilter = &ltm;
  Info(0)->toneCurveEnabled = 0;
  EXPECT_EQ(controller->PropertyWrite(0, 0x207, 1), 0);
  EXPECT_EQ(controller->PropertyWrite(0, 0x207, 0), 0);
  EXPECT_EQ(ltm.calls, (std::vector<std::string>{"on", "off", "stop"}));
  const std::vector<size_t> sent = CallsOf(kAlgoCmdLTMRGBToneCurveEnable);
  EXPECT_EQ(sent.size(), 2u);
  Info(0)->ltmFilter = nullptr;
}

// A start that asks for the auxiliary scaler's pyramid gives the algorithm control its switches.
TEST_F(Generation8Pipeline, APyramidStartGivesTheAlgorithmControlItsSwitches) {
  sDSCChannelInfo* info = Info(0);
  info->auxSclFlags[0] = 1;
  info->auxSclFlags[1] = 1;
  info->auxSclFlags[2] = 4;
  ASSERT_EQ(controller->ChannelStart(0), 0);
  const std::vector<size_t> sent = CallsOf(kAlgoCmdAuxSclPyrConfig);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(algo.At<uint64_t>(sent[0], 0), 0u);
  EXPECT_EQ(controller->ChannelStop(0, false), 0);
}

}  // namespace
}  // namespace irisk::testing
