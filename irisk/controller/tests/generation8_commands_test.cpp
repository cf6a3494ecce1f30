// The generation-8 channel command layer on the whole generation-12 controller: which layer
// answers each id, what a command leaves in the channel record, the statistics filter and the
// host's message, and the refusals of short messages and of commands whose object is missing.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "irisk/abi/command_names.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/stats/CFEStatWexa.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk::testing {
namespace {

/// The generation-12 statistics filter, keeping the focus settings that it is given.
class CFocusStat : public CFEStatWexa {
 public:
  CFocusStat() : CFEStatWexa("FEStat00", nullptr, kPriority + 1, 16, 0) {}
  std::vector<std::pair<uint16_t, uint16_t>> fdWindows;
  std::vector<bool> fdEnables;
  std::vector<uint16_t> floating;
  int AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) override {
    fdWindows.emplace_back(window, scale);
    return CFEStatWexa::AF4FDWindowSet(window, scale, apply);
  }
  int AF4FDEnableSet(bool enable, bool apply) override {
    fdEnables.push_back(enable);
    return CFEStatWexa::AF4FDEnableSet(enable, apply);
  }
  std::map<int, sBTRect> aeWindows;
  std::vector<std::pair<int, bool>> awbEnables;
  int AEWindowSet(int window, const sBTRect* rect, bool apply) override {
    aeWindows[window] = *rect;
    return CFEStatWexa::AEWindowSet(window, rect, apply);
  }
  int AWBWindowEnable(int window, bool enable, bool apply) override {
    awbEnables.emplace_back(window, enable);
    return CFEStatWexa::AWBWindowEnable(window, enable, apply);
  }
  int AFFloatingWindowSet(uint16_t mask, bool apply) override {
    floating.push_back(mask);
    return CFEStatWexa::AFFloatingWindowSet(mask, apply);
  }
  struct sFocusFilter {
    uint16_t value;
    std::vector<int16_t> coefficients;
  };
  std::vector<sFocusFilter> focusFilters;
  int AF2DFilterCoefSet(eFEAF2DFitlerColorSpace, uint16_t value,
                        const int16_t* coefficients) override {
    focusFilters.push_back({value, {coefficients, coefficients + 9}});
    return 0;
  }
  std::vector<uint32_t*> histogramTargets;
  int ColorHistCapture(uint32_t* target) override {
    histogramTargets.push_back(target);  // armed only: no frame comes here to fill it
    return 0;
  }
  int configGets = 0;
  int ConfigGet(sCFEStatConfig* config) override {
    ++configGets;
    return CFEStatWexa::ConfigGet(config);
  }
  int dmaInfos = 0;
  void DMAInfo() override { ++dmaInfos; }
};

/// The layers' tables and handlers, named for the test; never made.
struct sLayers : CDSControllerSule {
  using CDSControllerSule::NoEffectCmd;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Generation8Commands : public ChannelLifecycle {
 protected:
  Generation8Commands() { flow.statistics = &stat; }
  ~Generation8Commands() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      if (Info(c)->pipeReprocess != nullptr) {
        controller->ChannelTearDown(c);
      }
      Info(c)->icFilter = nullptr;
    }
    flow.statistics = nullptr;
  }

  static const CCommandTable<CDSControllerSule>& Table() {
    return CDSControllerSule::SuleCommands();
  }

  CFocusStat stat;
};

TEST_F(Generation8Commands, TheIgnoredIdsLeaveTheMessageAsItCame) {
  Configure(0);
  for (const auto& row : Table().Rows()) {
    if (row.handler != &sLayers::NoEffectCmd) {
      continue;
    }
    SCOPED_TRACE(GetString_eCIspCmdID(row.id));
    sMessage message(row.id, 0);
    for (uint32_t k = 0x0C; k < 0x40; ++k) {
      message.bytes[k] = static_cast<uint8_t>(k);
    }
    const sMessage before = message;
    const sAnswer answer = Run(message);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, 0u);
    EXPECT_EQ(std::memcmp(message.bytes, before.bytes, sizeof before.bytes), 0);
  }
}

