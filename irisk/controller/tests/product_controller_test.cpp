// The product controller's generation-neutral layer: its records, a channel's set-up and
// configuration, the pools the host lends to, and the checks of where a command runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/address.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/pool_kinds.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/abi/buffer_exchange.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"

namespace irisk::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ProductController, StartsEveryChannelWithoutAConfiguration) {
  const std::string info = vrm::CNativeRig::InfoOf(controller);
  EXPECT_TRUE(Contains(info, "  Channels = 6\n"));
  EXPECT_TRUE(Contains(info, "  sharedCached = NO\n"));
  size_t lines = 0;
  for (size_t at = info.find("configNum=65535,rawFormat=3,rawPackType=1"); at != std::string::npos;
       at = info.find("configNum=65535,rawFormat=3,rawPackType=1", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 6u);
  // The placeholder pool that the host's unmatched buffers land in.
  vrm::CBufferPoolDynamicDummy* dummy = controller.PlaceholderPoolGet();
  ASSERT_NE(dummy, nullptr);
  EXPECT_STREQ(dummy->Name(), "MSCBPDummy");
  EXPECT_EQ(dummy->PoolIndex(), 30);
  EXPECT_EQ(dummy->Capacity(), 64u);
  for (uint32_t c = 0; c < kChannels; ++c) {
    EXPECT_EQ(Info(c)->channel, c);
    EXPECT_EQ(Info(c)->procWidth, 4224);
    EXPECT_EQ(Info(c)->procHeight, 3176);
    EXPECT_EQ(Info(c)->activePreviewCrop, &Info(c)->previewCrops[0]);
  }
  EXPECT_EQ(controller.ChannelInfoGet(6), nullptr);
}

/// A focus filter that keeps the code, channel and first words of each command, and answers a
/// focus mode of 7.
class CRecordingFocus : public CAFBase {
 public:
  CRecordingFocus() : CAFBase("ProbeAF", nullptr, kPriority + 1, 6) { Spawn(8192); }
  ~CRecordingFocus() override { CmdTaskDie(); }

  struct sHeard {
    uint64_t type;
    uint64_t channel;
    uint32_t first;
    uint32_t second;
  };
  std::vector<sHeard> heard;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* record) override {
    auto* bytes = static_cast<uint8_t*>(record);
    sHeard h{type, 0, 0, 0};
    std::memcpy(&h.channel, bytes, sizeof h.channel);
    uint32_t words[2] = {};
    if (length > 16) {
      std::memcpy(words, bytes + 16, std::min<uint64_t>(length - 16, sizeof words));
    }
    h.first = words[0];
    h.second = words[1];
    if (type == af_orvak_cmd::kFocusModeGet) {
      const uint16_t mode = 7;
      std::memcpy(bytes + 16, &mode, sizeof mode);
    }
    heard.push_back(h);
    return 0;
  }
};

TEST_F(ProductController, TheFocusWrappersReachTheFlowsFocusFilterOfTheChannel) {
  uint16_t mode = 0;
  // No focus filter from the flow: each fails.
  EXPECT_EQ(controller.AFPeakTrackingStart(2, 5, 6), -1);
  EXPECT_EQ(controller.AFFocusModeGet(2, &mode), -1);
  CRecordingFocus focus;
  flow.focus = &focus;
  EXPECT_EQ(controller.AFPeakTrackingEnable(2, true), 0);
  EXPECT_EQ(controller.AFPeakTrackingStart(1u << 16 | 2, 5, 6), 0);
  EXPECT_EQ(controller.AFFocusModeSet(2, 3), 0);
  EXPECT_EQ(controller.AFFocusModeGet(2, &mode), 0);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(controller.AFOverrideFocusPos(2, 300), 0);
  flow.focus = nullptr;
  const std::vector<std::pair<int64_t, uint32_t>> expected = {
      {af_orvak_cmd::kPeakTrackingEnable, 1},
      {af_orvak_cmd::kPeakTrackingStart, 5},
      {af_orvak_cmd::kFocusModeSet, 3},
      {af_orvak_cmd::kFocusModeGet, 0},
      {af_orvak_cmd::kFocusPosOverrideSet, 300}};
  ASSERT_EQ(focus.heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int64_t>(focus.heard[i].type), expected[i].first);
    EXPECT_EQ(focus.heard[i].channel, 2u);  // the channel, without the word's mask
    EXPECT_EQ(focus.heard[i].first & (expected[i].second > 0xFF ? 0xFFFF : 0xFF),
              expected[i].second);
  }
  EXPECT_EQ(focus.heard[1].second, 6u);
}

TEST_F(ProductController, TheFocusDefaultsGiveTheFlowsFocusFilterTheTuningsPeakTrackingSpeeds) {
  static const sFocusPeakTrackingSpeedTable kSpeeds{};
  class CSpeedTuning final : public CSensorTuningParam {
   public:
    CSpeedTuning() : CSensorTuningParam("SpeedTuning", nullptr) {}
    const sFocusPeakTrackingSpeedTable* PeakTrackingSpeedTable() override { return &kSpeeds; }
  };
  CRecordingFocus focus;
  flow.focus = &focus;
  // Without a tuning there are no speeds to give.
  EXPECT_EQ(controller.DefaultSetupAF(2), 0);
  EXPECT_TRUE(focus.heard.empty());

  CTuningParamService service("TuningParams", nullptr);
  CSpeedTuning tuning;
  service.TuningParamRegister(2, &tuning);
  EXPECT_EQ(controller.DefaultSetupAF(2), 0);
  flow.focus = nullptr;
  ASSERT_EQ(focus.heard.size(), 1u);
  EXPECT_EQ(focus.heard[0].type,
            static_cast<uint64_t>(af_orvak_cmd::kFocusPeakTrackingSpeedTableSet));
  EXPECT_EQ(focus.heard[0].channel, 2u);
  const uint64_t table = uint64_t{focus.heard[0].second} << 32 | focus.heard[0].first;
  EXPECT_EQ(table, reinterpret_cast<uintptr_t>(&kSpeeds));
}

