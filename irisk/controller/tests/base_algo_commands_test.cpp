// The base layer's commands that end at the algorithm control, and the synchronisation of cameras:
// each row sends one message through the layer and judges the commands that reached the
// algorithm control and the frame history, the reply bytes, the result and the status.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "base/fourcc.h"
#include "irisk/abi/bracketing_tuning.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/bases/proxies/awb_commands.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/base_command_probes.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/product_registers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/lensshading/CLSC2.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CFilterHarness.h"

namespace irisk {
namespace {

using testing::kPriority;
using testing::sMessage;

using testing::CProbeAlgoControl;

class AlgoCommands : public testing::BaseCommands {
 protected:
  AlgoCommands() {
    controller.algoControl = &algo;
    CaptureAttach(2);
  }
  ~AlgoCommands() override {
    controller.algoControl = nullptr;
    controller.timeMachine = nullptr;
  }
  CProbeAlgoControl algo;
};

// One message per row: what reached the algorithm control, by command and argument, and what the
// host reads back.
TEST_F(AlgoCommands, EachRowReachesTheAlgorithmControlWithItsArguments) {
  struct sField {
    size_t offset;
    uint32_t width;
    uint64_t value;
  };
  struct sRow {
    const char* name;
    uint32_t id;
    std::vector<testing::sAt> payload;  // at message offsets
    std::vector<int32_t> types;         // the algorithm control's commands, in order
    std::vector<sField> block;          // of the first command's argument block
    std::function<int(int32_t, uint8_t*)> answer;
    std::vector<sField> reply;  // at message offsets
    int result = 0;
    uint32_t channel = 2;
  };
  const uint32_t group = 0x80000002;
  const sRow rows[] = {
      {"reprocessing go",
       CISP_CMD_CH_RAW_FRAME_PROCESS_GO,
       {},
       {kAlgoCmdReProcessingGo},
       {{0, 8, 2}}},
      {"metadata item required",
       CISP_CMD_CH_SET_META_DATA_REQUIRED,
       {{0x0C, 4, 7}, {0x10, 2, 0x33}, {0x12, 2, 5}},
       {kAlgoCmdSetMetaDataRequired},
       {{0, 8, 2},
        {offsetof(sAlgoControlMetaDataRequiredCmd, useCase), 4, 7},
        {offsetof(sAlgoControlMetaDataRequiredCmd, item), 2, 0x33},
        {offsetof(sAlgoControlMetaDataRequiredCmd, required), 2, 1}}},
      {"still flow, with the whole channel word",
       CISP_CMD_CH_RAW_FRAME_PROCESS_STILL_FLOW,
       {{0x0C, 4, 9}},
       {kAlgoCmdPropertyWrite},
       {{0, 8, group},
        {offsetof(sAlgoControlPropertyCmd, property), 4, 0x1417},
        {offsetof(sAlgoControlPropertyCmd, value), 4, 9}},
       nullptr,
       {},
       0,
       group},
      {"YUV replay answers 0 whatever the filter says",
       CISP_CMD_CH_YUV_REPLAY_ENABLE,
       {{0x0C, 1, 4}},
       {kAlgoCmdYUVReplayEnable},
       {{offsetof(sAlgoControlByteCmd, value), 1, 1}},
       [](int32_t, uint8_t*) { return 3; }},
      {"square-root tone curve",
       CISP_CMD_CH_SQRT_TONECURVE_ENABLE,
       {{0x0C, 1, 1}},
       {kAlgoCmdSqrtToneCurveEnable},
       {{offsetof(sAlgoControlByteCmd, value), 1, 1}}},
      {"noise reduction on, use case 0",
       CISP_CMD_CH_MBNR_ENABLE,
       {{0x0C, 4, 2}, {0x10, 4, 0}, {0x14, 1, 1}},
       {kAlgoCmdMBNREnable},
       {{offsetof(sAlgoControlMBNREnableCmd, useCase), 4, 0},
        {offsetof(sAlgoControlMBNREnableCmd, mode), 4, 2},
        {offsetof(sAlgoControlMBNREnableCmd, chEn), 1, 1}}},
      {"noise reduction levels 0 to 4, the last one's result",
       CISP_CMD_CH_MBNR_CONFIG,
       {{0x0C, 4, 1}, {0x10, 2, 0x0201}, {0x18, 2, 0x0A09}},
       {kAlgoCmdMBNRConfig, kAlgoCmdMBNRConfig, kAlgoCmdMBNRConfig, kAlgoCmdMBNRConfig,
        kAlgoCmdMBNRConfig},
       {{offsetof(sAlgoControlMBNRConfigCmd, useCase), 4, 1},
        {offsetof(sAlgoControlMBNRConfigCmd, luma), 1, 1},
        {offsetof(sAlgoControlMBNRConfigCmd, chroma), 1, 2},
        {offsetof(sAlgoControlMBNRConfigCmd, level), 1, 0}},
       [](int32_t, uint8_t* b) { return b[offsetof(sAlgoControlMBNRConfigCmd, level)] == 4; },
       {},
       1},
      {"noise reduction records of use cases 0, 1, 2",
       CISP_CMD_CH_MBNR_CONFIG_GET,
       {},
       {kAlgoCmdMBNRConfigGet, kAlgoCmdMBNRConfigGet, kAlgoCmdMBNRConfigGet},
       {},
       [](int32_t, uint8_t* b) {
         uint32_t useCase;
         std::memcpy(&useCase, b + offsetof(sAlgoControlMBNRConfigGetCmd, useCase), 4);
         const uint32_t words[4] = {0xA0 + useCase, 1, 2, 0xF0 + useCase};
         std::memcpy(b + offsetof(sAlgoControlMBNRConfigGetCmd, words), words, sizeof words);
         return 0;
       },
       {{0x0C, 4, 0xA0}, {0x18, 4, 0xF0}, {0x1C, 4, 0xA1}, {0x2C, 4, 0xA2}, {0x38, 4, 0xF2}}},
      {"raw noise filter strength set",
       CISP_CMD_CH_RNF_STRENGTH_SET,
       {{0x0C, 4, 2}, {0x10, 1, 200}},
       {kAlgoCmdRNFStrengthSet},
       {{offsetof(sAlgoControlIndexByteCmd, index), 4, 2},
        {offsetof(sAlgoControlIndexByteCmd, value), 1, 200}}},
      {"raw noise filter strength get",
       CISP_CMD_CH_RNF_STRENGTH_GET,
       {{0x0C, 4, 1}},
       {kAlgoCmdRNFStrengthGet},
       {{offsetof(sAlgoControlIndexByteCmd, index), 4, 1}},
       [](int32_t, uint8_t* b) { return b[offsetof(sAlgoControlIndexByteCmd, value)] = 77, 0; },
       {{0x10, 1, 77}}},
      {"auxiliary pyramid",
       CISP_CMD_CH_AUXSCL_PYR_CONFIG_SET,
       {{0x0C, 1, 1}, {0x0D, 1, 0}, {0x0E, 1, 3}},
       {kAlgoCmdAuxSclPyrConfig},
       {{offsetof(sAlgoControlAuxPyrCmd, enable), 1, 1},
        {offsetof(sAlgoControlAuxPyrCmd, pyrFlag), 1, 0},
        {offsetof(sAlgoControlAuxPyrCmd, levels), 4, 3}}},
      {"a failure of the filter is the command's",
       CISP_CMD_CH_SQRT_TONECURVE_ENABLE,
       {{0x0C, 1, 0}},
       {kAlgoCmdSqrtToneCurveEnable},
       {{offsetof(sAlgoControlByteCmd, value), 1, 0}},
       [](int32_t, uint8_t*) { return -5; },
       {},
       -5},
  };
  for (const sRow& row : rows) {
    SCOPED_TRACE(row.name);
    algo.calls.clear();
    algo.answer = row.answer;
    sMessage message(row.id, row.channel);
    testing::PutFields(message.bytes, row.payload);
    EXPECT_EQ(Run(message), row.result);
    EXPECT_EQ(algo.Types(), row.types);
    for (const sField& f : row.block) {
      uint64_t value = 0;
      std::memcpy(&value, algo.calls.at(0).block.data() + f.offset, f.width);
      EXPECT_EQ(value, f.value) << "block field at " << f.offset;
    }
    for (const sField& f : row.reply) {
      EXPECT_EQ(message.Get<uint64_t>(static_cast<uint32_t>(f.offset)) &
                    (f.width == 8 ? ~0ull : (1ull << (8 * f.width)) - 1),
                f.value)
          << "reply at +0x" << std::hex << f.offset;
    }
  }
}

TEST_F(AlgoCommands, WithoutTheAlgorithmControlItsRowsFailUntouched) {
  controller.algoControl = nullptr;
  for (uint32_t id : {CISP_CMD_CH_RAW_FRAME_PROCESS_GO, CISP_CMD_CH_MBNR_CONFIG_GET,
                      CISP_CMD_CH_BRACKETING_TUNING_SET, CISP_CMD_CH_VIO_SET_SUSPEND_RESUME}) {
    sMessage message(id, 2);
    EXPECT_EQ(Run(message), -1) << std::hex << id;
    EXPECT_EQ(message.Get<uint32_t>(0x0C), 0u);
  }
  EXPECT_TRUE(algo.calls.empty());
}

// A scaler that was configured before changes its output only once the algorithm control is
// ready for the change; the first configuration does not wait.
TEST_F(AlgoCommands, AScalerConfiguredAgainWaitsForTheAlgorithmControl) {
  Info(2)->bAeAttached = 1;
  sMessage message(CISP_CMD_CH_OUTPUT_CONFIG_SET, 2);
  message.Put<uint32_t>(0x0C, 1920);
  message.Put<uint32_t>(0x10, 1080);
  message.Put<uint32_t>(0x2C, 1088);
  EXPECT_EQ(Run(message, 56), 0);
  EXPECT_TRUE(algo.calls.empty());
  EXPECT_EQ(Run(message, 56), 0);
  EXPECT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdWaitOutputStreamChangeReady});
  Info(2)->bAeAttached = 0;
}