TEST_F(Generation8Commands, AMessageShorterThanItsCommandIsRefusedUntouched) {
  Configure(0);
  uint32_t refused = 0;
  for (const auto& row : Table().Rows()) {
    const uint32_t end = std::max(row.payloadEnd, row.replyEnd);
    if (end <= 0x0C) {
      continue;
    }
    SCOPED_TRACE(GetString_eCIspCmdID(row.id));
    sMessage message(row.id, 0);
    for (uint32_t k = 0x0C; k < 0x60; ++k) {
      message.bytes[k] = static_cast<uint8_t>(0xA0 + k);
    }
    const sMessage before = message;
    const sAnswer answer = Run(message, end - 1, end - 1);
    EXPECT_EQ(answer.result, -1);
    EXPECT_EQ(std::memcmp(message.bytes, before.bytes, sizeof before.bytes), 0);
    ++refused;
  }
  EXPECT_GT(refused, 30u);
}

TEST_F(Generation8Commands, ACommandWhoseObjectIsMissingFails) {
  Configure(0);
  flow.statistics = nullptr;
  Configure(1);  // channel 1 has no statistics filter
  flow.statistics = &stat;
  struct sCase {
    uint32_t id;
    uint32_t channel;
    const char* target;
  };
  // This image's flow gives no algorithm control and no back-end scaler control.
  const sCase cases[] = {
      {CISP_CMD_CH_AE_MODE_SET, 0, "algorithm control"},
      {CISP_CMD_CH_CFOV_ENABLE, 0, "back-end scaler"},
      {CISP_CMD_CH_OUTPUT_ENABLE, 0, "algorithm control"},
      {CISP_CMD_CH_ALS_ENABLE, 0, "Bayer-processing"},  // the common layer is not run either
      {CISP_CMD_CH_NOISE_REDUCTION_GET, 0, "noise and colour"},
      {CISP_CMD_CH_SCALER_SHARPNESS_GET, 0, "back-end scaler"},
      {CISP_CMD_CH_TILE_GDC_ENABLE, 0, "algorithm control"},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_FD_CONFIG, 1, "statistics"},
      {CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_SET, 1, "statistics"},
      {CISP_CMD_ORVAK_CH_AF_WINDOW_FLOATING_CONFIG, 1, "statistics"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(GetString_eCIspCmdID(c.id));
    sMessage message(c.id, c.channel);
    const sMessage before = message;
    stat.fdWindows.clear();
    EXPECT_EQ(Run(message).result, -1);
    EXPECT_EQ(std::memcmp(message.bytes, before.bytes, sizeof before.bytes), 0);
    EXPECT_TRUE(stat.fdWindows.empty());
    EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), c.target));
  }
  // The slave position of a focus filter that has none is not made up.
  sMessage position(CISP_CMD_ORVAK_CH_FOCUS_SLAVE_POS_GET, 0);
  position.Put<int32_t>(0x0C, 77);
  EXPECT_NE(Run(position).result, 0);
  EXPECT_EQ(position.Get<int32_t>(0x0C), 77);
}