TEST(ProductControllerBoards, FlagTheChannelsOfTheirBoards) {
  vrm::CNativeRig rig{{.channels = true}};
  vrm::CBufferPoolDynamicManagerSynch manager{
      "PoolMan",          nullptr,          kPriority - 16,
      Manager("BUF_H2T"), Index("BUF_H2T"), Manager("BUF_T2H"),
      Index("BUF_T2H"),   kPoolKinds * 6,   false};
  struct {
    uint32_t board;
    uint8_t flag;
    uint8_t channel2;
  } const cases[] = {{7, 1, 1},  {8, 1, 1},   {16, 1, 1},  {44, 1, 0},  {45, 1, 0},
                     {95, 1, 0}, {96, 1, 0},  {180, 1, 0}, {183, 1, 0}, {6, 0, 0},
                     {94, 0, 0}, {179, 0, 0}, {184, 0, 0}};
  for (const auto& test : cases) {
    CBoard::Set(test.board);
    CProbeController controller{&manager, 6};
    controller.CommonInitialization();
    EXPECT_EQ(controller.ChannelInfoGet(0)->bBoardFlag, test.flag) << test.board;
    EXPECT_EQ(controller.ChannelInfoGet(2)->bCh2BoardFlag, test.channel2) << test.board;
    EXPECT_EQ(controller.ChannelInfoGet(1)->bCh2BoardFlag, 0) << test.board;
  }
  CBoard::Set(0);
}

TEST_F(ProductController, SetUpMakesTheChannelsPoolsAndPipesAndTearDownTakesThemBack) {
  sDSCChannelInfo* info = Info(1);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  const CImageFlowDynamicPooID order[] = {
      kPoolBPMeta,           kPoolFullResMeta,   kPoolBPFaceDet,       kPoolDepthMeta,
      kPoolSensorRaw,        kPoolSensorRawSIFR, kPoolRawProc,         kPoolRawProc2,
      kPoolPreview,          kPoolPreviewScl1,   kPoolYCCProcDMA,      kPoolCaptureOutput,
      kPoolCaptureOutputYCC, kPoolRenderedRaw,   kPoolVisionResizeRaw, kPoolSplitPD};
  for (CImageFlowDynamicPooID kind : order) {
    vrm::CBufferPoolDynamic* pool = info->pools[kind];
    ASSERT_NE(pool, nullptr) << kind;
    EXPECT_EQ(std::string(pool->Name()), std::string("MSC") + kPoolKindTable[kind].name + "01");
    EXPECT_EQ(pool->PoolIndex(), 32 + kind);
    EXPECT_EQ(pool->IsSynced(), kPoolKindTable[kind].synced);
    EXPECT_EQ(flow.pools[32 + kind], pool);
  }
  uint32_t made = 0;
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    made += info->pools[kind] != nullptr;
    EXPECT_EQ(flow.pools.count(32 + kind), 1u) << "every kind is bound, null or not";
  }
  EXPECT_EQ(made, 16u);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_REPROCESS}), info->pipeReprocess);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_GENERAL_PROCESS}), info->pipeGeneralProcess);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_USER_AGENT}), info->pipeUserAgent);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_OFFLINE_FD}), info->pipeOfflineFD);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_OFFLINE_FD_DCN}), info->pipeOfflineFDDcn);
  ASSERT_NE(info->controllerMetaPool, nullptr);
  EXPECT_EQ(info->controllerMetaPool->Capacity(), 2u);
  // Without a capture filter the channel has no sensor.
  EXPECT_EQ(info->invWbGainR, 0x4000);
  EXPECT_EQ(info->bayerFirstPixel, 3u);
  EXPECT_EQ(info->idealColorCal[3], 0x4000);
  EXPECT_EQ(info->zoomFactors.outputs[2], 1024);

  ASSERT_EQ(controller.ChannelTearDownBase(info), 0);
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    EXPECT_EQ(info->pools[kind], nullptr);
    EXPECT_EQ(flow.pools[32 + kind], nullptr);
  }
  EXPECT_EQ(info->pipeReprocess, nullptr);
  EXPECT_EQ(info->controllerMetaPool, nullptr);
  EXPECT_EQ(flow.inputs.at({1, CIMAGEFLOW_INPUT_ENGINE_AGENT}), nullptr);
}

TEST_F(ProductController, ProcessingLimitsFollowTheBoard) {
  struct {
    uint32_t board;
    uint32_t channel;
    uint16_t width, height;
  } const cases[] = {{6, 0, 1024, 2048},   {90, 0, 1024, 1024},  {96, 3, 1024, 1024},
                     {145, 1, 2048, 2048}, {145, 2, 1024, 2048}, {164, 4, 1843, 2048}};
  for (const auto& test : cases) {
    CBoard::Set(test.board);
    sDSCChannelInfo* info = Info(test.channel);
    ASSERT_EQ(controller.ChannelSetupBase(info), 0);
    EXPECT_EQ(info->procLimitWidth, test.width) << test.board;
    EXPECT_EQ(info->procLimitHeight, test.height) << test.board;
    controller.ChannelTearDownBase(info);
  }
  CBoard::Set(0);
}

