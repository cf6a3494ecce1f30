// What the generation-12 layer tells the algorithm control of a channel's configuration: the
// processing blocks' regions and the local tone mapping's grid at a start, the dual re-scaler of
// the flow type, and a reprocessed frame's switches from the metadata that the host sends back.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/channel_lifecycle_fixture.h"
#include "irisk/controller/tests/rect_compare.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {
namespace {

using testing::ChannelLifecycle;
using testing::CProbeAlgoControl;

/// The channel's processing adapters, both forwarding to one recording algorithm control.
class Generation12Configuration : public ChannelLifecycle {
 protected:
  Generation12Configuration() {
    bayer.InitHandle(0, &algo, nullptr);
    noiClr.InitHandle(0, &algo, nullptr);
    flow.bayerProc = &bayer;
    flow.noiClrProc = &noiClr;
  }
  ~Generation12Configuration() override {
    flow.bayerProc = nullptr;
    flow.noiClrProc = nullptr;
    controller->algoControl = nullptr;
  }

  /// The rectangle of every region call, in order.
  std::vector<sBTRect> Regions() const {
    std::vector<sBTRect> found;
    for (size_t i = 0; i < algo.calls.size(); ++i) {
      if (algo.calls[i].type == kAlgoCmdComponentRegionSet) {
        found.push_back(algo.At<sBTRect>(i, offsetof(sAlgoControlComponentCmd, region)));
      }
    }
    return found;
  }
  /// The index of the first call of this type, or -1.
  long First(int32_t type) const {
    for (size_t i = 0; i < algo.calls.size(); ++i) {
      if (algo.calls[i].type == type) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

  CProbeAlgoControl algo;
  CAlgoControlBayerProc bayer{"Bayer", nullptr, 1, kAlgoControlMappingShared};
  CAlgoControlNoiClrProc noiClr{"NoiClr", nullptr, 1, kAlgoControlMappingShared};
};

// The Bayer blocks take the sensor's picture, the noise/colour blocks the processed one, and the
// blocks that measure it the module's statistics window of it; the tone mapping's grid and gains
// follow the processed size, and its filter starts over only when that size changes.
TEST_F(Generation12Configuration, ProcessingRegionsCoverTheSensorTheOutputAndTheWindow) {
  CLTMWexa ltm("LTM0", nullptr, CLTMWexa::kPriority);
  sDSCChannelInfo* info = Info(0);
  info->ltmFilter = &ltm;
  info->sensorWidth = 4000;
  info->sensorHeight = 3000;
  info->procWidth = 2000;
  info->procHeight = 1500;
  info->bSbsStill = 0;
  info->hwInfoC = 2;
  info->flowBufferCount = 4;
  const uint16_t window[4] = {100, 200, 800, 600};
  // The window that the defaults would give the channel's record.
  std::memcpy(const_cast<sDSCChannelInfoSule*>(controller->SuleInfoGet(0))->statWindow, window,
              sizeof window);

  EXPECT_EQ(controller->ProcWindowRegionSet(0, 0), 0);
  const sBTRect sensor{0, 0, 4000, 3000};
  const sBTRect processed{0, 0, 2000, 1500};
  const sBTRect windowed{200, 300, 1600, 900};
  EXPECT_EQ(Regions(), (std::vector<sBTRect>{sensor, sensor, sensor, sensor, sensor, windowed,
                                             processed, processed, windowed}));
  const long centre = First(kAlgoCmdRNFOptCenterSet);
  ASSERT_GE(centre, 0);
  EXPECT_EQ(algo.At<uint16_t>(centre, offsetof(sAlgoControlHalfPairCmd, first)), 2000);
  EXPECT_EQ(algo.At<uint16_t>(centre, offsetof(sAlgoControlHalfPairCmd, second)), 1500);
  const long grid = First(kAlgoCmdLTMGridConfig);
  ASSERT_GE(grid, 0);
  const sLtmBlockGrid expected = CLTMComputeLTM52::GetLTMBlockSize(2000, 1500, 0, 0);
  EXPECT_EQ(algo.At<uint16_t>(grid, offsetof(sAlgoControlLTMGridCmd, c)), expected.blockWidth);
  EXPECT_EQ(algo.At<uint16_t>(grid, offsetof(sAlgoControlLTMGridCmd, d)), expected.blockHeight);
  const long gains = First(kAlgoCmdLTMCompGainConfig);
  ASSERT_GE(gains, 0);
  EXPECT_EQ(algo.At<uint16_t>(gains, offsetof(sAlgoControlHalfPairCmd, first)), 250);
  EXPECT_EQ(algo.At<uint16_t>(gains, offsetof(sAlgoControlHalfPairCmd, second)), 187);
  EXPECT_EQ(info->ltmWidth, 2000);
  EXPECT_EQ(info->ltmHeight, 1500);
  EXPECT_EQ(info->ltmMode, 4);

  // A side-by-side still: the statistics region keeps the sensor's size, the processed one is
  // halved; a region too small for the tone mapping's grid gets its gains alone.
  algo.calls.clear();
  info->bSbsStill = 1;
  info->hwInfoC = 0;
  info->procWidth = 600;
  info->procHeight = 400;
  EXPECT_EQ(controller->ProcWindowRegionSet(0, 0), 0);
  const sBTRect half{0, 0, 300, 200};
  EXPECT_EQ(Regions(), (std::vector<sBTRect>{sensor, sensor, sensor, sensor, sensor, sensor, half,
                                             half, half}));
  EXPECT_EQ(First(kAlgoCmdLTMGridConfig), -1);
  EXPECT_GE(First(kAlgoCmdLTMCompGainConfig), 0);
  EXPECT_EQ(info->ltmWidth, 300);
  info->ltmFilter = nullptr;

  // Without the processing adapters the regions fail.
  flow.bayerProc = nullptr;
  EXPECT_EQ(controller->ProcWindowRegionSet(0, 0), -1);
}

// Every camera but the front pair has the dual re-scaler; the algorithm control hears of it with
// the binning shift.
TEST_F(Generation12Configuration, TheFlowTypeSwitchesTheDualRescalerOfTheRearCameras) {
  controller->algoControl = &algo;
  for (const uint32_t channel : {0u, 2u}) {
    SCOPED_TRACE(channel);
    algo.calls.clear();
    Info(channel)->binningShift = 1;
    controller->DetermineFlowType(Info(channel));
    const long call = First(kAlgoCmdDualRsclEnable);
    ASSERT_GE(call, 0);
    EXPECT_EQ(algo.At<uint64_t>(call, 0), channel);
    EXPECT_EQ(algo.At<uint8_t>(call, offsetof(sAlgoControlBytePairCmd, first)), 1);
    EXPECT_EQ(algo.At<uint8_t>(call, offsetof(sAlgoControlBytePairCmd, second)),
              channel == 0 ? 1 : 0);
  }
}

// The depth preview of a synchronised pair puts the system in portrait mode; without the pair,
// or with the preview off, it is not.
TEST_F(Generation12Configuration, TheDepthPreviewOfASynchronisedPairIsPortraitMode) {
  auto history = std::make_unique<CTimeMachineTamb>("FlowTimeMachine", nullptr,
                                                    testing::kPriority + 4, 16, 16);
  controller->timeMachine = history.get();
  controller->algoControl = &algo;
  const CSystemConfiguratorWexa* configurator = controller->SysConfiguratorGet();
  struct {
    uint8_t synced, preview, still;
    bool portrait;
  } const cases[] = {{1, 1, 0, true}, {1, 0, 1, false}, {0, 1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.synced} << int{c.preview} << int{c.still});
    controller->bMultiCamSyncActive = c.synced;
    testing::sMessage enable(CISP_CMD_CH_PDE_OUTPUT_ENABLE, 0);
    enable.Put<uint8_t>(0x0C, c.preview);
    enable.Put<uint8_t>(0x0D, c.still);
    EXPECT_EQ(Run(enable).result, 0);
    EXPECT_EQ(configurator->IsPortraitModeSet(), c.portrait);
  }
  controller->bMultiCamSyncActive = 0;
  controller->timeMachine = nullptr;
}

/// Shared metadata of a reprocessed frame with a camera, a use-case and a noise section.
struct sReprocessMetadata {
  static constexpr uint32_t kCamera = 0x40;
  static constexpr uint32_t kUseCase = 0x300;
  static constexpr uint32_t kNoise = 0x1400;
  static constexpr uint32_t kBytes = 0x1600;

