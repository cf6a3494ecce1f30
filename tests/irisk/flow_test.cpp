// The image flow of the product image as the host sees it: made at power-on with its sink and the
// rear cameras' capture wrapper, and its back end and flow-wide pools made by CISP_CMD_START and
// taken back by CISP_CMD_STOP.

#include <set>
#include <string>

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

  /// Channel 0 with the placeholder sensor, set up by CISP_CMD_START.
  bool ChannelZeroSetUp() {
    const uint32_t placeholder = 0xBEEF;
    return commands_
                   .SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0,
                                std::span(reinterpret_cast<const uint8_t*>(&placeholder), 4))
                   .status == kDone &&
           StartStop(irisk::CISP_CMD_START, 1u << 0) == kDone;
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
  ASSERT_TRUE(ChannelZeroSetUp());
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

// The channel's graph after CISP_CMD_START, read through "DEBUG": every pipe that the channel's
// set-up makes, each as deep as its place in the graph asks (N is the channel's buffer count, 3),
// and each read by a filter but for those that nothing reads in this image; and the channel's
// pools that the object tree holds, with their counts.
TEST_F(IriskFlow, TheChannelsPipesAndPoolsHaveTheirDepthsReadersAndCounts) {
  constexpr int N = 3;
  ASSERT_TRUE(ChannelZeroSetUp());
  struct sPipe {
    const char* suffix;
    int depth;
  };
  // The common graph of every generation, then this generation's, in the order they are made.
  // The filters that this image does not have make none of theirs: the blur metric, the still
  // flow, the AFE processor and the depth histogram's reader.
  const sPipe pipes[] = {
      {"TimeMachineSink", 2},
      {"TimeMachinePDE", 2},
      {"TimeMachineOut", 16},
      {"ICOut", N},
      {"ICLSCOut", 1},
      {"ICDHPOut", 1},
      {"ICFESOut", 1},
      {"ICPDAFFPCAFE", 2},
      {"AE2IC", N},
      {"AF2IC", N},
      {"AF2LC", N},
      {"AWB2IC", N},
      {"AWB2Algo", N},
      {"ltmOut", N},
      {"dpcSettingsOut", N},
      {"gammaOut", N},
      {"hdrOut", N},
      {"LSCOut", 1},
      {"DHPOut", 1},
      {"ICPDAFToCAF", N},
      {"TimeMachineLTM", N},
      {"TimeMachineToneCurve", N},
      {"TimeMachineStripProcess", 8},
      {"TimeMachine2FDDcn", 3},
      {"TimeMachine2SPD", 1},
      {"PDE2Sink", N},
      {"PDE2IC", N},
      {"PDEDepth", 5},
      {"PDENormalizedDepth", 5},
      {"PDE2AEIR", 1},
      {"PDEDxPDAF", 1},
      {"PCEALGOP", 1},
      {"PCEALGO2PDE", 1},
      {"PCEALGO2IC", N},
      {"ICStatOut0", N},
      {"ICStatOut1", N},
      {"ICVisionRes", N},
      {"ICLTMOut", N},
      {"IC2LC", 3},
      {"IC2PDE", N},
      {"AlgoOutLTM", 2},
      {"AlgoOutVFlow", N},
      {"AlgoOutDPCStat", 1},
      {"AlgoOutFPCAFE", 1},
      {"AlgoOutRGBHist", 1},
      {"AlgoOutSFlow", N},
      {"Algo2AE", 1},
      {"Algo2AF", 1},
      {"Algo2AWB", 1},
      {"Algo2LSC", 1},
      {"Algo2TME", 1},
      {"Algo2PDE", N},
      {"Algo2DPM", 1},
      {"Algo2KEY", 1},
      {"Algo2FDSink", N},
      {"Algo2FOD", 1},
      {"Algo2FDDCN", 1},
      {"ISPEngeVFlowACK", 6},
      {"ISPEngeSFlowACK", 6},
      {"VFlowFrameOut", N},
      {"VFlowPYROut", 1},
      {"VFlowVIOOut", 1},
      {"VFlowAlgDataOut", 8},
      {"VFlowSyncBufOut", 3},
      {"VFlowTMRscl", 8},
      {"UserAgent2Sink", N},
      {"Vio2Sink", 3},
      {"FDProc2Algo", N},
      {"Stat2AE", N},
      {"Stat2AF", N},
      {"Stat2AWB", 1},
      {"Stat2LSC", 1},
      {"Stat2HDR", N},
      {"Stat2FOD", 1},
      {"FOD2Algo", 1},
      {"VISRES", 3},
      {"VIS2NCC", 3},
      {"NCC2Algo", 8},
      {"FDDCN", 3},
      {"FDDCN_D", 3},
      {"ADDCN", 1},
      {"ADDCN-AE", 1},
      {"QELTDCN", 1},
      {"VISRES1", 1},
      {"Key2Algo", N},
  };
  // Outputs without a reader: the capture filter's FES and local-tone outputs, the HDR
  // statistics, the depth processor's first input taken again by the video flow's pre-scaled
  // frames, and the outputs for filters or binds that this image does not have.
  const std::set<std::string> unread = {"ICFESOut",
                                        "ICLTMOut",
                                        "Stat2HDR",
                                        "TimeMachinePDE",
                                        "ISPEngeSFlowACK",
                                        "Stat2FOD",
                                        "Algo2FOD",
                                        "Algo2FDDCN",
                                        "Algo2AE",
                                        "Algo2AF",
                                        "Algo2AWB",
                                        "Algo2LSC",
                                        "Algo2TME",
                                        "Algo2DPM",
                                        "AlgoOutFPCAFE",
                                        "TimeMachine2FDDcn",
                                        "TimeMachineToneCurve",
                                        "ICDHPOut",
                                        "IC2PDE",
                                        "ICStatOut1",
                                        "PDEDepth",
                                        "PDENormalizedDepth",
                                        "PDE2AEIR",
                                        "VFlowPYROut",
                                        "VFlowVIOOut",
                                        "FDProc2Algo",
                                        "FDDCN",
                                        "FDDCN_D",
                                        "ADDCN",
                                        "ADDCN-AE",
                                        "QELTDCN",
                                        "Algo2PDE",
                                        "AlgoOutSFlow",
                                        "IC2LC",
                                        "AF2LC"};
  for (const sPipe& pipe : pipes) {
    const std::string name = std::string("Flow") + pipe.suffix + "00";
    SCOPED_TRACE(name);
    const std::string info = host_.debug.Info(name);
    ASSERT_THAT(info, HasSubstr("pool messages = " + std::to_string(pipe.depth) + "\n"));
    const bool read = info.find("downstream filter = ") != std::string::npos &&
                      info.find("[<NONE>]") == std::string::npos;
    EXPECT_EQ(read, !unread.contains(pipe.suffix));
  }
  // The pools of the channel that the object tree holds, with their buffer counts.
  const std::pair<const char*, int> pools[] = {
      {"FlowAE0000AEFLASHDATA", N},
      {"FlowAWBBRGB0000AWBMETADATA1", N + 4},
      {"FlowAFDualPrime00AFMETADATA", N},
      {"FlowLSC20000LSCPool", 7},
      {"DHPPool", 1},
      {"FlowToneCurve0000ToneCurvePool", N},
      {"FlowLTM0000ltmPool", 12},
      {"FlowDPC0000DpcPool", N},
      {"FlowPDAF00PDAFMetadata", N},
      {"FlowTimeMachineHueMap", 29},
      {"FlowKey00keyPool", N},
      {"FlowVFlow00VFlowhithStat", 10},
      {"AFECommonPool", 5},
      {"FlowFEStat0000FEStatsAll", 6},
      {"PDE00QELT", N},
  };
  for (const auto& [name, count] : pools) {
    EXPECT_THAT(host_.debug.Info(name),
                HasSubstr("total/max buffers = " + std::to_string(count) + "\n"))
        << name;
  }
}

}  // namespace
}  // namespace sim