TEST_F(ProductController, AConfigurationWithoutASensorIsVgaSized) {
  sDSCChannelInfo* info = Info(0);
  EXPECT_EQ(controller.ChannelResetBase(0, 4), -1);  // no capture filter to stream from
  EXPECT_EQ(info->configNum, 4u);
  EXPECT_EQ(info->prevConfigNum, 4u);
  EXPECT_EQ(info->sensorWidth, 640u);
  EXPECT_EQ(info->sensorHeight, 480u);
  EXPECT_EQ(info->rawWidth, 640);
  EXPECT_EQ(info->rawHeight, 480);
  EXPECT_EQ(info->ctxSwitchConfig, kNoConfiguration);
  EXPECT_EQ(info->previewCrops[0].width, 640u);
  EXPECT_EQ(info->fdRegion.width, 1000u);
  EXPECT_EQ(info->outputs[1].strides[1], 320u);
  EXPECT_EQ(info->outputs[1].format, 1u);
  EXPECT_EQ(info->zoomCommands[0].factor, 1024);
  EXPECT_EQ(info->bZoomPending, 1);
}

class ProductControllerCapture : public ProductController {
 protected:
  ProductControllerCapture() {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Info(c)->icFilter = capture.get();
    }
  }
  std::unique_ptr<CProbeCapture> capture = std::make_unique<CProbeCapture>(kChannels);
};

TEST_F(ProductControllerCapture, InfoShowsTheCaptureFilterOfAStartedChannelOnly) {
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t before = count(vrm::CNativeRig::InfoOf(controller), "ProbeIC");
  Info(1)->bStarted = 1;
  const std::string info = vrm::CNativeRig::InfoOf(controller);
  EXPECT_GT(count(info, "ProbeIC"), before) << info;
  EXPECT_LT(info.find("ProbeIC"), info.find("configNum", info.find("configNum") + 1))
      << "channel 1's filter comes before channel 1's line";
  Info(1)->bStarted = 0;
}

TEST_F(ProductControllerCapture, SetUpTakesTheModuleFromTheCaptureFilter) {
  capture->hw.hw1 = 1;
  capture->hw.sensorId = 0x303;
  capture->hw.firstPixel = 1;
  capture->hw.wbGainR = 0x4000;
  capture->hw.wbGainB = 0x3800;
  capture->hw.focusFlags = 0b111;
  capture->hw.focusLimitLow = 10;
  capture->hw.focusLimitHigh = 500;
  capture->hw.focusLimitShift = 2;
  capture->hw.splitPdSize = 4096;
  capture->hw.splitPdWord = 64;
  sDSCChannelInfo* info = Info(0);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  EXPECT_EQ(info->sensorId, 0x303);
  EXPECT_EQ(info->invWbGainR, 0x4000);
  EXPECT_EQ(info->invWbGainB, 0x10000000 / 0x3800);
  EXPECT_EQ(info->bHasFocus, 1);
  EXPECT_EQ(info->hwFlag2, 1u);
  EXPECT_EQ(info->bSplitPd, 1);
  // The native focus limits, scaled by the module's shift.
  bool limits = false;
  for (const sCaptureCall& call : capture->calls) {
    if (call.type == ic_cmd::NativeFocusLimitsSet::code) {
      const auto& args =
          ArgumentsOf<ic_cmd::NativeFocusLimitsSet>(const_cast<uint8_t*>(call.record.data()));
      EXPECT_EQ(args.first, 40);
      EXPECT_EQ(args.second, 2000);
      limits = true;
    }
  }
  EXPECT_TRUE(limits);
  // A sensor's gains outside 0.8 to 1.2 are not believed.
  capture->hw.wbGainR = 13000;
  controller.ChannelTearDownBase(info);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  EXPECT_EQ(info->invWbGainB, 0x4000);
}

TEST_F(ProductControllerCapture, ConfigurationSelectionTakesTheSensorsGeometry) {
  capture->hw.hw1 = 1;
  capture->hw.sensorId = 0x190;
  controller.ChannelSetupBase(Info(2));
  sCICConfigurationGet& config = capture->configuration;
  config.rawWidth = 4032;
  config.rawHeight = 3024;
  config.outputWidth = 4032;
  config.outputHeight = 3024;
  config.fullResWidth = 8064;
  config.fullResHeight = 6048;
  config.maxFrameRate = 30 << 8;
  config.ctxSwitchConfig = kNoConfiguration;
  config.syncWord = 1;

  ASSERT_EQ(controller.ChannelConfigSelect(2, 3, false, 0), 0);
  const sDSCChannelInfo* info = Info(2);
  EXPECT_EQ(info->configNum, 3u);
  EXPECT_EQ(info->bQuadraFullRes, 1);  // sensor 0x190 in configuration 3 captures at half size
  EXPECT_EQ(info->sensorWidth, 4032u);
  EXPECT_EQ(info->previewCrops[2].width, 8064u);
  EXPECT_EQ(info->previewCrops[3].height, 3024u);
  EXPECT_EQ(info->procWidth, 4032);
  EXPECT_EQ(info->bSyncFlow, 1);  // a synchronised configuration on a multi-channel controller
  EXPECT_EQ(info->flowBufferCount, 2);
  bool captured = false;
  for (const sCaptureCall& call : capture->calls) {
    if (call.type == ic_cmd::CaptureConfig::code) {
      const auto& args =
          ArgumentsOf<ic_cmd::CaptureConfig>(const_cast<uint8_t*>(call.record.data()));
      EXPECT_EQ(args.width, 4032);
      EXPECT_EQ(args.captureWidth, 2016);
      EXPECT_EQ(args.captureHeight, 1512);
      captured = true;
    }
  }
  EXPECT_TRUE(captured);
}