TEST_F(Generation8Commands, TheZoomAndFrontEndScalerCommands) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  // A factor below 1.0x is raised in the host's message and kept for the channel's start.
  sMessage zoom(CISP_CMD_CH_ZOOM_FACTOR_SET, 0);
  zoom.Put<uint16_t>(0x0C, 512);
  EXPECT_EQ(Run(zoom).result, 0);
  EXPECT_EQ(zoom.Get<uint16_t>(0x0C), 1024);
  EXPECT_EQ(info->zoomCommands[0].factor, 1024);
  EXPECT_EQ(info->zoomFactors.outputs[0], 1024);

  // The FES crop and processing size as the record holds them.
  info->sensorCrop = {8, 4, 1280, 720};
  info->procWidth = 640;
  info->procHeight = 360;
  sMessage get(CISP_CMD_CH_FES_CROP_SIZE_GET, 0);
  EXPECT_EQ(Run(get).result, 0);
  const uint32_t expected[] = {8, 4, 1280, 720, 640, 360};
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(get.Get<uint32_t>(0x0C + 4 * k), expected[k]) << k;
  }

  // The current zoom: the full-resolution region against the sensor crop, 2x here.
  info->fullResWidth = 2560;
  info->fullResHeight = 1440;
  info->scalerCropZoomMode = 0;
  sMessage current(CISP_CMD_CH_CURRENT_ZOOM_FACTOR_GET, 0);
  EXPECT_EQ(Run(current).result, 0);
  EXPECT_EQ(current.Get<uint16_t>(0x0C), 2048);
  EXPECT_EQ(current.Get<uint16_t>(0x0E), 2048);

  // Board 16 is none of the listed ones: channel 1 answers its first switch-over factor.
  Configure(1);
  Info(1)->procLimitWidth = 1800;
  Info(1)->procLimitHeight = 2600;
  sMessage switchover(CISP_CMD_CH_MS_SWITCHOVER_ZOOM_FACTOR_GET, 1);
  EXPECT_EQ(Run(switchover).result, 0);
  EXPECT_EQ(switchover.Get<uint16_t>(0x0C), 1800);
  sMessage first(CISP_CMD_CH_MS_SWITCHOVER_ZOOM_FACTOR_GET, 0);
  EXPECT_EQ(Run(first).result, 0);
  EXPECT_EQ(first.Get<uint16_t>(0x0C), 1024);

  // A preview scaler past 2 is refused and changes nothing.
  info->previewScaler = 1;
  sMessage scaler(CISP_CMD_CH_PREVIEW_SCALER_SET, 0);
  scaler.Put<uint8_t>(0x0C, 3);
  EXPECT_EQ(Run(scaler).result, -1);
  EXPECT_EQ(info->previewScaler, 1);
  scaler.Put<uint8_t>(0x0C, 2);
  EXPECT_EQ(Run(scaler).result, 0);
  EXPECT_EQ(info->previewScaler, 2);

  // Auto-adjust is refused on a board-2 channel, taken elsewhere.
  sMessage adjust(CISP_CMD_CH_FES_OUTPUT_SIZE_AUTO_ADJUST_ENABLE, 0);
  adjust.Put<uint8_t>(0x0C, 5);
  info->bCh2BoardFlag = 1;
  EXPECT_EQ(Run(adjust).result, 0);
  EXPECT_EQ(info->bFesAutoAdjust, 0);
  info->bCh2BoardFlag = 0;
  EXPECT_EQ(Run(adjust).result, 0);
  EXPECT_EQ(info->bFesAutoAdjust, 1);

  // The FES output size is kept as the host sent it, in 16 bits, and reaches the processing size.
  sMessage size(CISP_CMD_CH_FES_OUTPUT_SIZE_SET, 0);
  size.Put<uint32_t>(0x0C, 0x1'0000 + 480);
  size.Put<uint32_t>(0x10, 240);
  Run(size);
  EXPECT_EQ(info->hostFesOutputSize[0], 480);
  EXPECT_EQ(info->hostFesOutputSize[1], 240);
}

TEST_F(Generation8Commands, TheValidRectangleOfNoInnerSizeIsTheWholeOutput) {
  Configure(0);
  sMessage query(CISP_CMD_CH_BES_OUTPUT_VALID_RECT_GET, 0);
  query.Put<uint32_t>(0x38, 1920);
  query.Put<uint32_t>(0x3C, 1080);
  query.Put<uint32_t>(0x44, 0xDEAD);
  // Nothing is called: the missing algorithm control does not matter.
  EXPECT_EQ(Run(query).result, 0);
  EXPECT_EQ(query.Get<uint32_t>(0x44), 0u);
  EXPECT_EQ(query.Get<uint32_t>(0x48), 0u);
  EXPECT_EQ(query.Get<uint32_t>(0x4C), 1920u);
  EXPECT_EQ(query.Get<uint32_t>(0x50), 1080u);
  // With an inner size the query needs it, and the reply keeps the host's bytes.
  query.Put<uint32_t>(0x30, 640);
  query.Put<uint32_t>(0x44, 0xDEAD);
  EXPECT_EQ(Run(query).result, -1);
  EXPECT_EQ(query.Get<uint32_t>(0x44), 0xDEADu);
}

