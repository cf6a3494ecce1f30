// The image flow of the product image as the host sees it: made at power-on with its sink and the
// rear cameras' capture wrapper, and its back end and flow-wide pools made by CISP_CMD_START and
// taken back by CISP_CMD_STOP.

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;

class IriskFlow : public IriskImage {
 protected:
  IriskFlow() { host_.Boot(); }

  std::string Tree() {
    return host_.debug.ObjectReport(
        vrm::eDebugRequest::kObjectTree,
        host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle);
  }
  uint16_t StartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;
    return host_.commands.Send(id, command).header.status;
  }

  static size_t Count(const std::string& tree, const std::string& name) {
    size_t count = 0;
    for (size_t at = tree.find(" - " + name + "\n"); at != std::string::npos;
         at = tree.find(" - " + name + "\n", at + 1)) {
      ++count;
    }
    return count;
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskFlow, PowerOnMakesTheFlowItsSinkAndTheRearCamerasWrapper) {
  EXPECT_TRUE(HasLogged("[ISP] CTRL READY"));
  const std::string tree = Tree();
  for (const char* name : {"Flow", "FlowSink", "ICWrapperMultiSyncCams", "CommonLocalRaw"}) {
    EXPECT_THAT(tree, HasSubstr(name)) << name;
  }
  for (int camera = 0; camera < 4; ++camera) {
    EXPECT_TRUE(HasLogged(fmt::format("ImageCaptureChannelGet ch {} IC", camera))) << camera;
  }
  // Nothing of the back end exists before the first start.
  EXPECT_THAT(tree, Not(HasSubstr("FlowUserAgent")));
  EXPECT_THAT(tree, Not(HasSubstr("FlowTMMeta")));
}

// Boot argument 16 with bit 1: the rear cameras are two synchronised pairs in place of the
// multi-sync wrapper, each with its distortion driver and focus estimator; the front pair stays.
TEST_F(IriskImage, BootArgumentSixteenBitOneMakesTheTwoDualPrimeWrappers) {
  std::vector<uint32_t> arguments(17, 0);
  arguments[16] = 1u << 1;
  host_.Boot({.arguments = arguments});
  EXPECT_TRUE(HasLogged("[ISP] CTRL READY"));
  const std::string tree = host_.debug.ObjectReport(
      vrm::eDebugRequest::kObjectTree,
      host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle);
  for (const char* name : {"ICWrapperDualPrime", "ICWrapperDualPrimeNew", "ICWrapperDualFront"}) {
    EXPECT_THAT(tree, HasSubstr(" - " + std::string(name) + "\n")) << name;
  }
  EXPECT_THAT(tree, Not(HasSubstr("ICWrapperMultiSyncCams")));
  EXPECT_THAT(tree, HasSubstr("AMSAFDrv"));
  // Each pair's own sensor interfaces.
  EXPECT_THAT(tree, HasSubstr("SensorCtrl"));
  EXPECT_FALSE(HasLogged("have no capture filter"));

  // The host's start of the rear pair's channels finds their capture filters.
  irisk::sCIspCmdStart start{};
  start.word = (1u << 0 | 1u << 4) << 4 | 1;
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_START, start).header.status, kDone);
  EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_STOP, start).header.status, kDone);
}

// A start makes the back end and the flow-wide pools once; a later start finds them made. No
// sensor is installed, so no stream is set up; the stop still takes the back end and the pools
// back, and the next start makes them again.
TEST_F(IriskFlow, StartMakesTheBackEndAndTheFlowWidePoolsOnce) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  const char* const made[] = {"FlowUserAgent",
                              "FlowVFlow",
                              "FlowTMMeta",
                              "FlowMeshGrid",
                              "FlowDownScaleRaw",
                              "FlowPCEGMS",
                              "FlowVFlowVisSDetKey",
                              "FlowAuxsclPyrScale0",
                              "FlowClrBeTile",
                              "FlowHPPGainGrid",
                              "FlowFEStat00",
                              "FlowFEStat05",
                              "PDE",
                              "PDEDrv",
                              "PCEAlgoT"};
  for (const char* name : made) {
    EXPECT_EQ(Count(Tree(), name), 1u) << name;
  }
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  for (const char* name : made) {
    EXPECT_EQ(Count(Tree(), name), 1u) << name;
  }
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// With the placeholder sensor installed on channel 0, a start sets up the channel: its engine
// client and its graph of pipes and pools, every bind of which the filters that exist take.
TEST_F(IriskFlow, StartSetsUpTheGraphOfAChannelWithASensor) {
  const uint32_t placeholder = 0xBEEF;
  ASSERT_EQ(commands_
                .SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0,
                             std::span(reinterpret_cast<const uint8_t*>(&placeholder), 4))
                .status,
            kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  const std::string tree = Tree();
  for (const char* name :
       {"FlowIspEngClient00", "FlowICOut00", "FlowICStatOut000", "FlowStat2AE00",
        "FlowTimeMachineOut00", "FlowAlgoOutVFlow00", "FlowVFlowFrameOut00", "FlowUserAgent2Sink00",
        "FlowISPEngeVFlowACK00", "FlowKey2Algo00", "AFECommonPool", "FlowFEStat0000FEStatsAll",
        "FlowVFlow00VFlowhithStat"}) {
    EXPECT_EQ(Count(tree, name), 1u) << name;
  }
  EXPECT_EQ(Count(tree, "FlowICOut01"), 0u);
  for (const std::string& line : Log()) {
    EXPECT_EQ(line.find("binding"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace sim