TEST_F(ProductControllerCapture, ApplyingAConfigurationGivesThePhaseDetectionFilterItsSensor) {
  CPDAF pdaf{"FlowPDAF", nullptr, kPriority, CPDAF::kChannels};
  pdaf.ShowCmdSendWarnMsg(false);
  const vrm::CMultiFilterHarness<CPDAF> harness{
      pdaf, {CPDAF::kChannels, 1, CPDAF::kSubInputs, CPDAF::kChannels, 1, CPDAF::kSubOutputs}};
  controller.pdaf = &pdaf;
  static const PDAF::SensorUnit unit{};
  const PDAF::Sensor sensor{&PDAF::SENSORDESCR_IG_IMX343_1X1HVC, &unit,
                            PDAF::Rect{0, 0, 4224, 3024}, 1, 1};
  // Channels 0 and 1 hold the capture filter's description; only channel 0's camera reports
  // phase detection, and channel 2's reports it without a description.
  for (uint32_t c : {0u, 1u}) {
    std::memcpy(Info(c)->pdafSensorInfo, &sensor, sizeof sensor);
  }
  flow.chDescr[0].sensorByte2 = flow.chDescr[0].sensorByte3 = 1;
  flow.chDescr[1].sensorByte2 = 1;
  flow.chDescr[2].sensorByte2 = flow.chDescr[2].sensorByte3 = 1;
  for (uint32_t c : {0u, 1u, 2u}) {
    controller.ChannelConfigurationApply(Info(c));
  }
  ASSERT_NE(pdaf.ChannelGet(0), nullptr);
  EXPECT_EQ(pdaf.ChannelGet(0)->configured, 1);
  EXPECT_EQ(pdaf.ChannelGet(0)->sensor.descr, &PDAF::SENSORDESCR_IG_IMX343_1X1HVC);
  EXPECT_EQ(pdaf.ChannelGet(0)->sensor.window.width, 4224);
  for (uint32_t c : {1u, 2u}) {
    const PDAF::Channel* ch = pdaf.ChannelGet(c);
    EXPECT_TRUE(ch == nullptr || ch->configured == 0) << c;
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("PDAF:CH2 SENSOR     Not found!"), std::string::npos);
  controller.pdaf = nullptr;
}

TEST_F(ProductControllerCapture, AResetStreamsOnTheFlyAndTakesFaceDetectionDown) {
  capture->hw.hw1 = 1;
  capture->configuration.outputWidth = 1280;
  capture->configuration.outputHeight = 720;
  sDSCChannelInfo* info = Info(1);
  info->fdState = 2;
  flow.calls.clear();
  EXPECT_EQ(controller.ChannelResetBase(1, 2), 0);
  EXPECT_EQ(info->fdState, 0u);
  EXPECT_EQ(flow.calls, (std::vector<std::string>{"FDStop 1 1", "FDDisable 1 1"}));
  ASSERT_EQ(capture->Of<ic_cmd::StreamingModeSet>().size(), 1u);
  EXPECT_EQ(capture->Of<ic_cmd::StreamingModeSet>()[0].value, kStreamingOtf);
  EXPECT_EQ(info->outputs[0].width, 1280u);
  EXPECT_EQ(info->outputs[2].strides[1], 640u);
  EXPECT_EQ(info->prevConfigNum, 2u);
}

TEST_F(ProductControllerCapture, ContextSwitchScalingWithoutAPreviousConfigurationKeepsTheCrops) {
  capture->hw.hw1 = 1;
  capture->configuration.rawWidth = 2000;
  capture->configuration.outputWidth = 2000;
  sDSCChannelInfo* info = Info(0);
  info->rawWidth = 0;  // nothing selected before
  info->previewCrops[0] = {10, 20, 300, 400};
  ASSERT_EQ(controller.ChannelConfigSelect(0, 1, true, 1), 0);
  EXPECT_EQ(info->previewCrops[0].width, 300u);
  // With a previous raw width of 1000 a new one of 2000 doubles them.
  capture->configuration.rawWidth = 4000;
  ASSERT_EQ(controller.ChannelConfigSelect(0, 1, true, 1), 0);
  EXPECT_EQ(info->previewCrops[0].x, 20u);
  EXPECT_EQ(info->previewCrops[0].width, 600u);
}

TEST_F(ProductControllerCapture, TheDetectorsInputIsProgrammedWithoutAnInputStage) {
  sDSCChannelInfo* info = Info(0);
  info->previewCrops[0] = {0, 0, 4032, 3024};
  info->fdRegion = {250, 250, 500, 500};
  info->fdWidthTarget = 448;
  info->fdHeightTarget = 336;
  info->procWidth = 4032;
  info->procHeight = 3024;
  info->fdSource = 1;
  EXPECT_EQ(controller.FDInputSizeConfig(info), 0);
  EXPECT_EQ(info->fdSource, 0u);
  EXPECT_EQ(info->fdCrop.x, 1008u);
  // 448 x 336 has the crop's 4:3 shape already.
  EXPECT_EQ(info->fdInputWidth, 448);
  EXPECT_EQ(info->fdOutputSize[1], 336);
  EXPECT_EQ(capture->windowSize.width, 448u);
  EXPECT_EQ(capture->windowRect.width, 2016u);
  ASSERT_EQ(capture->Of<ic_cmd::ProcWindowSizeSet>().size(), 1u);
  EXPECT_EQ(capture->Of<ic_cmd::ProcWindowSizeSet>()[0].window, 4u);
}