  sReprocessMetadata() {
    Put<uint16_t>(0, 0x71A);
    Put<uint32_t>(0x14, kCamera);
    Put<uint32_t>(0x18, kUseCase);
    Put<uint32_t>(0x30, kNoise);
  }
  template <typename T>
  void Put(uint32_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes);
};

// The frame's side-by-side switch, its noise reduction per use case and its raw noise strength
// reach the algorithm control before the geometry; a section that the host placed past the end
// of the metadata is not read.
TEST_F(Generation12Configuration, AReprocessedFrameTakesItsSwitchesFromItsMetadata) {
  controller->algoControl = &algo;
  sDSCChannelInfo* info = Info(1);
  info->procWidth = 1280;
  info->procHeight = 960;
  info->bSbsStill = 0;
  sReprocessMetadata m;
  m.bytes[sReprocessMetadata::kCamera + 0x25D] = 1;
  m.bytes[sReprocessMetadata::kUseCase + 0x105C] = 0;
  m.bytes[sReprocessMetadata::kNoise + 0x42] = 9;
  // Use case 1 asks for the noise reduction with its buffers; its first level is (7, 8).
  m.Put<uint32_t>(sReprocessMetadata::kNoise + 0xF4 + 16, 1);
  m.bytes[sReprocessMetadata::kNoise + 0xF4 + 16 + 4] = 1;
  m.bytes[sReprocessMetadata::kNoise + 0xF4 + 16 + 5] = 7;
  m.bytes[sReprocessMetadata::kNoise + 0xF4 + 16 + 6] = 8;

  controller->RawReprocessConfigurationUpdate(info, m.bytes.data(),
                                              static_cast<uint32_t>(m.bytes.size()), false);
  EXPECT_EQ(info->bSbsStill, 1);
  EXPECT_EQ(Asked("MBNR 1 1280 960"), 1);
  std::vector<uint32_t> enabled;
  std::vector<uint8_t> lumas;
  for (size_t i = 0; i < algo.calls.size(); ++i) {
    if (algo.calls[i].type == kAlgoCmdMBNREnable) {
      enabled.push_back(algo.At<uint32_t>(i, offsetof(sAlgoControlMBNREnableCmd, useCase)));
    }
    if (algo.calls[i].type == kAlgoCmdMBNRConfig) {
      lumas.push_back(algo.At<uint8_t>(i, offsetof(sAlgoControlMBNRConfigCmd, luma)));
    }
  }
  EXPECT_EQ(enabled, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(lumas.size(), 15u);
  EXPECT_EQ(lumas[5], 7);
  const long strength = First(kAlgoCmdRNFStrengthSet);
  ASSERT_GE(strength, 0);
  EXPECT_EQ(algo.At<uint8_t>(strength, offsetof(sAlgoControlIndexByteCmd, value)), 9);
  EXPECT_GE(First(kAlgoCmdSBSEnable), 0);
  EXPECT_GE(First(kAlgoCmdOutputStreamEnable), 0);

  // A noise section whose end passes the metadata is not read, and the update says so.
  algo.calls.clear();
  m.Put<uint32_t>(0x30, sReprocessMetadata::kBytes - 0x40);
  EXPECT_EQ(controller->RawReprocessConfigurationUpdate(
                info, m.bytes.data(), static_cast<uint32_t>(m.bytes.size()), false),
            -1);
  EXPECT_EQ(First(kAlgoCmdMBNREnable), -1);
  EXPECT_EQ(First(kAlgoCmdRNFStrengthSet), -1);
  EXPECT_GE(First(kAlgoCmdOutputStreamEnable), 0);
}

}  // namespace
}  // namespace irisk