TEST_F(Generation8Commands, TheFocusWindowCommands) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  // A face window of scale 0 is programmed, and answered, at 1.0; 0xFFFF switches the face window
  // off and is still programmed.
  sMessage fd(CISP_CMD_ORVAK_CH_AF_WINDOW_FD_CONFIG, 0);
  fd.Put<uint16_t>(0x0C, 0xFFFF);
  fd.Put<uint16_t>(0x0E, 0);
  EXPECT_EQ(Run(fd).result, 0);
  EXPECT_EQ(fd.Get<uint16_t>(0x0E), 0x1000);
  ASSERT_EQ(stat.fdWindows.size(), 1u);
  EXPECT_EQ(stat.fdWindows[0], std::make_pair(uint16_t{0xFFFF}, uint16_t{0x1000}));
  ASSERT_FALSE(stat.fdEnables.empty());
  EXPECT_FALSE(stat.fdEnables.back());
  EXPECT_EQ(info->afFdWindow, 0xFFFF);

  sMessage floating(CISP_CMD_ORVAK_CH_AF_WINDOW_FLOATING_CONFIG, 0);
  floating.Put<uint16_t>(0x0C, 0x5A);
  Run(floating);
  ASSERT_EQ(stat.floating.size(), 1u);
  EXPECT_EQ(stat.floating[0], 0x5A);

  // Two windows, 1 and 2, raise the accumulator by 3 and are kept in the channel's table.
  const int32_t sum = info->afWindowSum;
  for (int32_t w : {1, 2}) {
    sMessage set(CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, 0);
    set.Put<int32_t>(0x0C, w);
    set.Put<sCIspRectNormalized>(0x10, {100, 200, static_cast<uint16_t>(100 * w), 300});
    const sAnswer answer = Run(set);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, 0u);
  }
  EXPECT_EQ(info->afWindowSum, sum + 3);
  EXPECT_EQ(info->afWindows[2].width, 200);
  // A window past the table is refused; an invalid rectangle, or no configuration, is "not now".
  sMessage past(CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, 0);
  past.Put<int32_t>(0x0C, 16);
  past.Put<sCIspRectNormalized>(0x10, {100, 200, 100, 300});
  EXPECT_EQ(Run(past).result, -1);
  sMessage invalid(CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, 0);
  invalid.Put<int32_t>(0x0C, 3);
  invalid.Put<sCIspRectNormalized>(0x10, {900, 900, 500, 500});
  const sAnswer refused = Run(invalid);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.status, kCIspCmdStatusNotAccepted);
  EXPECT_EQ(info->afWindowSum, sum + 3);

  sMessage get(CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_GET, 0);
  get.Put<uint32_t>(0x0C, 16);
  EXPECT_EQ(Run(get).result, -1);
  info->configNum = kNoConfiguration;
  get.Put<uint32_t>(0x0C, 0);
  const sAnswer none = Run(get);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.status, kCIspCmdStatusNotAccepted);
}

TEST_F(Generation8Commands, TheCameraControlRegionIsThePhaseDetectionFiltersVisibleRectangle) {
  CPDAF pdaf{"FlowPDAF", nullptr, kPriority, CPDAF::kChannels};
  pdaf.ShowCmdSendWarnMsg(false);
  const vrm::CMultiFilterHarness<CPDAF> harness{
      pdaf, {CPDAF::kChannels, 1, CPDAF::kSubInputs, CPDAF::kChannels, 1, CPDAF::kSubOutputs}};
  controller->pdaf = &pdaf;
  Configure(0);
  Configure(1);
  auto region = [&](uint32_t channel, sCIspRectNormalized rect) {
    sMessage message(CISP_CMD_CH_CAMERA_CONTROL_ROI_SET, channel);
    message.Put<sCIspRectNormalized>(0x0C, rect);
    return Run(message);
  };
  // Not yet configured for phase detection: the filter keeps no rectangle.
  EXPECT_EQ(region(0, {100, 200, 300, 400}).status, 0u);
  EXPECT_EQ(pdaf.SettingsGet().visibleRects[0].width, 0);
  static const PDAF::SensorUnit unit{};
  ASSERT_EQ(pdaf.configure(0, PDAF::Sensor{&PDAF::SENSORDESCR_IG_IMX343_1X1HVC, &unit,
                                           PDAF::Rect{0, 0, 4224, 3024}, 1, 1}),
            0);
  EXPECT_EQ(region(0, {100, 200, 300, 400}).status, 0u);
  const PDAF::Rect kept = pdaf.SettingsGet().visibleRects[0];
  EXPECT_EQ(kept.x, 100);
  EXPECT_EQ(kept.y, 200);
  EXPECT_EQ(kept.width, 300);
  EXPECT_EQ(kept.height, 400);
  // Channel 1's filter channel is not configured: its region goes to the capture filter only.
  EXPECT_EQ(region(1, {10, 20, 30, 40}).status, 0u);
  EXPECT_EQ(pdaf.SettingsGet().visibleRects[1].width, 0);
  controller->pdaf = nullptr;
}