TEST_F(ProductControllerCapture, CaptureRequestsGoToTheirChannel) {
  // A focus driver's failure, acknowledged by the host, resets the device.
  EXPECT_EQ(controller.NotificationAckProcess(3, 2), 0);
  EXPECT_EQ(controller.NotificationAckProcess(3, 1), 0);
  ASSERT_EQ(capture->Of<ic_cmd::DeviceReset>().size(), 1u);
  EXPECT_EQ(capture->calls.back().channel, 3u);
  EXPECT_EQ(capture->Of<ic_cmd::DeviceReset>()[0].value, 1u);
  // The statistics master is told its own channel.
  EXPECT_EQ(controller.SetStatsMaster(4, 9), 0);
  ASSERT_EQ(capture->Of<ic_cmd::PropertyWrite>().size(), 1u);
  EXPECT_EQ(capture->Of<ic_cmd::PropertyWrite>()[0].id, 0x545u);
  EXPECT_EQ(capture->Of<ic_cmd::PropertyWrite>()[0].value, 4u);
  // The vision raw resize follows face detection where the module has it.
  capture->hw.visionRawResize = 1;
  Info(2)->fdFlags = 0b10;
  EXPECT_EQ(controller.FDEnable(Info(2)), 0);
  EXPECT_EQ(Info(2)->fdState, 1u);
  ASSERT_EQ(capture->Of<ic_cmd::VisionRawResizeEnable>().size(), 1u);
  EXPECT_TRUE(capture->Of<ic_cmd::VisionRawResizeEnable>()[0].value);
  EXPECT_EQ(controller.FDDisable(Info(2)), 0);
  ASSERT_EQ(capture->Of<ic_cmd::VisionRawResizeEnable>().size(), 2u);
  EXPECT_FALSE(capture->Of<ic_cmd::VisionRawResizeEnable>()[1].value);
}

TEST_F(ProductControllerCapture, ASlaveSkipsFramesByItsMastersRate) {
  sVirtualChannel vcs[2] = {{.VC = 0, .MultiC = 0, .connectivity = {}},
                            {.VC = 1, .MultiC = 0, .connectivity = {}}};
  sMultiChannel group{.master = 0, .master3A = 0, .memberCount = 2, .member = {0, 1, -1}};
  CSystemConfigurator::vcList = vcs;
  CSystemConfigurator::totVCs = 2;
  CSystemConfigurator::multiChannelList = &group;
  CSystemConfigurator::totMultiChannels = 1;
  controller.bMultiCamSyncActive = 1;
  Info(1)->bFrameSkipSlave = 1;
  struct {
    uint16_t rate;
    uint32_t ratio;
  } const cases[] = {{30 << 8, 3}, {60 << 8, 6}, {1, 1}, {0, 0}};
  for (const auto& test : cases) {
    Info(0)->maxFrameRate = test.rate;
    capture->calls.clear();
    controller.SlaveCameraFrameSkippingControl(Info(0));
    EXPECT_EQ(Info(1)->skipRatio, test.ratio);
    ASSERT_EQ(capture->Of<ic_cmd::PropertyWrite>().size(), 1u);
    EXPECT_EQ(capture->Of<ic_cmd::PropertyWrite>()[0].id, 0x509u);
    EXPECT_EQ(capture->Of<ic_cmd::PropertyWrite>()[0].value, test.ratio);
    EXPECT_EQ(capture->calls[0].channel, 1u);
  }
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "skipRatio=0 ch1"));
  EXPECT_EQ(controller.GetNumberOfChannelsInSync(0), 2u) << "a group without a mask";
  controller.syncGroupMask[0] = 0b10011;
  EXPECT_EQ(controller.GetNumberOfChannelsInSync(0), 3u);
  controller.syncGroupOfChannel[0] = 0xFF;
  EXPECT_EQ(controller.GetNumberOfChannelsInSync(0), 2u) << "no group: the camera's own";
  CSystemConfigurator::vcList = nullptr;
  CSystemConfigurator::totVCs = 0;
  CSystemConfigurator::multiChannelList = nullptr;
  CSystemConfigurator::totMultiChannels = 0;
}

// The host's buffers, lent to a pool as the host would on "BUF_H2T".
class ProductControllerPools : public ProductController {
 protected:
  ProductControllerPools() { controller.ChannelSetupBase(Info(0)); }

  /// A buffer of as many planes as the pool has (one for a pool not yet laid out), side by side in
  /// the host's bytes of `tag`.
  vrm::CBuffer* Lend(uint32_t kind, uint32_t tag) {
    vrm::CBufferPoolDynamic* pool = Info(0)->pools[kind];
    vrm::sBufferRecord& record = host->records[tag];
    record.message.count = 1;
    vrm::vrmInterProcBuffDescr& buffer = record.message.descriptors[0];
    buffer = {.planeCount = static_cast<uint32_t>(std::max<uint64_t>(pool->PlaneCount(), 1)),
              .poolIndex = static_cast<uint32_t>(pool->PoolIndex()),
              .tagLow = tag};
    for (uint32_t plane = 0; plane < buffer.planeCount; ++plane) {
      buffer.address[plane] = static_cast<uint32_t>(
          base::ToAddress(host->bytes[tag] + plane * sizeof host->bytes[tag] / buffer.planeCount));
    }
    EXPECT_TRUE(h2t.Call(&record, 0, vrm::kSlotMessageForm));
    return pool->Get(vrm::kNoWait);
  }
  /// The buffers that came back on "BUF_T2H", by tag.
  std::vector<uint32_t> Returned() {
    std::vector<uint32_t> tags;
    while (const auto slot = t2h.Receive()) {
      const vrm::sBufferRecord record = *static_cast<vrm::sBufferRecord*>(slot->address);
      t2h.Send(slot->address);
      for (uint32_t i = 0; i < record.message.count; ++i) {
        tags.push_back(record.message.descriptors[i].tagLow);
      }
    }
    return tags;
  }

  struct sHost {
    uint8_t bytes[8][4096];
    vrm::sBufferRecord records[8];
  };
  vrm::CShared<sHost> host;
};

