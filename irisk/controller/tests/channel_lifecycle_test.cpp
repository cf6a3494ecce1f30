// A channel's life in the generation-12 controller, judged by what reaches the recording flow and
// the probe capture filter: set-up, configuration selection, start and stop on the event-DMA path
// that boots as the default and on the dual-stream machine, standby, and tear-down.

#include <bit>

#include "irisk/abi/global_commands.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/whitebalance/awb_orvak_commands.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBufferPoolDynamic.h"

namespace irisk {
namespace {

using testing::ChannelLifecycle;

vrm::CObject* Named(const char* name) { return vrm::CObject::GetByName(name); }

TEST_F(ChannelLifecycle, OnTheDirectPathAChannelStartsAndStopsTheFlowOnce) {
  capture.configuration.pdcRawWidth = 100;  // 200 bytes a line, a 256-byte stride
  capture.configuration.pdcRawLines = 10;
  capture.configuration.fpcDataSize = 4096;
  Configure(0);
  // Its own filters and camera come before its graph, and the graph before the base's binding.
  EXPECT_TRUE(AskedInOrder(
      {"Init 0", "WaitHardware 0", "BindICMotionCapture 0", "ChannelSetup 0 3", "Bind 0"}));
  EXPECT_EQ(Info(0)->icFilter, &capture);
  EXPECT_EQ(Info(0)->bSensorPresent, 1);
  EXPECT_NE(Named("MSCPDEShifts12"), nullptr);
  EXPECT_NE(Named("MSCCapturePDCRaw00"), nullptr);
  // The selected configuration sizes the phase-detection and FPC pools.
  EXPECT_EQ(Info(0)->pools[kPoolCapturePDCRaw]->SizeGet(0), 2560u);
  EXPECT_EQ(Info(0)->pools[kPoolRenderedRaw]->SizeGet(0), 2560u);
  EXPECT_EQ(Info(0)->pools[kPoolCaptureFPCData]->SizeGet(0), 4096u);
  EXPECT_EQ(Info(0)->rawOutMode, 2u);
  EXPECT_EQ(Asked("StreamingModeSet 0 2 0 0"), 1);

  controller->activeChCnt = 1;  // the host's set-up counts the channel in
  controller->activeChMask = 1;
  flow.calls.clear();
  EXPECT_EQ(controller->ChannelStart(0), 0);
  EXPECT_EQ(Asked("ChannelStart 0 1"), 1);
  EXPECT_EQ(Info(0)->bStarted, 1);
  EXPECT_EQ(controller->State(), kDSCIdle);  // the machine is passed by

  flow.calls.clear();
  // Without a local tone mapping there is nothing to resume: the stop answers for its own steps,
  // so that the channel's machine can leave "started".
  EXPECT_EQ(controller->ChannelStop(0, false), 0);
  EXPECT_TRUE(AskedInOrder({"ChannelStop 0", "StatAlgoControlReset 0", "LocalRawOff 0",
                            "RestoreFlowConnection 0 " + std::to_string(Info(0)->flowMode)}));
  EXPECT_EQ(Info(0)->bStarted, 0);
  EXPECT_EQ(controller->activeChCnt, 0u);
  EXPECT_EQ(controller->activeChMask, 0u);

  // Tear-down does not count the stopped channel out a second time.
  controller->activeChCnt = 1;
  controller->activeChMask = 2;
  flow.calls.clear();
  CLSC2 shading{"LSC20", nullptr, testing::kPriority};  // as a flow with one gives it
  Info(0)->lscFilter = &shading;
  EXPECT_EQ(controller->ChannelTearDown(0), 0);
  // The flow deleted the channel's filters: the record keeps none of them.
  EXPECT_EQ(Info(0)->lscFilter, nullptr);
  EXPECT_EQ(Info(0)->toneCurveFilter, nullptr);
  EXPECT_EQ(Info(0)->ltmFilter, nullptr);
  EXPECT_EQ(controller->activeChCnt, 1u);
  EXPECT_EQ(controller->activeChMask, 2u);
  EXPECT_TRUE(AskedInOrder({"Unbind 0", "ChannelTearDown 0", "TeardownHardware 0", "DeInit 0"}));
  EXPECT_EQ(Named("MSCPDEShifts12"), nullptr);
  EXPECT_EQ(Info(0)->bSensorPresent, 0);
}

// A multi-camera session gives front-end pipes to its own channels: a channel outside it, or
// channel 5 inside it, would stream without one. Its start is refused before anything of it
// starts; the session's channels start as before, and so does every channel once it ends.
TEST_F(ChannelLifecycle, AStartWithoutAFrontEndPipeInTheSessionIsRefusedBeforeAnythingStarts) {
  CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  ASSERT_NE(resources, nullptr);
  Configure(0);
  Configure(1);
  const uint64_t rates[6] = {};
  for (const uint16_t mask : {uint16_t{0x6}, uint16_t{0x21}}) {
    SCOPED_TRACE(mask);
    sCIspCmdMultiCamSessionCreate session{};
    session.streams = static_cast<uint16_t>(std::popcount(mask));
    session.streamMask = mask;
    ASSERT_EQ(resources->CreateSession(&session, rates), 0);
    const uint32_t outside = mask == 0x6 ? 0 : 5;
    const uint32_t inside = mask == 0x6 ? 1 : 0;
    flow.calls.clear();
    capture.calls.clear();
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(controller->ChannelStart(outside), -1);
    EXPECT_TRUE(flow.calls.empty());
    EXPECT_TRUE(capture.calls.empty());
    EXPECT_EQ(Info(outside)->bStarted, 0);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("no front-end pipe"), std::string::npos);

    EXPECT_EQ(controller->ChannelStart(inside), 0);
    EXPECT_EQ(Info(inside)->bStarted, 1);
    EXPECT_EQ(controller->ChannelStop(inside, false), 0);
    resources->DestroySession();
  }
  EXPECT_EQ(controller->ChannelStart(0), 0);
  EXPECT_EQ(Info(0)->bStarted, 1);
}

// While a channel starts, its lens-shading task runs at the flow's priority + 11; then it is put
// back.
TEST_F(ChannelLifecycle, TheShadingTaskIsRaisedForTheStartAndPutBack) {
  Configure(0);
  controller->activeChCnt = 1;
  controller->activeChMask = 1;
  CLSC2 shading{"LSC20", nullptr, testing::kPriority + 81};
  Info(0)->lscFilter = &shading;
  controller->PrintEnable(true);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(controller->ChannelStart(0), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("[MSC] LSC new priority 51, old 121\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[MSC] LSC Restore priority 121\n"), std::string::npos) << log;
  EXPECT_EQ(KS_inqpriority(shading.TaskGet()), testing::kPriority + 81);
  Info(0)->lscFilter = nullptr;
}

TEST_F(ChannelLifecycle, AStartAfterStandbyResumesTheCaptureWithoutASecondFlowStart) {
  for (const uint32_t type : {2u, 3u}) {
    SCOPED_TRACE(type);
    Configure(0);
    Info(0)->property1Value = type;
    controller->ChannelReset(0, 1);
    controller->ChannelStart(0);
    capture.calls.clear();
    flow.calls.clear();
    controller->ChannelStop(0, true);
    EXPECT_EQ(Asked("ChannelStop 0"), 0);
    EXPECT_EQ(Info(0)->bStandby, 1);
    EXPECT_EQ(Modes(), (std::vector<std::pair<uint64_t, uint32_t>>{{0, kStreamingNone}}));

    capture.calls.clear();
    EXPECT_EQ(controller->ChannelStart(0), 0);
    EXPECT_EQ(Asked("ChannelStart 0 1"), 0);
    EXPECT_EQ(Info(0)->bStandby, 0);
    // The mode the flow's start would have given: through the sensor interface's DMA for a
    // memory-to-memory flow, the raw DMA otherwise.
    const uint32_t mode = type == 3 ? kStreamingSifDma : kStreamingDma;
    EXPECT_EQ(Modes(), (std::vector<std::pair<uint64_t, uint32_t>>{{0, mode}}));
    controller->ChannelStop(0, false);
    controller->ChannelTearDown(0);
  }
}

TEST_F(ChannelLifecycle, OnTheMachinePathTwoSlotsShareAndAThirdStreamIsRefused) {
  MachinePath();
  for (uint32_t c : {0u, 1u, 4u}) {
    Configure(c);
  }
  EXPECT_EQ(controller->ChannelStart(1), 0);
  EXPECT_EQ(controller->State(), kDSCSlot1Streaming);
  EXPECT_EQ(Asked("ChannelStart 1 2"), 1);
  EXPECT_EQ(controller->ChannelStart(0), 0);
  EXPECT_EQ(controller->State(), kDSCBothStreaming);
  EXPECT_EQ(Asked("ChannelStart 0 1"), 1);

  // A third stream: refused before anything of it starts.
  flow.calls.clear();
  capture.calls.clear();
  EXPECT_EQ(controller->ChannelStart(4), -1);
  EXPECT_EQ(controller->State(), kDSCBothStreaming);
  EXPECT_TRUE(flow.calls.empty());
  EXPECT_TRUE(capture.calls.empty());
  EXPECT_EQ(Info(4)->bStarted, 0);

  // Channel 0 to standby: its slot parks and channel 1 goes back to streaming alone.
  capture.calls.clear();
  controller->ChannelStop(0, true);
  EXPECT_EQ(controller->State(), kDSCStandby0Streaming1);
  EXPECT_EQ(Modes(), (std::vector<std::pair<uint64_t, uint32_t>>{{0, 0}, {1, 0}, {1, 4}}));
  // A stop that the state does not take (slot 0 is parked already) is refused too.
  flow.calls.clear();
  capture.calls.clear();
  EXPECT_EQ(controller->ChannelStop(3, true), -1);
  EXPECT_EQ(controller->State(), kDSCStandby0Streaming1);
  EXPECT_TRUE(flow.calls.empty());
  EXPECT_TRUE(capture.calls.empty());

  controller->ChannelStop(1, false);
  EXPECT_EQ(controller->State(), kDSCSlot1Streaming);  // as the table has it
  EXPECT_EQ(Asked("ChannelStop 1"), 1);
  // The controller's stop finishes the parked channel first and brings the machine back to idle.
  flow.calls.clear();
  controller->Stop();
  EXPECT_TRUE(AskedInOrder({"ChannelStop 0", "StatAlgoControlReset 0", "Stop"}));
  EXPECT_EQ(controller->State(), kDSCIdle);
  EXPECT_EQ(controller->ChannelStart(0), 0);  // and the next session's starts are taken
  EXPECT_EQ(controller->State(), kDSCSlot0Streaming);
}

TEST_F(ChannelLifecycle, AConfigurationsFlowTypeComesFromTheOverrideOrElseIsMemoryToMemory) {
  Configure(2);
  EXPECT_EQ(Info(2)->rawOutMode, 2u);
  EXPECT_EQ(Info(2)->bDualRscl, 0);  // the front cameras have no dual re-scaler
  EXPECT_EQ(Info(2)->flowBufferCount, 4);
  EXPECT_EQ(Info(2)->flowMode, 3u);

  // The placeholder sensor has no tuning of its own: memory to memory, and the second flow
  // connection when the configuration asks for it.
  Info(2)->property1Value = 0xFFFFFFFF;
  Info(2)->sensorId = 0xBEEF;
  capture.configuration.cfg20 = 1;
  flow.calls.clear();
  controller->ChannelReset(2, 1);
  EXPECT_EQ(Info(2)->rawOutMode, 3u);
  EXPECT_EQ(Info(2)->flowMode, 4u);
  EXPECT_EQ(Asked("StreamingModeSet 2 3 0 0"), 1);

  Configure(0);
  EXPECT_EQ(Info(0)->bDualRscl, 1);
  EXPECT_EQ(Info(0)->cropOption.frontEndAlignX, 16);
}

TEST_F(ChannelLifecycle, TheDecimationTableFollowsTheRateAndTheRunningChannels) {
  CPipelineDecimationService* service = CPipelineDecimationService::instance;
  ASSERT_NE(service, nullptr);
  struct {
    uint16_t rate;
    uint32_t active;
    float expected;
  } const cases[] = {
      {30 << 8, 0, 30.0f},   {60 << 8, 0, 60.0f},  {120 << 8, 0, 120.0f},
      {240 << 8, 0, 240.0f}, {30 << 8, 4, 240.0f},  // four running channels take table 4 at 240
                                                    // whatever the rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate >> 8);
    Info(1)->maxFrameRate = c.rate;
    controller->activeChCnt = c.active;
    EXPECT_EQ(controller->UpdateDecimationConfig(1), 0);
    EXPECT_EQ(*service->GetCurConfigTable(1), c.expected);
  }
  // A preview rate below a frame a second keeps every frame instead of dividing by zero.
  controller->previewFrameRate = 0x80;
  Info(1)->maxFrameRate = 30 << 8;
  EXPECT_EQ(controller->UpdateDecimationConfig(1), 0);
  int unused = -1;
  int table = -1;
  uint32_t run = 0;
  uint32_t period = 0;
  ASSERT_EQ(service->GetConfigSetting(17, 1, unused, table, &run, &period), 0);
  EXPECT_EQ(period, 1u);
}

TEST_F(ChannelLifecycle, TheLastStopEndsTheSessionsUnlessASessionHoldsTheChannels) {
  Configure(1);
  for (const bool session : {true, false}) {
    SCOPED_TRACE(session);
    controller->bMultiCamSession = session ? 1 : 0;
    controller->activeChCnt = 1;
    controller->activeChMask = 2;
    controller->syncGroupOfChannel[1] = 1;
    controller->syncGroupMask[1] = 2;
    controller->multiCamSessionState = 0;
    controller->ChannelStart(1);
    controller->ChannelStop(1, false);
    EXPECT_EQ(controller->activeChCnt, session ? 1u : 0u);
    EXPECT_EQ(controller->multiCamSessionState, session ? 0u : 3u);
    EXPECT_EQ(controller->syncGroupOfChannel[1], session ? 1 : 0);
    EXPECT_EQ(controller->syncGroupMask[1], session ? 2u : 0u);
  }
}

TEST_F(ChannelLifecycle, TheFlowTypeAndTheSlotChooseTheMachinesEvent) {
  MachinePath();
  struct {
    uint32_t channel;
    uint32_t type;
    bool standby;
    int started;  // the state after the start
    int stopped;  // and after the stop
  } const cases[] = {
      {0, 1, false, kDSCSlot0Dma, kDSCIdle},               // the DMA path: event 10
      {0, 2, false, kDSCSlot0Streaming, kDSCIdle},         // event 0
      {4, 3, false, kDSCSlot1Dma, kDSCIdle},               // event 11
      {3, 2, true, kDSCSlot0Streaming, kDSCSlot0Standby},  // standby: event 2
      {2, 0, true, kDSCSlot1Streaming, kDSCSlot1Standby},  // event 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    Configure(c.channel);
    Info(c.channel)->rawOutMode = c.type;
    ASSERT_EQ(controller->ChannelStart(c.channel), 0);
    EXPECT_EQ(controller->State(), c.started);
    controller->ChannelStop(c.channel, c.standby);
    EXPECT_EQ(controller->State(), c.stopped);
    controller->Stop();
    ASSERT_EQ(controller->State(), kDSCIdle);
    controller->ChannelTearDown(c.channel);
  }
}

}  // namespace
// A start tells the tone curve how often to run, one run for every 60 frames a second rounded,
// and the white-balance filter which set file's tables it has.
TEST_F(ChannelLifecycle, AStartGivesTheToneCurveItsRateAndTheWhiteBalanceItsSetFileVersion) {
  CToneCurve tone("ToneCurve0", nullptr, 40);
  testing::CProbeWhiteBalance whiteBalance{"ProbeAWB"};
  flow.toneCurve = &tone;
  flow.whiteBalance = &whiteBalance;
  Configure(0);
  Info(0)->maxFrameRate = 120 << 8;
  Info(0)->setfileWordA[0] = 3;
  Info(0)->setfileWordB[0] = 7;
  controller->activeChCnt = 1;
  controller->activeChMask = 1;
  ASSERT_EQ(controller->ChannelStart(0), 0);
  EXPECT_EQ(tone.ProcessFrequency(), 2);
  const auto versions = whiteBalance.Of(awb_cmd::SetFileVersionUpdate::code);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].channel, 0u);
  EXPECT_EQ(versions[0].At<uint32_t>(0), 3u);
  EXPECT_EQ(versions[0].At<uint32_t>(4), 7u);
  controller->ChannelStop(0, false);
  controller->ChannelTearDown(0);
  flow.toneCurve = nullptr;
  flow.whiteBalance = nullptr;
}

TEST_F(ChannelLifecycle, AFreshChannelsSetUpGivesTheCaptureFilterTheFieldOfViewOfTheReference) {
  // A capture filter refuses a ratio of 0, and the set-up's status is that command's; a channel
  // that no multi-camera session has touched must still set up.
  ASSERT_EQ(controller->ChannelSetup(0), 0);
  const auto call = std::find_if(capture.calls.begin(), capture.calls.end(), [](const auto& c) {
    return c.type == ic_cmd::MultiCamFOVDeltaSet::code;
  });
  ASSERT_NE(call, capture.calls.end());
  const auto& ratios =
      ArgumentsOf<ic_cmd::MultiCamFOVDeltaSet>(const_cast<uint8_t*>(call->record.data()));
  EXPECT_EQ(ratios.first, 1024);
  EXPECT_EQ(ratios.second, 1024);
}

}  // namespace irisk