TEST_F(Generation8Commands, AGroupRegionGoesToItsSessionOrToTheBoardsPairWithoutOne) {
  for (uint32_t c : {0u, 1u, 4u}) {
    Configure(c);
  }
  // Channel 4 is in session 1 with channel 0; channel 0 alone is in no session (255).
  std::memset(controller->syncGroupOfChannel, 0xFF, sizeof controller->syncGroupOfChannel);
  controller->syncGroupOfChannel[4] = 1;
  controller->syncGroupMask[0] = 0x2;
  controller->syncGroupMask[1] = 0x11;
  controller->syncGroupMask[2] = 0x2;
  struct sCase {
    uint32_t channel;
    std::vector<uint64_t> reached;
  };
  for (const sCase& c : {sCase{4, {0, 4}}, sCase{0, {0, 1}}}) {
    capture.calls.clear();
    sMessage message(CISP_CMD_CH_CAMERA_CONTROL_ROI_SET, 0x8000'0000u | c.channel);
    message.Put<sCIspRectNormalized>(0x0C, {100, 200, 300, 400});
    EXPECT_EQ(Run(message).status, 0u);
    std::vector<uint64_t> reached;
    for (const sCaptureCall& call : capture.calls) {
      if (call.type == ic_cmd::CameraControlROISet::code) {
        reached.push_back(call.channel);
      }
    }
    EXPECT_EQ(reached, c.reached) << "channel " << c.channel;
  }
}

TEST_F(Generation8Commands, TheShortYccConfigurationSetsNoFormat) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  info->yccFormat = 7;
  sMessage ycc(CISP_CMD_CH_YCC_DMAOUT_CONFIG_SET, 0);
  ycc.Put<uint32_t>(0x0C, 3);     // plane factor
  ycc.Put<uint32_t>(0x10, 1);     // colour range
  ycc.Put<uint32_t>(0x14, 2048);  // stride
  ycc.Put<uint32_t>(0x18, 9);     // format
  // A 28-byte message is kept whole, but the colour processing is not given a format; a
  // 24-byte one keeps the format that the record had.
  Run(ycc, 28, 28);  // its result is the colour range's, whose block is not in this image
  EXPECT_EQ(info->yccPlaneFactor, 3u);
  EXPECT_EQ(info->yccColorRange, 1u);
  EXPECT_EQ(info->yccFormat, 9u);
  EXPECT_EQ(info->bOutputEnabled[2], 1);
  ycc.Put<uint32_t>(0x18, 5);
  Run(ycc, 24, 24);
  EXPECT_EQ(info->yccFormat, 9u);
  // The whole message sets the format of the colour processing, which needs the algorithm
  // control.
  EXPECT_EQ(Run(ycc, 32, 32).result, -1);
}