TEST_F(ProductControllerPools, TheHostsLayoutShapesTheBuffersOfAPool) {
  sCIspCmdChBufferPoolInfoSet set{};
  set.kind = kPoolPreview;
  set.planeCount = 2;
  set.alignment = 64;
  set.planes[0].plain = {.size = 2048, .stride = 64, .reserved = {}};
  set.planes[1].plain = {.size = 1024, .stride = 32, .reserved = {}};
  set.compressionType = 7;  // not a type: taken as uncompressed, and said so
  ASSERT_EQ(controller.BufferPoolConfig(Info(0), &set), 0);
  EXPECT_EQ(set.compressionType, 0u);
  vrm::CBuffer* buffer = Lend(kPoolPreview, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->PlaneCount(), 2u);
  EXPECT_EQ(buffer->Size(1), 1024u);
  EXPECT_EQ(buffer->Stride(0), 64u);
  buffer->Release();

  set.kind = kPoolCaptureOutput;
  set.compressionType = 1;
  set.planeCount = 1;
  set.planes[0].compressed = {.format = 3,
                              .tileMode = 1,
                              .headerSize = 256,
                              .stride = 128,
                              .payloadSize = 2048,
                              .payloadStride = 128,
                              .metaSize = 512,
                              .metaStride = 16,
                              .reserved = 0};
  ASSERT_EQ(controller.BufferPoolConfig(Info(0), &set), 0);
  const vrm::sCompressBufferConfig* compression =
      Info(0)->pools[kPoolCaptureOutput]->CompressConfig();
  ASSERT_NE(compression, nullptr);
  EXPECT_EQ(compression[0].settings[2], 256u);
  EXPECT_EQ(compression[0].settings[7], 16u);
  EXPECT_EQ(compression[0].enable, 1u);
  buffer = Lend(kPoolCaptureOutput, 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Size(0), 256u + 2048 + 512);
  buffer->Release();
  Returned();
}

TEST_F(ProductControllerPools, APoolTheChannelDoesNotHaveRefusesItsLayout) {
  sCIspCmdChBufferPoolInfoSet set{};
  set.planeCount = 1;
  for (uint16_t kind : {uint16_t{4}, uint16_t{27}, uint16_t{30}, uint16_t{0xFFFF}}) {
    set.kind = kind;
    EXPECT_EQ(controller.BufferPoolConfig(Info(0), &set), -1) << kind;
  }
  set.kind = kPoolPreview;
  set.planeCount = 5;
  EXPECT_EQ(controller.BufferPoolConfig(Info(0), &set), -1);
  set.planeCount = 1;
  EXPECT_EQ(controller.BufferPoolConfig(Info(1), &set), -1) << "channel 1 is not set up";
}

TEST_F(ProductControllerPools, OutputPlanesFollowTheFormat) {
  struct {
    uint32_t output, format, height, bufferHeight, padding;
    std::vector<uint32_t> sizes;
  } const cases[] = {
      // Two planes of 1084 and 542 lines: the chroma plane is half as tall.
      {0, 0, 1080, 1088, 0, {1084 * 1920, 542 * 1024}},
      {0, 2, 1080, 1080, 2, {1082 * 1920, 1082 * 1024, 1082 * 512}},
      {0, 27, 1080, 1080, 0, {1080 * 1024, 1080 * 512}},
      {1, 1, 100, 100, 8, {100 * 1920}},  // output 1 never has padding rows
      {0, 13, 100, 100, 0, {}},
  };
  for (const auto& test : cases) {
    sCIspCmdChOutputConfigSet set{};
    set.width = 960;
    set.height = test.height;
    set.bufferHeight = test.bufferHeight;
    set.paddingRows = test.padding;
    set.format = test.format;
    set.strides[0] = 1920;
    set.strides[1] = 1024;
    set.strides[2] = 512;
    ASSERT_EQ(controller.BufferOutputConfigure(Info(0), &set, test.output), 0) << test.format;
    const uint32_t kind = test.output == 0 ? kPoolPreview : kPoolPreviewScl1;
    EXPECT_EQ(Info(0)->pools[kind]->PlaneCount(), test.sizes.size()) << test.format;
    if (!test.sizes.empty()) {
      vrm::CBuffer* buffer = Lend(kind, 2);
      ASSERT_NE(buffer, nullptr);
      for (size_t p = 0; p < test.sizes.size(); ++p) {
        EXPECT_EQ(buffer->Size(p), test.sizes[p]) << test.format << " plane " << p;
      }
      buffer->Release();
      Returned();
    }
  }
  EXPECT_EQ(Info(0)->outputs[1].paddingRows, 0u);
}

TEST_F(ProductControllerPools, ABufferLowerThanItsImageIsRefused) {
  sCIspCmdChOutputConfigSet set{};
  set.height = 1080;
  set.bufferHeight = 1000;
  set.strides[0] = 1920;
  EXPECT_EQ(controller.BufferOutputConfigure(Info(0), &set, 0), -1);
  set.bufferHeight = 0x7FFFFFFF;  // a plane beyond 4 GB
  set.height = 0x7FFFFFFF;
  EXPECT_EQ(controller.BufferOutputConfigure(Info(0), &set, 0), -1);
  EXPECT_EQ(controller.BufferOutputConfigure(Info(0), &set, 3), -1);
}

