// The generation-8 layer's manual controls, video HDR, statistics pixel output, row and column
// sums and general-process requests on the whole generation-12 controller; and the ids that the
// layer answers, against its list.

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/command_names.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/lensshading/als2_profile_set.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/records/general_process.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk::testing {
namespace {

/// A statistics filter that keeps what the pixel-output and row/column-sum commands give it.
class CRecordingStat : public CFEStatWexa {
 public:
  CRecordingStat() : CFEStatWexa("FEStat00", nullptr, kPriority + 1, 16, 0) {}
  std::vector<int32_t> pixelSources;
  std::vector<sCFEStatFPNSConfig> fpns;
  std::vector<std::pair<uint32_t, bool>> components;
  int StatPixelOutputConfig(eFEStatsPixelOutputDest, eFEStatsPixelOutputSrc source) override {
    pixelSources.push_back(static_cast<int32_t>(source));
    return 0;
  }
  int FPNSConfigSet(const sCFEStatFPNSConfig* config, bool) override {
    fpns.push_back(*config);
    return 0;
  }
  std::vector<sCFEStatAFWindowsSet> focusWindows;
  int AFWindowsSet(const sCFEStatAFWindowsSet* set, bool) override {
    focusWindows.push_back(*set);
    return 0;
  }
  int ComponentEnable(eCFEStatComponent component, bool enable, bool) override {
    components.emplace_back(static_cast<uint32_t>(component), enable);
    return 0;
  }
};

/// The update switches and properties that the manual controls give a tone filter.
template <typename Filter>
class CRecordingTone : public Filter {
 public:
  using Filter::Filter;
  std::vector<std::string> calls;
  int UpdateSuspend(bool) override { return calls.emplace_back("suspend"), 0; }
  int UpdateResume(bool) override { return calls.emplace_back("resume"), 0; }
  int PropertyWrite(uint32_t id, uint32_t value, int) override {
    return calls.emplace_back(std::to_string(id) + "=" + std::to_string(value)), 0;
  }
};

/// A capture filter whose properties live here, and whose reads may fail.
class CPropertyCapture : public CProbeCapture {
 public:
  CPropertyCapture() : CProbeCapture(6) {}
  uint32_t value = 0;
  int readResult = 0;
  std::vector<uint32_t> written;
  int PropertyRead(uint64_t, uint32_t, uint32_t* v) override {
    if (readResult == 0) {
      *v = value;
    }
    return readResult;
  }
  int PropertyWrite(uint64_t, uint32_t, uint32_t v) override {
    written.push_back(v);
    value = v;
    return 0;
  }
};

class Generation8Requests : public ChannelLifecycle {
 protected:
  Generation8Requests() {
    flow.statistics = &stat;
    Configure(0);
    Configure(1);
    controller->algoControl = &algo;
    Info(0)->toneCurveFilter = &tone;
    Info(0)->ltmFilter = &ltm;
    Info(0)->icFilter = &properties;
    vrm::CNativeRig::LogTake();
  }
  ~Generation8Requests() override {
    Info(0)->toneCurveFilter = nullptr;
    Info(0)->ltmFilter = nullptr;
    Info(0)->icFilter = &capture;
    controller->algoControl = nullptr;
    flow.statistics = nullptr;
  }

  CRecordingStat stat;
  CProbeAlgoControl algo;
  CRecordingTone<CToneCurve> tone{"ProbeToneCurve", nullptr, kPriority + 3};
  CRecordingTone<CLTM> ltm{"ProbeLTM", nullptr, kPriority + 3, 1, 1, 1};
  CPropertyCapture properties;
};

TEST_F(Generation8Requests, ManualControlEnableGoesWhereItsTypeSays) {
  using Call = std::pair<uint32_t, uint32_t>;  // the algorithm control's type and mode
  struct sCase {
    uint32_t type, mode;
    std::vector<Call> algo;
    std::vector<std::string> tone, ltm;
  };
  const sCase cases[] = {
      {0, 2, {{0, 2}}, {}, {}},          {1, 7, {{1, 0}}, {}, {}},  // a mode past 2 is 0
      {2, 1, {{2, 1}}, {"suspend"}, {}}, {2, 2, {{2, 2}}, {"resume"}, {}},
      {3, 1, {{3, 1}}, {}, {"suspend"}}, {4, 0, {{4, 0}}, {}, {"resume"}},
      {5, 2, {}, {}, {"516=2"}},         {6, 1, {}, {}, {}},
      {7, 1, {{5, 1}}, {}, {}},          {9, 1, {}, {}, {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " mode " << c.mode);
    algo.calls.clear();
    tone.calls.clear();
    ltm.calls.clear();
    sMessage m(CISP_CMD_CH_ISP_MANUAL_CONTROL_ENABLE, 0);
    m.Put<uint32_t>(0x0C, c.type);
    m.Put<uint32_t>(0x10, c.mode);
    EXPECT_EQ(Run(m).result, 0);
    std::vector<Call> sent;
    for (size_t k = 0; k < algo.calls.size(); ++k) {
      EXPECT_EQ(algo.calls[k].type, kAlgoCmdManualControlEnable);
      sent.emplace_back(algo.At<uint32_t>(k, 12), algo.At<uint32_t>(k, 16));
    }
    EXPECT_EQ(sent, c.algo);
    EXPECT_EQ(tone.calls, c.tone);
    EXPECT_EQ(ltm.calls, c.ltm);
  }
  // Without its tone-curve filter the tone curve's control is refused before anything is sent.
  Info(0)->toneCurveFilter = nullptr;
  algo.calls.clear();
  sMessage curve(CISP_CMD_CH_ISP_MANUAL_CONTROL_ENABLE, 0);
  curve.Put<uint32_t>(0x0C, 2);
  EXPECT_EQ(Run(curve).result, -1);
  EXPECT_TRUE(algo.calls.empty());
}

TEST_F(Generation8Requests, TheStillProcessingBitsAreReadChangedAndWrittenBack) {
  properties.value = 0x4000'00F2;
  sMessage enable(CISP_CMD_CH_ISP_MANUAL_CONTROL_ENABLE, 0);
  enable.Put<uint32_t>(0x0C, 8);
  enable.Put<uint32_t>(0x10, 2);
  EXPECT_EQ(Run(enable).result, 0);
  EXPECT_EQ(properties.value, 0x8000'00F2u);
  sMessage config(CISP_CMD_CH_ISP_MANUAL_CONTROL_CONFIG, 0);
  config.Put<uint32_t>(0x0C, 8);
  config.Put<uint8_t>(0x10, 1);
  EXPECT_EQ(Run(config).result, 0);
  EXPECT_EQ(properties.value, 0x8000'00F3u);
  // A value that could not be read is not written back as zeros.
  properties.readResult = -1;
  properties.written.clear();
  EXPECT_EQ(Run(enable).result, -1);
  EXPECT_EQ(Run(config).result, -1);
  EXPECT_TRUE(properties.written.empty());
}

TEST_F(Generation8Requests, ManualControlConfigurationReadsOnlyWhatTheMessageHolds) {
  struct sCase {
    uint32_t type;
    int32_t algoType;  // 0: none
    std::string ltm;
  };
  const sCase cases[] = {
      {0, kAlgoCmdManualControlConfigWB, ""},
      {7, kAlgoCmdManualControlConfigWB, ""},
      {1, kAlgoCmdManualControlConfigCCM, ""},
      {2, kAlgoCmdManualControlConfigGTC, ""},
      {3, kAlgoCmdManualControlConfigLTM, ""},
      {4, kAlgoCmdManualControlConfigLTMGTC, ""},
      {5, 0, "517=" + std::to_string(0x1234)},
      {6, 0, "518=" + std::to_string(0x4'1234)},
      {9, 0, ""},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.type);
    algo.calls.clear();
    ltm.calls.clear();
    sMessage m(CISP_CMD_CH_ISP_MANUAL_CONTROL_CONFIG, 0);
    m.Put<uint32_t>(0x0C, c.type);
    m.Put<uint16_t>(0x10, 0x1234);
    m.Put<uint16_t>(0x12, 4);  // the local tone mapping's entries
    EXPECT_EQ(Run(m).result, 0);
    ASSERT_EQ(algo.calls.size(), c.algoType != 0 ? 1u : 0u);
    if (c.algoType != 0) {
      EXPECT_EQ(algo.calls[0].type, c.algoType);
      EXPECT_EQ(algo.At<uint8_t>(0, 24), c.type == 7 ? 1 : 0);  // the second white-balance set
    }
    EXPECT_EQ(ltm.calls, c.ltm.empty() ? std::vector<std::string>{} : std::vector{c.ltm});
  }
  // A curve of 257 entries, or local tone-mapping entries, past the message are not read.
  for (const auto& [type, length] : {std::pair{2u, 0x211u}, {3u, 0x14u + 6 * 4 - 1}}) {
    SCOPED_TRACE(type);
    algo.calls.clear();
    sMessage m(CISP_CMD_CH_ISP_MANUAL_CONTROL_CONFIG, 0);
    m.Put<uint32_t>(0x0C, type);
    m.Put<uint16_t>(0x12, 4);
    EXPECT_EQ(Run(m, length).result, -1);
    EXPECT_TRUE(algo.calls.empty());
    EXPECT_EQ(Run(m, length + 1).result, 0);
  }
}

TEST_F(Generation8Requests, VideoHdrAsksForTheNoiseReductionOfBothUseCases) {
  sDSCChannelInfo* info = Info(0);
  info->procWidth = 1280;
  info->procHeight = 720;
  sMessage on(CISP_CMD_CH_VHDR_ENABLE, 0);
  on.Put<uint8_t>(0x0C, 3);
  properties.calls.clear();
  EXPECT_EQ(Run(on).result, 0);
  EXPECT_EQ(info->bVhdr[0], 1);
  EXPECT_EQ(info->bVhdr[1], 1);
  EXPECT_EQ(Asked("MBNR 0 1280 720"), 1);
  ASSERT_EQ(algo.Types(), (std::vector<int32_t>{kAlgoCmdMBNREnable, kAlgoCmdMBNREnable}));
  auto switched = properties.Of<ic_cmd::VHDREnable>();
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_TRUE(switched[0].value);
  // A failed buffer request is the command's failure, and the capture filter still hears of it.
  flow.mbnrResult = -1;
  EXPECT_EQ(Run(on).result, -1);
  EXPECT_EQ(properties.Of<ic_cmd::VHDREnable>().size(), 2u);
  flow.mbnrResult = 0;

  algo.calls.clear();
  sMessage off(CISP_CMD_CH_VHDR_ENABLE, 0);
  EXPECT_EQ(Run(off).result, 0);
  EXPECT_EQ(info->bVhdr[0], 0);
  EXPECT_EQ(info->bVhdr[1], 0);
  EXPECT_TRUE(algo.calls.empty());
  switched = properties.Of<ic_cmd::VHDREnable>();
  ASSERT_EQ(switched.size(), 3u);
  EXPECT_FALSE(switched.back().value);
}

TEST_F(Generation8Requests, ThePixelOutputsSizeAndTheEdgeMapOfBothCameras) {
  for (uint32_t c : {0u, 1u}) {
    Info(c)->sensorWidth = 1600;
    Info(c)->sensorHeight = 1200;
  }
  // Source 6 is every second pixel, one byte each; an unknown source has no size.
  sMessage info(CISP_CMD_ORVAK_CH_STATPIXELDMAOUTPUT_INFO_GET, 1);
  info.Put<uint32_t>(0x0C, 6);
  EXPECT_EQ(Run(info).result, 0);
  EXPECT_EQ(info.Get<uint32_t>(0x10), 800u);
  EXPECT_EQ(info.Get<uint32_t>(0x14), 600u);
  EXPECT_EQ(info.Get<uint16_t>(0x18), 1);
  EXPECT_EQ(info.Get<uint32_t>(0x1C), 1u << 5 | 4);
  EXPECT_EQ(info.Get<uint32_t>(0x20), 64u);
  info.Put<uint32_t>(0x0C, 12);
  EXPECT_EQ(Run(info).result, 0);
  EXPECT_EQ(info.Get<uint32_t>(0x10), 0u);

  // Channel 0's edge map: its own statistics take source A, channel 1's source B.
  stat.pixelSources.clear();
  sMessage edge(CISP_CMD_ORVAK_CH_EDGE_MAP_CONFIGURE, 0);
  edge.Put<uint32_t>(0x0C, 2);
  edge.Put<uint32_t>(0x10, 8);
  EXPECT_EQ(Run(edge).result, 0);
  EXPECT_EQ(Info(0)->bEdgeMap, 1);
  EXPECT_EQ(stat.pixelSources, (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(edge.Get<uint32_t>(0x14), 400u);  // source 2: every fourth pixel, four bytes
  EXPECT_EQ(edge.Get<uint16_t>(0x1C), 4);
  EXPECT_EQ(edge.Get<uint32_t>(0x20), 4u);
  EXPECT_EQ(edge.Get<uint32_t>(0x28), 400u);
  EXPECT_EQ(edge.Get<uint16_t>(0x30), 1);
  EXPECT_EQ(edge.Get<uint32_t>(0x34), 0x24u);
  EXPECT_EQ(edge.Get<uint32_t>(0x38), 64u);
  // No sources: no edge map, and only the channel's own output is set, to none.
  stat.pixelSources.clear();
  edge.Put<uint32_t>(0x0C, 0);
  edge.Put<uint32_t>(0x10, 0);
  edge.Put<uint32_t>(0x34, 0xAAAA);
  EXPECT_EQ(Run(edge).result, 0);
  EXPECT_EQ(Info(0)->bEdgeMap, 0);
  EXPECT_EQ(stat.pixelSources, (std::vector<int32_t>{-1}));
  EXPECT_EQ(edge.Get<uint32_t>(0x34), 0xAAAAu);
}

TEST_F(Generation8Requests, TheEdgeMapOfTheSecondCameraSizesEachOutputInItsProducersPool) {
  Info(0)->sensorWidth = 1600;
  Info(0)->sensorHeight = 1200;
  Info(1)->sensorWidth = 800;
  Info(1)->sensorHeight = 600;
  // No layer makes the pixel-output pools: two of each channel's own stand in for them.
  vrm::CBufferPoolDynamic* pools[2] = {Info(0)->pools[kPoolRenderedRaw],
                                       Info(1)->pools[kPoolRenderedRaw]};
  ASSERT_NE(pools[0], nullptr);
  ASSERT_NE(pools[1], nullptr);
  Info(0)->pools[kPoolStatPixelOutput] = pools[0];
  Info(1)->pools[kPoolStatPixelOutput] = pools[1];
  const uint64_t untouched = pools[0]->SizeGet(0);

  // Channel 1 asks: its own statistics give source A (every fourth pixel, four bytes), channel
  // 0's give source B (every fourth pixel, one byte), both the size of channel 1's sensor.
  sMessage edge(CISP_CMD_ORVAK_CH_EDGE_MAP_CONFIGURE, 1);
  edge.Put<uint32_t>(0x0C, 2);
  edge.Put<uint32_t>(0x10, 8);
  EXPECT_EQ(Run(edge).result, 0);
  EXPECT_EQ(edge.Get<uint32_t>(0x34), 4u);
  EXPECT_EQ(pools[1]->SizeGet(0), 832u * 150);  // 200 pixels of 4 bytes, a 64-byte stride
  EXPECT_EQ(pools[0]->SizeGet(0), 256u * 150);  // 200 pixels of 1 byte
  EXPECT_NE(pools[0]->SizeGet(0), untouched);

  Info(0)->pools[kPoolStatPixelOutput] = nullptr;
  Info(1)->pools[kPoolStatPixelOutput] = nullptr;
}

TEST_F(Generation8Requests, TheRowAndColumnSumWindowIsKeptWithoutAConfiguration) {
  Info(0)->configNum = kNoConfiguration;
  sMessage m(CISP_CMD_ORVAK_CH_ROW_COL_SUM_WINDOW_PARAM_SET, 0);
  m.Put<sCIspRectNormalized>(0x0C, {100, 200, 300, 400});
  const sAnswer answer = Run(m);
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(answer.status, kCIspCmdStatusNotAccepted);
  EXPECT_EQ(Info(0)->fpWindow.width, 300);
  EXPECT_EQ(Info(0)->fpWindow.height, 400);
}

TEST_F(Generation8Requests, RowAndColumnSumsKeepTheirFlagForAnUnknownMode) {
  struct sCase {
    uint8_t flag, mode;
    uint8_t flagAfter;
    uint32_t configuration;  // sent to the statistics; 0 none
  };
  const sCase cases[] = {{0, 2, 1, 2}, {0, 1, 1, 1}, {1, 0, 0, 0}, {1, 3, 1, 2}, {0, 3, 0, 0}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.flag} << " " << int{c.mode});
    Info(0)->bFpWindow = c.flag;
    stat.fpns.clear();
    stat.components.clear();
    sMessage m(CISP_CMD_ORVAK_CH_ROW_COL_SUM_ENABLE, 0);
    m.Put<uint8_t>(0x0C, c.mode);
    EXPECT_EQ(Run(m).result, 0);
    EXPECT_EQ(Info(0)->bFpWindow, c.flagAfter);
    ASSERT_EQ(stat.fpns.size(), c.configuration != 0 ? 1u : 0u);
    if (c.configuration != 0) {
      EXPECT_EQ(stat.fpns[0].further[0], c.configuration);
      EXPECT_EQ(stat.fpns[0].further[1], 0x0101'0101u);
      EXPECT_EQ(stat.fpns[0].x[0], 0u);
    }
    ASSERT_EQ(stat.components.size(), 1u);
    EXPECT_EQ(stat.components[0], std::make_pair(11u, c.flagAfter != 0));
  }
}

TEST_F(Generation8Requests, TheFocusFilterAnswersTheSlaveQueriesAndTheGroupsBehaviour) {
  CAFOrvak focus{"FlowAFDualPrime", nullptr, kPriority, 0, kChannels};
  const vrm::CMultiFilterHarness<CAFOrvak> harness{focus, {kChannels, 1, 4, kChannels, 1, 2}};
  CPDAF pdaf{"FlowPDAF", nullptr, kPriority, CPDAF::kChannels};
  pdaf.ShowCmdSendWarnMsg(false);
  const vrm::CMultiFilterHarness<CPDAF> pdafHarness{
      pdaf, {CPDAF::kChannels, 1, CPDAF::kSubInputs, CPDAF::kChannels, 1, CPDAF::kSubOutputs}};
  flow.focus = &focus;
  Info(0)->afFilter = &focus;
  controller->pdaf = &pdaf;
  for (const uint32_t id :
       {CISP_CMD_ORVAK_CH_FOCUS_SLAVE_POS_GET, CISP_CMD_ORVAK_CH_FOCUS_SLAVE_DIST_GET}) {
    SCOPED_TRACE(GetString_eCIspCmdID(id));
    sMessage m(id, 0);
    m.Put<int32_t>(0x0C, 77);
    EXPECT_EQ(Run(m).result, 0);
    EXPECT_EQ(m.Get<int32_t>(0x0C), 0);  // no slave has focused yet
  }
  // Behaviours 1 and 2 link the focus filters; only 1 has the phase detection follow them.
  struct sCase {
    uint32_t behaviour, focus, pdaf;
  };
  for (const sCase& c : {sCase{2, kCAFMultiCamLinked, 7}, sCase{0, kCAFMultiCamIndependent, 7},
                         sCase{1, kCAFMultiCamLinked, 6}}) {
    SCOPED_TRACE(c.behaviour);
    sMessage m(CISP_CMD_ORVAK_CH_FOCUS_MULTICAM_BEHAVIOR_SET, 0);
    m.Put<uint32_t>(0x0C, c.behaviour);
    EXPECT_EQ(Run(m).result, 0);
    EXPECT_EQ(focus.multiCamBehavior, c.focus);
    EXPECT_EQ(pdaf.SettingsGet().multiCamBehavior, c.pdaf);
  }
  controller->pdaf = nullptr;
  Info(0)->afFilter = nullptr;
  flow.focus = nullptr;
}

TEST_F(Generation8Requests, TheFocusWindowsAreDrawnWhenTheOverlayAsks) {
  CROIService* roi = CROIService::instance;
  ASSERT_NE(roi, nullptr);
  // The host's windows, then their weights: both reach the statistics.
  for (const auto& [w, rect] : {std::pair{0, sCIspRectNormalized{100, 100, 200, 200}},
                                {1, sCIspRectNormalized{400, 400, 100, 100}}}) {
    sMessage set(CISP_CMD_ORVAK_CH_AF_WINDOW_PARAM_SET, 0);
    set.Put<int32_t>(0x0C, w);
    set.Put<sCIspRectNormalized>(0x10, rect);
    ASSERT_EQ(Run(set).status, kCIspCmdStatusDone);
  }
  sMessage weights(CISP_CMD_ORVAK_CH_AF_WINDOW_WEIGHT_SET, 0);
  weights.Put<uint8_t>(0x0C, 3);
  weights.Put<uint8_t>(0x0D, 1);
  weights.Put<uint8_t>(0x0C + 15, 2);
  // Without the overlay's property nothing is drawn.
  Run(weights);
  ASSERT_EQ(stat.focusWindows.size(), 1u);
  EXPECT_EQ(stat.focusWindows[0].enable[0], 1);
  EXPECT_EQ(stat.focusWindows[0].enable[1], 1);
  EXPECT_EQ(stat.focusWindows[0].enable[15], 0);  // a weight, but no window
  EXPECT_NE(stat.focusWindows[0].rect[1].width, 0u);
  sROIDisplayNode node{};
  roi->DisplayGetNode(0, DISPLAY_ID_AF_WINDOWS, &node);
  EXPECT_EQ(node.count, 0u);
  controller->property8Value = 1;
  Run(weights);
  roi->DisplayGetNode(0, DISPLAY_ID_AF_WINDOWS, &node);
  ASSERT_EQ(node.count, 16u);
  // The first and the last window in colours of their own, a switched-off one in its colour.
  EXPECT_EQ(node.items[0].colour, 4u);
  EXPECT_EQ(node.items[1].colour, 5u);
  EXPECT_EQ(node.items[2].colour, 3u);
  EXPECT_EQ(node.items[15].colour, 1u);
  controller->property8Value = 0;
}

TEST_F(Generation8Requests, TheLensShadingTakesItsSettingsBeforeTheBayerProcessing) {
  // The profile message is long: each command goes in a buffer that holds it.
  std::vector<uint8_t> bytes(sizeof(sCIspCmdChAls2ProfileSet));
  const auto run = [&](uint32_t id) {
    std::fill(bytes.begin(), bytes.end(), 0);
    auto* head = reinterpret_cast<sCIspCmdChHeader*>(bytes.data());
    head->header.id = static_cast<eCIspCmdID>(id);
    uint32_t room = static_cast<uint32_t>(bytes.size());
    uint32_t status = 0;
    return controller->ChannelCommand(&head->header, room, &room, &status, false);
  };
  const uint32_t ids[] = {CISP_CMD_CH_ALS2_PROFILE_SET, CISP_CMD_CH_ALS_FASTMODE_ENABLE,
                          CISP_CMD_CH_FLASH_LSC_ENABLE, CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET};
  // Without the lens-shading filter, or without the Bayer processing, each is refused.
  for (const uint32_t id : ids) {
    SCOPED_TRACE(GetString_eCIspCmdID(id));
    EXPECT_EQ(run(id), -1);
  }
  CLSC2 shading{"LSC20", nullptr, kPriority};
  vrm::CFilterHarness harness{shading, 2, 1};
  Info(0)->lscFilter = &shading;
  vrm::CNativeRig::LogTake();
  for (const uint32_t id : ids) {
    SCOPED_TRACE(GetString_eCIspCmdID(id));
    EXPECT_EQ(run(id), -1);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("no Bayer-processing"), std::string::npos);
  }
  EXPECT_EQ(Info(0)->bLscTableSet, 0);
  CAlgoControlBayerProc bayer("Bayer", nullptr, 1, kAlgoControlMappingShared);
  flow.bayerProc = &bayer;
  run(CISP_CMD_CH_ALS2_PROFILE_SET);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CmdALS2ProfileSet"), std::string::npos);
  run(CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET);
  EXPECT_EQ(Info(0)->bLscTableSet, 1);
  flow.bayerProc = nullptr;
  Info(0)->lscFilter = nullptr;
}

/// A general-process request of one session with an input of two planes, its metadata and two
/// outputs, all in shared memory.
class Generation8GeneralProcess : public Generation8Requests {
 protected:
  Generation8GeneralProcess() {
    controller->ProcessBackEndInit();
    Info(0)->pipeGeneralProcess->AttachFilter(&history);
    for (auto& [block, bytes] : {std::pair{&input, 8192u},
                                 {&meta, 512u},
                                 {&outMeta, 256u},
                                 {&out0, 4096u},
                                 {&out1, 4096u}}) {
      *block = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(bytes, 0x47505251));
      std::memset(*block, 0, bytes);
    }
  }
  ~Generation8GeneralProcess() override {
    Drain();
    for (uint8_t* block : {input, meta, outMeta, out0, out1}) {
      vrm::CSharedMemory::instance->Free(block);
    }
    controller->ProcessBackEndDeInit();
  }
  static uint64_t Address(const void* p) { return base::ToAddress(p); }

  sMessage Request() const {
    sMessage m(CISP_CMD_CH_GENERAL_PROCESS, 0);
    m.Put<uint16_t>(0x0C, 0);
    for (uint32_t k = 0; k < 5; ++k) {
      m.Put<uint32_t>(0x10 + 4 * k, 0x100 + k);
    }
    m.Put<uint16_t>(0x24, 2);  // two planes
    m.Put<uint16_t>(0x26, 0x77);
    m.Put<uint32_t>(0x28, 0x99);
    m.Put<uint32_t>(0x30, 4096);
    m.Put<uint32_t>(0x34, 64);
    m.Put<uint32_t>(0x38, 4000);
    m.Put<uint64_t>(0x3C, Address(input));
    m.Put<uint32_t>(0x44, 4096);
    m.Put<uint32_t>(0x48, 64);
    m.Put<uint32_t>(0x4C, 4000);
    m.Put<uint64_t>(0x50, Address(input + 4096));
    m.Put<uint32_t>(0x58, 512);
    m.Put<uint64_t>(0x60, Address(meta));
    m.Put<uint32_t>(0x68, 256);
    m.Put<uint64_t>(0x70, Address(outMeta));
    m.Put<uint16_t>(0x78, 2);
    m.Put<uint16_t>(0x7A, 0xFFFF);
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t entry = 0x7C + 72 * k;
      m.Put<uint32_t>(entry, 0xA0 + k);
      m.Put<uint16_t>(entry + 0x14, k == 0 ? 0x10 : 3);  // one plane each
      m.Put<uint32_t>(entry + 0x20, 4096);
      m.Put<uint32_t>(entry + 0x24, 128);
      m.Put<uint32_t>(entry + 0x28, 0);
      m.Put<uint64_t>(entry + 0x2C, Address(k == 0 ? out0 : out1));
    }
    return m;
  }
  /// The frame history's part: takes the posted requests and gives back what they hold.
  int Drain() {
    int taken = 0;
    vrm::vrmMsg message{};
    vrm::CPipe* pipe = Info(0)->pipeGeneralProcess;  // none once the channel is torn down
    while (pipe != nullptr && pipe->Pend(&message, vrm::kNoWait) == 0) {
      ++taken;
      for (vrm::CBuffer* buffer : message.BufferList()) {
        if (buffer == nullptr) {
          continue;
        }
        if (buffer->Size() == sizeof(sGeneralProcessDescriptor)) {
          const auto* d = buffer->Data<sGeneralProcessDescriptor>();
          for (uint32_t k = 0; k < d->outputCount; ++k) {
            d->outputs[k].buffer->Release();
          }
        }
        buffer->Release();
      }
    }
    // The host takes back what came back to it, as its driver would.
    while (t2h.Receive()) {
    }
    return taken;
  }
  uint16_t Flags(const sMessage& m) const { return m.Get<uint16_t>(0x7A); }

  vrm::CObject history{"GeneralProcessConsumer", nullptr};
  uint8_t* input = nullptr;
  uint8_t* meta = nullptr;
  uint8_t* outMeta = nullptr;
  uint8_t* out0 = nullptr;
  uint8_t* out1 = nullptr;
};

TEST_F(Generation8GeneralProcess, ARequestReachesTheFrameHistoryWithItsDescriptor) {
  sMessage m = Request();
  ASSERT_EQ(Run(m).result, 0);
  EXPECT_EQ(Flags(m), 0);
  vrm::vrmMsg message{};
  ASSERT_EQ(Info(0)->pipeGeneralProcess->Pend(&message, vrm::kNoWait), 0);
  ASSERT_EQ(message.buffers.count, 4u);
  vrm::CBuffer* const* list = message.buffers.list;
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[0]->PlaneCount(), 2u);
  EXPECT_EQ(list[0]->Data(0), input);
  EXPECT_EQ(list[0]->Data(1), input + 4096);
  EXPECT_EQ(list[0]->Payload(1), 4000u);
  EXPECT_EQ(list[1]->Data(), meta);
  EXPECT_EQ(list[2]->Data(), outMeta);
  const auto* d = list[3]->Data<sGeneralProcessDescriptor>();
  EXPECT_EQ(d->session, 0);
  EXPECT_EQ(d->words[4], 0x104u);
  EXPECT_EQ(d->inputKind, 2);
  EXPECT_EQ(d->inputWord, 0x77);
  EXPECT_EQ(d->inputFlags, 0x99u);
  ASSERT_EQ(d->outputCount, 2u);
  uint16_t kind = 0;
  std::memcpy(&kind, d->outputs[1].fields + 20, sizeof kind);
  EXPECT_EQ(kind, 3);
  ASSERT_NE(d->outputs[0].buffer, nullptr);
  EXPECT_EQ(d->outputs[0].buffer->Data(), out0);
  EXPECT_EQ(d->outputs[1].buffer->Data(), out1);
  // The consumer holds them all now: the channel keeps none for the next request to drop.
  for (void* held : Info(0)->generalProcessBuffers) {
    EXPECT_EQ(held, nullptr);
  }
  for (uint32_t k = 0; k < 2; ++k) {
    d->outputs[k].buffer->Release();
  }
  for (vrm::CBuffer* buffer : message.BufferList()) {
    buffer->Release();
  }
}

TEST_F(Generation8GeneralProcess, ABadRequestIsFlaggedAndPostsNothing) {
  struct sCase {
    const char* what;
    uint32_t offset;
    uint32_t width;
    uint64_t value;
    uint16_t flags;
  };
  const sCase cases[] = {
      {"six outputs", 0x78, 2, 6, 2},
      {"input kind 9", 0x24, 2, 9, 2},
      {"output kind 2", 0x7C + 72 + 0x14, 2, 2, 2},
      {"metadata table of 33 entries", 16, 0, 33, 2},
      {"metadata table past its buffer", 16, 0, 30, 2},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    sMessage m = Request();
    std::memset(meta, 0, 512);
    if (c.width == 0) {
      // The table at byte 64 of the metadata: its count, and valid entries.
      const uint32_t table = 64;
      std::memcpy(meta + 16, &table, sizeof table);
      meta[table] = static_cast<uint8_t>(c.value);
      for (uint32_t i = 0; i < c.value && table + 20 + 20 * i + 4 <= 512; ++i) {
        const uint16_t entry[2] = {0x30, 0x40};
        std::memcpy(meta + table + 20 + 20 * i, entry, sizeof entry);
      }
    } else if (c.width == 2) {
      m.Put<uint16_t>(c.offset, static_cast<uint16_t>(c.value));
    }
    EXPECT_EQ(Run(m).result, -1);
    EXPECT_EQ(Flags(m), c.flags);
    EXPECT_EQ(Drain(), 0);
  }
  // A valid table is stamped with the input's kind and the first output's.
  sMessage m = Request();
  std::memset(meta, 0, 512);
  const uint32_t table = 64;
  std::memcpy(meta + 16, &table, sizeof table);
  meta[table] = 2;
  const uint16_t entries[2][10] = {{0x10, 0x80}, {0x30, 0x10}};
  std::memcpy(meta + table + 20, entries, sizeof entries);
  EXPECT_EQ(Run(m).result, 0);
  EXPECT_EQ(meta[table + 2], 2);
  EXPECT_EQ(meta[table + 3], 0x10);
  EXPECT_EQ(Drain(), 1);

  // Session 10 names none of the ten.
  sMessage session = Request();
  session.Put<uint16_t>(0x0C, 10);
  EXPECT_EQ(Run(session).result, -1);
  EXPECT_EQ(Flags(session), 2);
}

/// An engine agent whose strips complete only when the test says so.
class CStalledAgent : public CIspEngineAgentWexa {
 public:
  CStalledAgent() : CIspEngineAgentWexa("FlowUserAgent", nullptr, kPriority + 2, 96, 6) {}
  uint32_t done = 0;
  int StripProcessingFrameCntGet(uint32_t* count) override {
    *count = done;
    return 0;
  }
};

TEST_F(Generation8GeneralProcess, StripRequestsRunAtMostSevenAheadOfTheEngineAgent) {
  auto agent = std::make_unique<CStalledAgent>();
  flow.userAgent = agent.get();
  Info(0)->bStarted = 0;
  controller->generalProcessSessions[0].type = 1;
  // One message, sent again and again: the flags are cleared by each request.
  sMessage m = Request();
  const auto send = [&] {
    const int result = Run(m).result;
    return std::make_pair(result, Drain());
  };
  // Seven go while the agent has done none; the eighth waits for it.
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(send(), std::make_pair(0, 1)) << k;
  }
  EXPECT_EQ(send(), std::make_pair(-1, 0));
  EXPECT_EQ(Flags(m), 1);
  agent->done = 1;
  EXPECT_EQ(send(), std::make_pair(0, 1));
  // A streaming channel's requests are not held back, and do not count.
  Info(0)->bStarted = 1;
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(send(), std::make_pair(0, 1)) << k;
  }
  Info(0)->bStarted = 0;
  EXPECT_EQ(send(), std::make_pair(-1, 0));
  controller->generalProcessSessions[0].type = 0;
  flow.userAgent = nullptr;
}

TEST_F(Generation8GeneralProcess, WithoutResourcesTheBuffersWaitForTheNextRequestOrTheTearDown) {
  // Every descriptor taken: the request is flagged, and the buffers it linked stay with the
  // channel.
  vrm::CBufferPool* descriptors = controller->GeneralProcessDescriptorPool();
  ASSERT_NE(descriptors, nullptr);
  std::vector<vrm::CBuffer*> taken;
  while (vrm::CBuffer* buffer = descriptors->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  sMessage m = Request();
  EXPECT_EQ(Run(m).result, -1);
  EXPECT_EQ(Flags(m), 1);
  EXPECT_NE(Info(0)->generalProcessBuffers[2], nullptr);
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
  // The next request drops them first and goes through.
  sMessage next = Request();
  EXPECT_EQ(Run(next).result, 0);
  EXPECT_EQ(Drain(), 1);

  // A strip session's request while the channel does not stream needs the engine agent's count,
  // which this flow has not.
  sMessage strip = Request();
  Info(0)->bStarted = 0;
  controller->generalProcessSessions[0].type = 1;
  EXPECT_EQ(Run(strip).result, -1);
  EXPECT_EQ(Flags(strip), 1);
  EXPECT_EQ(Drain(), 0);
  controller->generalProcessSessions[0].type = 0;

  // Held buffers go back when the channel is torn down.
  taken.clear();
  sMessage failed = Request();
  while (vrm::CBuffer* buffer = descriptors->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  EXPECT_EQ(Run(failed).result, -1);
  for (vrm::CBuffer* buffer : taken) {
    buffer->Release();
  }
  ASSERT_NE(Info(0)->generalProcessBuffers[0], nullptr);
  controller->ChannelTearDown(0);
  for (void* held : Info(0)->generalProcessBuffers) {
    EXPECT_EQ(held, nullptr);
  }
}

}  // namespace
}  // namespace irisk::testing