TEST_F(Generation8Commands, TheStatisticsWindowCommands) {
  Configure(0);
  sDSCChannelInfo* info = Info(0);
  // Exposure window 0 of the host is the statistics filter's window 4.
  sMessage ae(CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_SET, 0);
  ae.Put<int32_t>(0x0C, 0);
  ae.Put<sCIspRectNormalized>(0x10, {0, 0, 500, 500});
  EXPECT_EQ(Run(ae).result, 0);
  ASSERT_EQ(stat.aeWindows.count(4), 1u);
  EXPECT_EQ(stat.aeWindows.size(), 1u);
  EXPECT_EQ(info->aeWindows[4].width, 500);
  // Host windows 4 and above, and negative ones, are past the filter's table.
  for (int32_t w : {4, -1}) {
    ae.Put<int32_t>(0x0C, w);
    EXPECT_EQ(Run(ae).result, -1) << w;
  }
  EXPECT_EQ(stat.aeWindows.size(), 1u);

  // A white-balance window is programmed and switched on; one of no height fails the
  // rectangle's check and reaches nothing.
  sMessage awb(CISP_CMD_ORVAK_CH_AWB_WINDOW_PARAM_SET, 0);
  awb.Put<int32_t>(0x0C, 6);
  awb.Put<sCIspRectNormalized>(0x10, {100, 100, 300, 200});
  EXPECT_EQ(Run(awb).result, 0);
  ASSERT_EQ(stat.awbEnables.size(), 1u);
  EXPECT_EQ(stat.awbEnables[0], std::make_pair(6, true));
  awb.Put<sCIspRectNormalized>(0x10, {100, 100, 300, 0});
  const sAnswer flat = Run(awb);
  EXPECT_NE(flat.result, 0);
  EXPECT_EQ(flat.status, kCIspCmdStatusNotAccepted);
  EXPECT_EQ(stat.awbEnables.size(), 1u);
  awb.Put<int32_t>(0x0C, 8);
  EXPECT_EQ(Run(awb).result, -1);

  // Without a configuration the window is kept but not programmed: "not now".
  info->configNum = kNoConfiguration;
  ae.Put<int32_t>(0x0C, 1);
  ae.Put<sCIspRectNormalized>(0x10, {100, 100, 200, 200});
  const sAnswer later = Run(ae);
  EXPECT_EQ(later.result, 0);
  EXPECT_EQ(later.status, kCIspCmdStatusNotAccepted);
  EXPECT_EQ(info->aeWindows[5].width, 200);
  EXPECT_EQ(stat.aeWindows.size(), 1u);
}

TEST_F(Generation8Commands, AColourHistogramCaptureIsArmedOnlyWhereTheHostsRoomHoldsIt) {
  Configure(0);
  constexpr uint32_t kWhole = 0x0C + kColorHistogramBytes;
  std::vector<uint8_t> bytes(kWhole + 64);
  auto* head = reinterpret_cast<sCIspCmdChHeader*>(bytes.data());
  head->header.id = CISP_CMD_ORVAK_CH_COLOR_HIST_CAPTURE;
  for (const uint32_t room : {0x10u, sMessage::kRoom, kWhole - 1, kWhole}) {
    SCOPED_TRACE(room);
    uint32_t given = room;
    uint32_t status = 0;
    const size_t armed = stat.histogramTargets.size();
    const int result = controller->ChannelCommand(&head->header, 0x10, &given, &status, false);
    EXPECT_EQ(result, room < kWhole ? -1 : 0);
    EXPECT_EQ(stat.histogramTargets.size(), armed + (room < kWhole ? 0 : 1));
  }
  ASSERT_FALSE(stat.histogramTargets.empty());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(stat.histogramTargets.back()), bytes.data() + 0x0C);
}