// The neural face detector is the image flow's to configure: enabling it (a mask of 0 means
// both detectors) and disabling face detection tell the flow, then the detectors follow.
TEST_F(AlgoCommands, TheNeuralFaceDetectorIsSwitchedThroughTheImageFlow) {
  sMessage enable(CISP_CMD_CH_FACE_DETECTION_ENABLE, 2);
  flow.calls.clear();
  EXPECT_EQ(Run(enable), 0);
  EXPECT_EQ(Info(2)->fdFlags, 3);
  sMessage disable(CISP_CMD_CH_FACE_DETECTION_DISABLE, 2);
  EXPECT_EQ(Run(disable), 0);
  const std::vector<std::string> expected = {"Jolvek 1 2", "FDEnable 2 3", "Jolvek 0 2",
                                             "FDDisable 2 3"};
  EXPECT_EQ(flow.calls, expected);
}

// The white balance's update suspend and resume reach its filter and then the algorithm control,
// whose answer is the command's even when the filter refused.
TEST_F(AlgoCommands, WhiteBalanceUpdatesStopInTheFilterAndTheAlgorithmControl) {
  testing::CProbeWhiteBalance awb{"ProbeAWB"};
  Info(2)->awbFilter = &awb;
  awb.results[awb_cmd::UpdateSuspend::code] = 4;
  algo.answer = [](int32_t, uint8_t*) { return 0; };
  sMessage suspend(CISP_CMD_CH_AWB_UPDATE_SUSPEND, 2);
  EXPECT_EQ(Run(suspend), 0);
  algo.answer = [](int32_t, uint8_t*) { return -2; };
  sMessage resume(CISP_CMD_CH_AWB_UPDATE_RESUME, 2);
  EXPECT_EQ(Run(resume), -2);
  EXPECT_EQ(awb.Types(),
            (std::vector<uint64_t>{awb_cmd::UpdateSuspend::code, awb_cmd::UpdateResume::code}));
  ASSERT_EQ(algo.Types(), (std::vector<int32_t>{kAlgoCmdSuspendAWB, kAlgoCmdSuspendAWB}));
  EXPECT_EQ(algo.At<uint8_t>(0, offsetof(sAlgoControlByteCmd, value)), 1);
  EXPECT_EQ(algo.At<uint8_t>(1, offsetof(sAlgoControlByteCmd, value)), 0);
  Info(2)->awbFilter = nullptr;
}