TEST_F(ProductControllerPools, TheReportListsTheKindsInOrderWithinTheHostsRoom) {
  sDSCChannelInfo* info = Info(0);
  info->rawWidth = 4032;
  info->rawHeight = 3024;
  info->splitPdSize = 777;
  info->splitPdWord = 16;
  const sPoolReportFacts facts{
      .metaDataSize = 10816, .fullWidth = 100, .fullHeight = 10, .configurationWord = 4321};
  auto reply = std::make_unique<sCIspCmdChBufferPoolInfoGet>();
  reply->count = 31;
  ASSERT_EQ(controller.PoolReportFill(info, facts, reply.get(), 31), 26u);
  const uint16_t kinds[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29};
  for (size_t k = 0; k < std::size(kinds); ++k) {
    EXPECT_EQ(reply->entries[k].poolId, kinds[k]);
    EXPECT_EQ(reply->entries[k].alignment, 64);
    EXPECT_EQ(reply->entries[k].constant, 0x100000u);
  }
  EXPECT_EQ(reply->entries[0].size, 10816u);
  EXPECT_EQ(reply->entries[2].size, 1000u);         // the flow's face-detection result
  EXPECT_EQ(reply->entries[3].size, 8064u * 3024);  // 16-bit raw lines
  EXPECT_EQ(reply->entries[15].size, 832u * 10);    // 8 bytes a pixel, whole blocks
  EXPECT_EQ(reply->entries[16].size, 256u * 10);
  EXPECT_EQ(reply->entries[20].size, 4321u);
  EXPECT_EQ(reply->entries[23].size, 777u);
  EXPECT_EQ(reply->entries[23].granularity, 16);
  EXPECT_EQ(reply->entries[24].size, 1536u);
  EXPECT_EQ(reply->entries[10].hostType, 15);

  // Five entries of room get five entries, and the host hears that the rest are missing.
  reply->count = 5;
  std::memset(&reply->entries[5], 0xEE, sizeof reply->entries[5]);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.PoolReportFill(info, facts, reply.get(), 31), 5u);
  EXPECT_EQ(reply->count, 5u);
  EXPECT_EQ(reply->entries[5].poolId, 0xEEEE);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "Not all the supported pools are reported!"));
  // The message's own room bounds it as well.
  reply->count = 31;
  EXPECT_EQ(controller.PoolReportFill(info, facts, reply.get(), 3), 3u);
}

TEST_F(ProductControllerPools, ADrainGivesTheHostEveryBufferTheFirmwareHolds) {
  for (uint32_t tag = 0; tag < 3; ++tag) {
    ASSERT_TRUE(h2t.Call(host->bytes[tag], tag,
                         static_cast<uint32_t>(Info(0)->pools[kPoolBPMeta]->PoolIndex())));
  }
  EXPECT_EQ(controller.BufferReturn(Info(0)), 0);
  auto tags = Returned();
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<uint32_t>{0, 1, 2}));
}

// A pool return turns a pool's recycling on again whether the channel recycles or not; a drain
// of such a pool ends that recycling and gives the host every buffer that the pool held.
TEST_F(ProductControllerPools, ADrainEndsTheRecyclingThatAPoolReturnLeftOn) {
  const uint64_t id = Info(0)->pools[kPoolBPMeta]->PoolIndex();
  for (uint32_t tag = 0; tag < 3; ++tag) {
    ASSERT_TRUE(h2t.Call(host->bytes[tag], tag, static_cast<uint32_t>(id)));
  }
  manager.Recycle(id, vrm::CBufferPoolDynamicManager::kRecycleAll);
  ASSERT_EQ(Info(0)->bRecycling, 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.BufferReturn(Info(0)), 0);
  EXPECT_FALSE(Contains(vrm::CNativeRig::LogTake(), "not empty"));
  EXPECT_EQ(Info(0)->pools[kPoolBPMeta]->BufferInPoolGet(), 0u);
  std::vector<uint32_t> tags = Returned();
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<uint32_t>{0, 1, 2}));
  // The tear-down that follows finds nothing out, and keeps no pool.
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.ChannelTearDownBase(Info(0)), 0);
  EXPECT_FALSE(Contains(vrm::CNativeRig::LogTake(), "kept"));
}

TEST_F(ProductControllerPools, ADrainThatCannotFinishSaysWhichPoolAndGoesOn) {
  vrm::CBuffer* held = Lend(kPoolPreview, 4);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(
      h2t.Call(host->bytes[5], 5, static_cast<uint32_t>(Info(0)->pools[kPoolBPMeta]->PoolIndex())));
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.BufferReturn(Info(0)), -1);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "ch=0, MSC Buffer pool 1 not empty (0,1)"));
  EXPECT_EQ(Returned(), (std::vector<uint32_t>{5}));  // the other pool was drained all the same
  // Tear-down does not wait for it without limit either: the pool is kept, not deleted.
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller.ChannelTearDownBase(Info(0)), -1);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "pool MSCPreview00 kept"));
  EXPECT_EQ(Info(0)->pools[kPoolPreview], nullptr);
  held->Release();
  EXPECT_EQ(Returned(), (std::vector<uint32_t>{4}));
}

TEST_F(ProductControllerPools, RecyclingLeavesTheSinkAloneUnlessAsked) {
  sDSCChannelInfo* info = Info(0);
  flow.calls.clear();
  controller.BufferRecycleStart(info);
  EXPECT_EQ(info->bRecycling, 1);
  controller.BufferRecycleStop(info);
  EXPECT_TRUE(flow.calls.empty());
  info->bRecycleWithoutSink = 0;
  controller.BufferRecycleStart(info);
  controller.BufferReturn(info);
  controller.BufferRecycleStop(info);
  EXPECT_EQ(flow.calls,
            (std::vector<std::string>{"UnbindSink 0", "BindSink 0", "UnbindSink 0", "BindSink 0"}));
  EXPECT_EQ(info->bRecycling, 0);
}