// Where the flow has a statistics adapter, the controller's statistics commands go through it to
// what the flow bound: the statistics filter, or nobody here in its place (algorithm control's
// senders, when it measures the statistics, are the adapter's own tests'); a query that nobody
// can answer fails at once. The DMA report still shows the statistics filter's own.
TEST_F(Generation8Commands, TheStatisticsGoThroughTheFlowsAdapterToWhatItBinds) {
  CAlgoControlFEStat adapter("AlgoCtrlFEStat0", nullptr, 255, 1, 0);
  adapter.InitHandle(nullptr, nullptr, &stat, 0, 0);
  flow.statisticsAdapter = &adapter;
  Configure(0);
  EXPECT_EQ(controller->SuleInfoGet(0)->primaryStatFilter, &adapter);

  constexpr uint32_t kWhole = 0x0C + kColorHistogramBytes;
  std::vector<uint8_t> bytes(kWhole);
  auto* head = reinterpret_cast<sCIspCmdChHeader*>(bytes.data());
  head->header.id = CISP_CMD_ORVAK_CH_COLOR_HIST_CAPTURE;
  const auto capture = [&] {
    uint32_t room = kWhole;
    uint32_t status = 0;
    return controller->ChannelCommand(&head->header, 0x10, &room, &status, false);
  };
  const auto configGet = [&] {
    sMessage message(CISP_CMD_ORVAK_CH_FESTAT_CONFIG_GET, 0);
    return Run(message);
  };
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(stat.histogramTargets,
            std::vector<uint32_t*>{reinterpret_cast<uint32_t*>(bytes.data() + 0x0C)});
  EXPECT_EQ(configGet().result, 0);
  EXPECT_EQ(stat.configGets, 1);

  adapter.InitHandle(nullptr, nullptr, nullptr, 0, 1);
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(configGet().result, -1);
  EXPECT_EQ(stat.histogramTargets.size(), 1u);
  EXPECT_EQ(stat.configGets, 1);

  controller->DMAInfo();
  EXPECT_EQ(stat.dmaInfos, 1);
  controller->ChannelTearDown(0);
  flow.statisticsAdapter = nullptr;
}

TEST_F(Generation8Commands, TheFocusFilterTakesNineCoefficientsAfterItsValue) {
  Configure(0);
  for (const uint32_t filter : {1u, 2u}) {
    SCOPED_TRACE(filter);
    sMessage message(CISP_CMD_ORVAK_CH_AFFILTER_COEFF_SET, 0);
    message.Put<uint32_t>(0x0C, filter);
    message.Put<uint16_t>(0x10, 7);
    for (uint32_t k = 0; k < 9; ++k) {
      message.Put<int16_t>(0x12 + 2 * k, static_cast<int16_t>(-100 + static_cast<int>(k)));
    }
    const size_t before = stat.focusFilters.size();
    EXPECT_EQ(Run(message).result, 0);
    // Filters past 1 are taken without effect.
    ASSERT_EQ(stat.focusFilters.size(), before + (filter <= 1 ? 1 : 0));
  }
  const auto& set = stat.focusFilters.back();
  EXPECT_EQ(set.value, 7);
  EXPECT_EQ(set.coefficients, (std::vector<int16_t>{-100, -99, -98, -97, -96, -95, -94, -93, -92}));
}

TEST_F(Generation8Commands, TheLocalHistogramAndRawAverageSwitches) {
  Configure(0);
  const sDSCChannelInfoSule* sule = controller->SuleInfoGet(0);
  sMessage local(CISP_CMD_ORVAK_CH_LOCAL_HISTOGRAM_ENABLE, 0);
  local.Put<uint8_t>(0x0C, 9);
  EXPECT_EQ(Run(local).result, 0);
  EXPECT_EQ(sule->bLocalHistEnable, 1);
  sMessage average(CISP_CMD_ORVAK_CH_RAW_AVERAGE_ENABLE, 0);
  average.Put<uint8_t>(0x0C, 1);
  Run(average);
  EXPECT_EQ(sule->bRawAverage, 1);
}

TEST_F(Generation8Commands, AHardwareBlockIsSwitchedWhereItLives) {
  Configure(0);
  vrm::CNativeRig::LogTake();
  struct sCase {
    uint32_t id;
    uint32_t block;
    int result;
    const char* log;
  };
  const sCase cases[] = {
      // An unsupported block is only reported.
      {CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_ENABLE, 2, 0,
       "Unsupported command request; CMD id = 0x8100"},
      // The Bayer processing and the vision resizer are not in this image.
      {CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_DISABLE, 11, -1, "no Bayer-processing control"},
      {CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_DISABLE, 300, -1, "no vision resizer"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.block);
    sMessage message(c.id, 0);
    message.Put<uint32_t>(0x0C, c.block);
    EXPECT_EQ(Run(message).result, c.result);
    EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), c.log));
  }
}

}  // namespace
}  // namespace irisk::testing