// The second use case's noise reduction needs its own buffers from the host first; when the flow
// cannot have them, the filter is not switched.
TEST_F(AlgoCommands, NoiseReductionOfTheSecondUseCaseAsksTheFlowForBuffersFirst) {
  Info(2)->mbnrBufferSize[0] = 640;
  Info(2)->mbnrBufferSize[1] = 480;
  sMessage message(CISP_CMD_CH_MBNR_ENABLE, 2);
  message.Put<uint32_t>(0x0C, 1);
  message.Put<uint32_t>(0x10, 1);
  flow.calls.clear();
  EXPECT_EQ(Run(message), 0);
  ASSERT_EQ(algo.calls.size(), 1u);
  ASSERT_FALSE(flow.calls.empty());
  EXPECT_EQ(flow.calls.front(), "MBNR 2 640 480");

  flow.mbnrResult = -1;
  algo.calls.clear();
  EXPECT_EQ(Run(message), -1);
  EXPECT_TRUE(algo.calls.empty());
}

TEST_F(AlgoCommands, VisionOutputSuspendAndResumeMoveTheFlowsOutput) {
  sMessage message(CISP_CMD_CH_VIO_SET_SUSPEND_RESUME, 2);
  message.Put<uint32_t>(0x0C, 1);
  flow.calls.clear();
  EXPECT_EQ(Run(message), 0);
  message.Put<uint32_t>(0x0C, 0);
  EXPECT_EQ(Run(message), 0);
  ASSERT_EQ(algo.calls.size(), 2u);
  EXPECT_EQ(algo.At<uint8_t>(0, offsetof(sAlgoControlByteCmd, value)), 0);
  EXPECT_EQ(algo.At<uint8_t>(1, offsetof(sAlgoControlByteCmd, value)), 1);
  EXPECT_EQ(flow.calls, (std::vector<std::string>{"UnbindVio 2", "BindVio 2"}));
}

