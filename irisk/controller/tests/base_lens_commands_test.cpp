// The lens controller's host commands through the base layer: each message goes to the lens
// controller's task, reaches the channel's lens control driver there, and comes back with what the
// driver holds, in the message's own layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "irisk/abi/lens_channel_commands.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/tests/counting_stabiliser.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration_results.h"
#include "vrm/core/CRoot.h"

namespace irisk::testing {
namespace {

constexpr uint32_t kLensChannel = 1;

/// The module's sensor: its memory holds a focus calibration, so that the position sensor stays
/// on, and the focus actuator's DAC fit.
class CModuleSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  CModuleSensor()
      : CSensorStub("Sensor", vrm::CRoot::Instance(), nullptr, nullptr, 0x10, nullptr, false) {}
  int ApsCalDataGet(sApsCalData* record) override {
    *record = {};
    return 0;
  }
  void PFLDacFitGet(float* slope, float* offset, float* intercept) override {
    *slope = 1.5f;
    *offset = -2.25f;
    *intercept = 300.0f;
  }
};

class BaseLensCommands : public BaseCommands {
 protected:
  BaseLensCommands() {
    lens.ShowCmdSendWarnMsg(false);
    // A three-axis module: the stabiliser also senses the focus position.
    module.ApsFlagSet(1);
    EXPECT_EQ(lens.SetupLensDeviceByChannel(kLensChannel, &module, &module, &sensor, nullptr), 0);
    controller.lensControllers = &lens;
    sDSCChannelInfo* info = Info(kLensChannel);
    info->bHasFocus = 1;
    info->oisType = 1;
    info->apsType = 1;
  }
  ~BaseLensCommands() override { controller.lensControllers = nullptr; }

  /// Sends `id` on the lens channel with a word at +0x0C; the layer's result.
  int Word(uint32_t id, uint32_t value, sMessage* message) {
    *message = sMessage(id, kLensChannel);
    message->Put<uint32_t>(0x0C, value);
    return Run(*message);
  }

  CCountingStabiliser module;  // these outlive the drivers that hold them
  CModuleSensor sensor;
  CLensControllerWexa lens{"FlowWexaLensController", nullptr, kPriority, 96, 4};
};

TEST_F(BaseLensCommands, SetsAndQueriesComeBackFromTheChannelsLensDriver) {
  sMessage message(0, 0);
  ASSERT_NE(lens.Driver(kLensChannel), nullptr);
  const CLensCtrlDrv& driver = *lens.Driver(kLensChannel);

  // The actuator's temperature, in 1/100 degree.
  EXPECT_EQ(Word(CISP_CMD_CH_LENS_TEMPERATURE_GET, 0, &message), 0);
  EXPECT_EQ(message.Get<uint32_t>(0x0C), 2500u);

  // Run modes: what the host set is what the driver runs and what the host reads.
  EXPECT_EQ(Word(CISP_CMD_CH_APS_RUN_MODE_SET, kApsModeRaw, &message), 0);
  EXPECT_EQ(driver.ApsRequestedModeGet(), kApsModeRaw);
  EXPECT_EQ(Word(CISP_CMD_CH_APS_RUN_MODE_GET, 0, &message), 0);
  EXPECT_EQ(message.Get<uint32_t>(0x0C), uint32_t{kApsModeRaw});
  EXPECT_EQ(Word(CISP_CMD_CH_APS_RUN_MODE_INUSE_GET, 0, &message), 0);
  EXPECT_EQ(message.Get<uint32_t>(0x0C), uint32_t{driver.ApsModeGet()});
  EXPECT_EQ(Word(CISP_CMD_CH_OIS_RUN_MODE_SET, OisModeStill, &message), 0);
  EXPECT_EQ(driver.OisModeGet(), OisModeStill);
  EXPECT_EQ(Word(CISP_CMD_CH_OIS_RUN_MODE_GET, 0, &message), 0);
  EXPECT_EQ(message.Get<uint32_t>(0x0C), uint32_t{OisModeStill});

  // The focus actuator's DAC fit, from the module's sensor.
  EXPECT_EQ(Word(CISP_CMD_CH_PFL_DAC_FIT_GET, 0, &message), 0);
  const auto& fit = *reinterpret_cast<const sCIspCmdChPflDacFit*>(message.bytes);
  EXPECT_EQ(fit.fit[0], 1.5f);
  EXPECT_EQ(fit.fit[1], -2.25f);
  EXPECT_EQ(fit.fit[2], 300.0f);

  // The stabiliser's hard stops, as its device gives them.
  EXPECT_EQ(Word(CISP_CMD_CH_OIS_ENDSTOP_GET, 0, &message), 0);
  const auto& stops = *reinterpret_cast<const sCIspCmdChOisEndstops*>(message.bytes);
  EXPECT_EQ(static_cast<int32_t>(stops.stops[0]), 25600);
  EXPECT_EQ(static_cast<int32_t>(stops.stops[1]), -25600);
  EXPECT_EQ(static_cast<int32_t>(stops.stops[2]), 25600);
  EXPECT_EQ(static_cast<int32_t>(stops.stops[3]), -25600);

  // A limit that the driver takes, and one that it refuses: the host hears of the refusal.
  EXPECT_EQ(Word(CISP_CMD_CH_OIS_ACTIVE_PREVIEW_LIMIT, 2560, &message), 0);
  EXPECT_NE(Word(CISP_CMD_CH_OIS_ACTIVE_PREVIEW_LIMIT, static_cast<uint32_t>(-1), &message), 0);
  EXPECT_EQ(driver.oisActivePreviewLimit, 2560);
}

// A calibration record travels whole in both directions: the start-up checks' parameters go in
// with their thresholds x 256 and come back in whole units.
TEST_F(BaseLensCommands, TheStartUpCheckParametersRoundTripThroughTheHostsRecord) {
  sLCApsOffsetEstCal sent{};
  sent.scheme = 2;
  sent.window = 2000;
  sent.offsetThreshold = 20 * 256;
  sent.upperMargin = sent.lowerMargin = 500;
  sent.searchLimit = 140;
  sent.varianceThreshold = 8 * 256;
  sMessage set(CISP_CMD_CH_APS_OFFSET_EST_CALIBRATION_SET, kLensChannel);
  std::memcpy(set.bytes + 0x0C, &sent, sizeof sent);
  EXPECT_EQ(Run(set), 0);

  sMessage get(CISP_CMD_CH_APS_OFFSET_EST_CALIBRATION_GET, kLensChannel);
  std::memset(get.bytes + 0x0C, 0x5A, sizeof(sLCApsOffsetEstCal));
  EXPECT_EQ(Run(get), 0);
  sLCApsOffsetEstCal read{};
  std::memcpy(&read, get.bytes + 0x0C, sizeof read);
  EXPECT_EQ(read.scheme, 2u);
  EXPECT_EQ(read.window, 2000u);
  EXPECT_EQ(read.offsetThreshold, 20);
  EXPECT_EQ(read.searchLimit, 140u);
  EXPECT_EQ(read.varianceThreshold, 8u);
}

}  // namespace
}  // namespace irisk::testing