TEST_F(ProductController, OutputSampleArithmeticFollowsTheFormat) {
  Info(0)->sensorWidth = 4000;
  Info(0)->sensorHeight = 3000;
  struct {
    uint32_t format;
    uint16_t divisor, bytes, width, height;
  } const cases[] = {{2, 1, 8, 4000, 3000},  {5, 4, 4, 1000, 750},   {9, 2, 1, 2000, 1500},
                     {11, 4, 1, 1000, 750},  {15, 2, 2, 2000, 1500}, {22, 1, 8, 4000, 3000},
                     {28, 1, 1, 4000, 3000}, {3, 1, 2, 4000, 3000},  {0, 1, 2, 0, 0},
                     {19, 8, 3, 500, 375},   {40, 8, 3, 500, 375}};
  for (const auto& test : cases) {
    sCIspCmdOutputBufferInfoGet reply{};
    reply.format = test.format;
    reply.horizontalDivisor = 8;  // what the host sent, kept for formats without a rule
    reply.verticalDivisor = 8;
    reply.bytesPerSample = 3;
    ASSERT_EQ(controller.OutputBufferInfoGet(Info(0), &reply), 0);
    EXPECT_EQ(reply.horizontalDivisor, test.divisor) << test.format;
    EXPECT_EQ(reply.bytesPerSample, test.bytes) << test.format;
    EXPECT_EQ(reply.width, test.width) << test.format;
    EXPECT_EQ(reply.height, test.height) << test.format;
    EXPECT_EQ(reply.alignment, 64u);
  }
}

TEST_F(ProductController, LocalStreamingBuffersCountTheDecimationAndTheRate) {
  struct {
    uint8_t sifr;
    uint32_t sifrMode, decimation;
    uint16_t rate;
    bool perDecimation;
    uint64_t total, extra;
  } const cases[] = {{0, 0, 1, 30 << 8, false, 6, 0},
                     {0, 0, 1, 30 << 8, true, 12, 6},
                     {0, 0, 4, 120 << 8, true, 13, 3},
                     {1, 1, 1, 30 << 8, false, 4, 0},
                     {1, 0, 3, 30 << 8, true, 7, 2}};
  for (const auto& test : cases) {
    sDSCChannelInfo* info = Info(0);
    info->bSifr = test.sifr;
    info->sifrMode = test.sifrMode;
    info->streamDecimation = test.decimation;
    info->maxFrameRate = test.rate;
    uint64_t extra = 99;
    EXPECT_EQ(controller.LocalStreamingBufferCountGet(info, test.perDecimation, &extra, nullptr),
              test.total);
    EXPECT_EQ(extra, test.extra);
  }
}

TEST_F(ProductController, LocalRawBuffersHoldTheConfigurationsRawLines) {
  struct {
    uint8_t packed;
    uint32_t packType, format;
    std::string call;
  } const cases[] = {
      {0, 1, 3, "LocalRaw 0 8000 4000 3000 6 0 0 0"},  // 16 bits a pixel
      {0, 1, 0, "LocalRaw 0 4032 4000 3000 6 0 0 0"},  // 8 bits, in whole 64-byte blocks
      {0, 0, 3, "LocalRaw 0 7040 4000 3000 6 0 0 0"},  // 28 bytes for 16 pixels
      {1, 1, 3, "LocalRaw 0 7168 4096 3000 6 1 0 0"},  // packed: 14 bits of 4096 pixels
  };
  for (const auto& test : cases) {
    sDSCChannelInfo* info = Info(0);
    info->bLocalRawOut = 1;
    info->rawOutMode = 3;
    info->rawWidth = 4000;
    info->rawHeight = 3000;
    info->bRawPacked = test.packed;
    info->rawPackType = test.packType;
    info->rawFormat = test.format;
    flow.calls.clear();
    ASSERT_EQ(controller.ImageCaptureInit(0, 0), 0);
    EXPECT_EQ(flow.calls, (std::vector<std::string>{"CommonHR 0 0", "Thumbnails 0 6", "RawPool 0 4",
                                                    test.call}));
  }
  // Nothing to hold without a raw size.
  Info(1)->rawOutMode = 2;
  flow.calls.clear();
  ASSERT_EQ(controller.ImageCaptureInit(1, 0), 0);
  EXPECT_EQ(flow.calls.size(), 2u);
}

TEST_F(ProductController, ThePreviewScalerChoosesTheActiveCrop) {
  sDSCChannelInfo* info = Info(0);
  struct {
    uint8_t scaler0, scaler2, chosen;
    uint32_t crop;
  } const cases[] = {{0, 0, 1, 1}, {1, 0, 0, 0}, {1, 1, 2, 3}};
  for (const auto& test : cases) {
    info->bPreviewScaler0 = test.scaler0;
    info->bPreviewScaler2 = test.scaler2;
    EXPECT_EQ(controller.DeterminePreviewScaler(info, 0), -1) << "no capture filter to tell";
    EXPECT_EQ(info->previewScaler, test.chosen);
    EXPECT_EQ(info->activePreviewCrop, &info->previewCrops[test.crop]);
  }
}

TEST_F(ProductController, TheLargestFrontEndOutputIsThatOfTheActiveChannels) {
  Info(0)->maxFesSize[0] = 1000;
  Info(0)->maxFesSize[1] = 3000;
  Info(3)->maxFesSize[0] = 2000;
  Info(3)->maxFesSize[1] = 100;
  Info(4)->maxFesSize[0] = 4000;
  controller.activeChMask = 0b1001;
  uint32_t width = 0;
  uint32_t height = 0;
  vrm::CNativeRig::LogTake();
  controller.GetMaxFESOutputSize(width, height);
  EXPECT_EQ(width, 2000u);
  EXPECT_EQ(height, 3000u);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(),
                       "GetMaxFESOutputSize():W=2000,H=3000,bHasNoneSyncCh=0,activeChMask=0x9"));
}

}  // namespace
}  // namespace irisk::testing