// The bracketing tuning reaches the frame history and then the algorithm control as the host's
// bytes from the count on; more brackets than the tuning holds reach neither.
TEST_F(AlgoCommands, BracketingTuningReachesHistoryAndAlgorithmControl) {
  auto history =
      std::make_unique<CTimeMachineTamb>("FlowTimeMachine", nullptr, kPriority + 4, 16, 16);
  controller.timeMachine = history.get();
  sMessage message(CISP_CMD_CH_BRACKETING_TUNING_SET, 2);
  message.Put<uint8_t>(0x0C, 2);
  message.Put<uint8_t>(0x10 + 52 + 9, 140);  // bracket 1's noise strength
  message.Put<uint32_t>(0x454, 6);
  const sCIspBracketingTuningInfo* seen = nullptr;
  algo.answer = [&seen](int32_t, uint8_t* b) {
    std::memcpy(&seen, b + offsetof(sAlgoControlPointerCmd, pointer), sizeof seen);
    return 0;
  };
  EXPECT_EQ(Run(message), 0);
  ASSERT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdBracketingTuningSet});
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(history->Descriptor(2).bracketingTuning.bracketCount, 2);
  EXPECT_EQ(history->Descriptor(2).bracketingTuning.bracket[1].rnfStrength, 140);
  EXPECT_EQ(history->Descriptor(2).bracketingTuning.poolType, 6u);

  message.Put<uint8_t>(0x0C, 22);
  algo.calls.clear();
  EXPECT_EQ(Run(message), -1);
  EXPECT_TRUE(algo.calls.empty());
  EXPECT_EQ(history->Descriptor(2).bracketingTuning.bracketCount, 2);
}

// Entering and leaving synchronisation, by mode: the algorithm control's and the history's masks,
// the configurator's mask of synchronised channels and the controller's flag.
TEST_F(AlgoCommands, SynchronisationModesMoveMasksAndFlags) {
  auto history =
      std::make_unique<CTimeMachineTamb>("FlowTimeMachine", nullptr, kPriority + 4, 16, 16);
  controller.timeMachine = history.get();
  testing::CRegisterFile registers;  // the configurator's drivers read the ISP's registers
  registers.At(testing::CChipIdentityBus::kIdentity) = 11u << 16;
  CSystemConfigurator configurator("SysConfigurator", nullptr, false);
  uint32_t& synced = configurator.SysConfigGet()->syncChannelMask;
  struct sRow {
    uint32_t channel, mode;
    uint32_t algoMask;  // 0xFFFF: not sent
    uint32_t syncedAfter;
    uint8_t active;
    int result;
  };
  const sRow rows[] = {
      {0, 1, 0b11, 0b11, 1, 0},       // the rear pair by default
      {2, 2, 0, 0b1111, 1, 0},        // the front pair: no algorithm mask
      {2, 0, 0, 0b1011, 0, -1},       // leaving: the tone mapping's part is missing
      {0, 5, 0b11, 0b1011, 1, 0},     // externally, the configurator's default rear mask
      {2, 5, 0, 0b1111, 1, 0},        // and its front mask
      {0, 3, 0xFFFF, 0b1111, 0, -1},  // leaving without leaving the mask
      {0, 6, 0xFFFF, 0b1111, 0, 0},   // not a mode: nothing changes
  };
  for (const sRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << "channel " << row.channel << " mode " << row.mode);
    algo.calls.clear();
    if (row.channel != 2) {
      Info(row.channel)->icFilter = &capture;
    }
    sMessage message(CISP_CMD_CH_MS_SYNC_SET, row.channel);
    message.Put<uint32_t>(0x0C, row.mode);
    EXPECT_EQ(Run(message), row.result);
    EXPECT_EQ(synced, row.syncedAfter);
    EXPECT_EQ(controller.bMultiCamSyncActive, row.active);
    if (row.algoMask == 0xFFFF) {
      EXPECT_TRUE(algo.calls.empty());
    } else {
      ASSERT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdMSControlEnable});
      EXPECT_EQ(algo.At<uint32_t>(0, offsetof(sAlgoControlMSControlCmd, mask)), row.algoMask);
    }
  }
  // In a session the tone mapping alone decides, and the others are left alone.
  controller.bMultiCamSession = 1;
  algo.calls.clear();
  sMessage message(CISP_CMD_CH_MS_SYNC_SET, 0);
  message.Put<uint32_t>(0x0C, 1);
  EXPECT_EQ(Run(message), -1);
  EXPECT_TRUE(algo.calls.empty());
  controller.bMultiCamSession = 0;
  CSystemConfigurator::instance = nullptr;
}

// A raw frame sent back goes on to the algorithms only once the reprocess pipe has it and the
// host did not hold it back; a second metadata buffer is lent with it and replayed like the first.
TEST_F(AlgoCommands, ARawFrameStartsReprocessingOnlyWhenPostedAndNotHeldBack) {
  sDSCChannelInfo* info = Info(2);
  ASSERT_EQ(controller.ChannelSetupBase(info), 0);
  vrm::CObject consumer("Reprocess", nullptr);
  info->pipeReprocess->AttachFilter(&consumer);
  vrm::CPipe* const pipe = info->pipeReprocess;
  CLSC2 shading{"LSC20", nullptr, kPriority};
  vrm::CFilterHarness harness{shading, 2, 1};
  info->lscFilter = &shading;

  // Each metadata buffer lists calibration values, which the replay keeps in the controller's
  // ring: the last buffer replayed is the ring's last entry.
  constexpr uint32_t kMetaBytes = 512;
  constexpr uint32_t kCalibrationAt = 400;
  constexpr uint32_t kCalibrationWord = 0x5C;
  auto* meta =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kMetaBytes, base::FourCc("RPM1")));
  auto* second =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kMetaBytes, base::FourCc("RPM2")));
  const auto fill = [&](uint8_t* buffer, float value) {
    std::memset(buffer, 0, kMetaBytes);
    std::memcpy(buffer + kCalibrationWord, &kCalibrationAt, sizeof kCalibrationAt);
    const float values[4] = {value, value, value, value};
    std::memcpy(buffer + kCalibrationAt, values, sizeof values);
  };
  const auto address = [](void* p) { return static_cast<uint32_t>(base::ToAddress(p)); };
  const uint64_t placeholders = controller.PlaceholderPoolGet()->BufferInPoolGet();

  struct {
    const char* what;
    uint16_t doNotStart;
    bool pipe;
    uint32_t secondBytes;  // 0: no second metadata
    bool go;
    float lastCalibration;
  } const cases[] = {
      {"posted", 0, true, 0, true, 1.0f},
      {"held back by the host", 1, true, 0, false, 1.0f},
      {"not posted", 0, false, 0, false, 1.0f},
      {"with a second metadata buffer", 0, true, kMetaBytes, true, 2.0f},
      {"a second address without a length", 0, true, 0, true, 1.0f},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fill(meta, 1.0f);
    fill(second, 2.0f);
    algo.calls.clear();
    info->pipeReprocess = test.pipe ? pipe : nullptr;
    sMessage m(CISP_CMD_CH_RAW_FRAME_PROCESS, 2);
    m.Put<uint32_t>(0x20, address(meta));
    m.Put<uint32_t>(0x24, kMetaBytes);
    m.Put<uint16_t>(0x5C, test.doNotStart);
    m.Put<uint32_t>(0x60, address(second));
    m.Put<uint32_t>(0x64, test.secondBytes);
    ASSERT_EQ(Run(m), 0);
    EXPECT_EQ(status, 0);
    if (test.go) {
      ASSERT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdReProcessingGo});
      EXPECT_EQ(algo.At<uint64_t>(0, 0), 2u);
    } else {
      EXPECT_TRUE(algo.calls.empty());
    }
    const auto& ring = controller.CalibrationRingGet();
    EXPECT_EQ(ring.values[ring.last][0], test.lastCalibration);
    vrm::vrmMsg message{};
    if (test.pipe) {
      ASSERT_EQ(pipe->Pend(&message, vrm::kNoWait), 0);
      for (vrm::CBuffer* buffer : message.BufferList()) {
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
    }
    // Whatever became of the frame, every buffer lent for it is back.
    EXPECT_EQ(controller.PlaceholderPoolGet()->BufferInPoolGet(), placeholders);
  }
  info->pipeReprocess = pipe;
  info->lscFilter = nullptr;
  vrm::CSharedMemory::instance->Free(meta);
  vrm::CSharedMemory::instance->Free(second);
}

}  // namespace
}  // namespace irisk
