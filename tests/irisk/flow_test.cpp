// The image flow of the product image as the host sees it: made at power-on with its sink and the
// rear cameras' capture wrapper, and its back end and flow-wide pools made by CISP_CMD_START and
// taken back by CISP_CMD_STOP.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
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

  /// The placeholder sensor on a channel.
  bool PlaceholderInstalled(uint32_t channel) {
    const uint32_t placeholder = 0xBEEF;
    return commands_
               .SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel,
                            std::span(reinterpret_cast<const uint8_t*>(&placeholder), 4))
               .status == kDone;
  }
  /// Channel 0 with the placeholder sensor, set up by CISP_CMD_START.
  bool ChannelZeroSetUp() {
    return PlaceholderInstalled(0) && StartStop(irisk::CISP_CMD_START, 1u << 0) == kDone;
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

// The back end's algorithm control and its two flows take the host's properties of their groups:
// the algorithm control's switches read back as written, and each flow dumps the registers that
// its register-dump property names.
TEST_F(IriskFlow, TheAlgorithmControlAndTheFlowsTakeTheirProperties) {
  constexpr uint32_t kRawResize = 0x1410, kLtmFreeze = 0x140E;
  constexpr uint32_t kVideoDump = 0x2002, kStillDump = 0x2102;
  const auto read = [&](uint32_t property) {
    const uint32_t words[] = {property, 0xEEEEEEEE};
    const IriskCommands::Answer answer =
        commands_.SendChannel(irisk::CISP_CMD_CH_PROPERTY_READ, 0,
                              std::span(reinterpret_cast<const uint8_t*>(words), sizeof words), 64);
    EXPECT_EQ(answer.status, kDone) << std::hex << property;
    return answer.As<irisk::sCIspCmdChWordPair>().second;
  };
  const auto dumps = [&] {
    return std::ranges::count_if(
        Log(), [](const std::string& line) { return line.find("RegDump: END") != line.npos; });
  };
  ASSERT_TRUE(ChannelZeroSetUp());
  for (const uint32_t property : {kRawResize, kLtmFreeze}) {
    EXPECT_EQ(read(property), 0u) << std::hex << property;
    EXPECT_EQ(ChannelPropertyWrite(0, property, 5), kDone) << std::hex << property;
    EXPECT_EQ(read(property), 1u) << std::hex << property;
  }
  // Two words from the start of the register space, from each flow.
  const auto before = dumps();
  EXPECT_EQ(ChannelPropertyWrite(0, kVideoDump, 2), kDone);
  EXPECT_EQ(ChannelPropertyWrite(0, kStillDump, 2), kDone);
  EXPECT_EQ(dumps(), before + 2);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

// A zoom of a streaming channel, and the 1.0x zoom of its configuration, reach every stage that
// they program: the capture filter, the statistics filter and the algorithm control's colour
// processing and back-end scaler, each of which says so when it is missing.
TEST_F(IriskFlow, AZoomReachesEveryStageThatItPrograms) {
  ASSERT_TRUE(ChannelZeroSetUp());
  const auto command = [&](uint16_t id, uint32_t word) {
    return commands_.SendChannel(id, 0, std::span(reinterpret_cast<const uint8_t*>(&word), 4), 64);
  };
  ASSERT_EQ(command(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0).status, kDone);
  ASSERT_EQ(command(irisk::CISP_CMD_CH_START, 0).status, kDone);
  EXPECT_EQ(command(irisk::CISP_CMD_CH_ZOOM_FACTOR_SET, 2048).status, kDone);  // 2.0x
  for (const std::string& line : Log()) {
    for (const char* absent : {"no algorithm control for", "no statistics filter follows the zoom",
                               "no capture filter to zoom"}) {
      EXPECT_EQ(line.find(absent), std::string::npos) << line;
    }
  }
  EXPECT_EQ(command(irisk::CISP_CMD_CH_STOP, 0).status, kDone);
}

// Once a start has made the back end, the commands of its objects reach them: the flash's colour
// and luminance tables, the focus filter's slave queries, the algorithm control's sharpness and
// the back-end scaler's, and every camera-synchronisation mode, the local tone mapping's included.
TEST_F(IriskFlow, TheBackEndsObjectsTakeTheirCommands) {
  ASSERT_TRUE(ChannelZeroSetUp());
  const auto command = [&](uint16_t id, uint32_t word) {
    uint8_t bytes[64] = {};
    std::memcpy(bytes, &word, sizeof word);
    return commands_.SendChannel(id, 0, std::span(bytes, sizeof bytes), 256).status;
  };
  ASSERT_EQ(command(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
  ASSERT_EQ(command(irisk::CISP_CMD_CH_START, 0), kDone);
  const struct {
    uint16_t id;
    uint32_t word;
  } cases[] = {
      {irisk::CISP_CMD_CH_LED_COLOR_CONFIG_PARAMS_SET, 0},
      {irisk::CISP_CMD_CH_LED_LUMA_CONFIG_PARAMS_SET, 0},
      {irisk::CISP_CMD_ORVAK_CH_FOCUS_SLAVE_POS_GET, 0},
      {irisk::CISP_CMD_ORVAK_CH_FOCUS_SLAVE_DIST_GET, 0},
      {irisk::CISP_CMD_CH_SHARPNESS_SET, 0},
      {irisk::CISP_CMD_CH_SHARPNESS_GET, 0},
      {irisk::CISP_CMD_CH_SCALER_SHARPNESS_SET, 0},
      {irisk::CISP_CMD_CH_SCALER_SHARPNESS_GET, 0},
      {irisk::CISP_CMD_CH_MS_SYNC_SET, 1},  // a pair, with the local tone mapping
      {irisk::CISP_CMD_CH_MS_SYNC_SET, 5},  // an externally synchronised group
      {irisk::CISP_CMD_CH_MS_SYNC_SET, 0},  // and leaving it
  };
  for (const auto& test : cases) {
    EXPECT_EQ(command(test.id, test.word), kDone) << std::hex << test.id << " " << test.word;
  }
  for (const std::string& line : Log()) {
    for (const char* absent :
         {"not available in this image", "no algorithm control", "no back-end scaler control",
          "no focus filter", "no local tone-mapping filter"}) {
      EXPECT_EQ(line.find(absent), std::string::npos) << line;
    }
  }
  EXPECT_EQ(command(irisk::CISP_CMD_CH_STOP, 0), kDone);
}

// Selecting a configuration starts a channel's control loops with unity digital gain at its
// exposure filter and the sensor's clock at its white balance: every channel's filters take them,
// the infrared exposure of channel 3 and the channels without white balance too.
TEST_F(IriskFlow, EveryChannelsControlLoopsTakeTheirStartingValues) {
  for (uint32_t channel = 0; channel < 6; ++channel) {
    ASSERT_TRUE(PlaceholderInstalled(channel)) << "channel " << channel;
  }
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 0x3F), kDone);
  for (uint32_t channel = 0; channel < 6; ++channel) {
    const uint32_t config = 0;
    EXPECT_EQ(commands_
                  .SendChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel,
                               std::span(reinterpret_cast<const uint8_t*>(&config), 4), 64)
                  .status,
              kDone)
        << "channel " << channel;
  }
}

// The whole graph after CISP_CMD_START of the six channels, read through "DEBUG": every filter,
// pipe and pool that the flow makes, the pipes as deep as their place in the graph asks and read by
// a filter but for those that nothing reads in this image, the pools with their buffer counts; and
// the members that this image leaves without their object, each absent.

constexpr int N = 3;  // a channel's buffer count

struct sPipe {
  const char* suffix;
  int depth;
};

// Each channel's pipes: the common graph of every generation, then this generation's, in the order
// they are made. The filters that this image does not have make none of theirs: the blur metric,
// the still flow and the AFE processor.
const sPipe kPipes[] = {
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

// Outputs without a reader: the capture filter's FES and local-tone outputs, the HDR statistics,
// the depth processor's first input taken again by the video flow's pre-scaled frames, and the
// outputs for filters or binds that this image does not have.
const std::set<std::string> kUnread = {"ICFESOut",
                                       "ICLTMOut",
                                       "Stat2HDR",
                                       "TimeMachinePDE",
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
                                       "IC2LC",
                                       "AF2LC"};
/// The lens controller serves channels 0 to 3: their capture filter's and focus filter's pipes to
/// it have their reader.
constexpr uint32_t kLensChannels = 4;

/// What nothing reads on the channel: the outputs above, but for the depth histogram's input on
/// the channel that has one, the white-balance statistics on the channels without that filter, and
/// the lens controller's inputs on the channels it serves.
std::set<std::string> Unread(uint32_t channel) {
  std::set<std::string> unread = kUnread;
  if (channel == 5) {
    unread.erase("ICDHPOut");
  }
  if (channel == 3 || channel == 5) {
    unread.insert("Stat2AWB");
  }
  if (channel < kLensChannels) {
    unread.erase("IC2LC");
    unread.erase("AF2LC");
  }
  return unread;
}

/// A pool and the buffer count of each of its namesakes, one a channel that has it.
struct sPool {
  std::string name;
  std::vector<int> counts;
};

std::vector<int> Times(size_t n, int count) { return std::vector<int>(n, count); }
std::string Two(uint32_t channel) { return fmt::format("{:02}", channel); }

/// The flow's own filters and pools, as the board and boot argument 16 make them.
std::vector<std::string> FlowFilters(bool multiSync) {
  std::vector<std::string> filters = {
      "Flow", "FlowSink", "DistMultiDrv", "ICWrapperDualFront", "FlowWexaLensController",
      // the motion link, its pools and its input
      "FlowMotionCaptureLUMO", "Flow00MotionOut", "Flow00MotionIn", "FlowMotionIn",
      // the back end, in the order it is made
      "FlowTimeMachine", "FlowPDAF", "FlowVFlow", "FlowSFlow", "FlowUserAgent", "FlowKey",
      "FlowFDDcn", "FlowADDcn", "FlowZAZud", "FlowVio", "PDE", "PCEAlgoT", "FOD", "NCC",
      "FlowAFDualPrime", "AlgoCtrl", "FlowAlgoCtrlBayerProc", "FlowAlgoCtrlNoiClrProc",
      "FlowAlgoCtrlBESProc",
      // exposure and white balance
      "FlowAEIR03", "FlowAE02", "FlowAE00", "FlowAWBFRGB02", "FlowAWBBRGB00"};
  if (multiSync) {
    filters.emplace_back("ICWrapperMultiSyncCams");
  } else {
    filters.emplace_back("ICWrapperDualPrime");
    filters.emplace_back("ICWrapperDualPrimeNew");
  }
  return filters;
}

// Members whose object this image does not make; each user of them tests for its absence. The
// motion link is made under its own class's name, with its pools and pipes.
const char* const kAbsent[] = {"FlowMotionCaptureLumo"};

std::vector<sPool> FlowPools(bool infraredDepth) {
  std::vector<sPool> pools = {{"FlowFEPThumb", {87}},
                              {"FlowTMMeta", {12}},
                              {"FlowHueMap", {87}},
                              {"FlowVFlowDPCStat", {16}},
                              {"FlowrgbHist2Tone", {6}},
                              {"FlowstaticDPC", {16}},
                              {"FlowVFlowVisSDetKey", {12}},
                              {"FlowVFlowPDE", {16}},
                              {"FlowPCEAFDX", {1}},
                              {"FlowPCEAFSCORE", {1}},
                              {"FlowPCEALGOB", {1}},
                              {"FlowPCEGMS", {2}},
                              {"FlowDownScaleRaw", {12}},
                              {"FlowHPPGainGrid", {10}},
                              {"FlowMeshGrid", {10}},
                              {"FlowalgoBuf", {12}},
                              {"FlowSBSLow", {4}},
                              {"FlowSBSHigh", {4}},
                              {"FlowAuxsclPyrY", {5}},
                              {"FlowAuxsclPyrUV", {5}},
                              {"FlowClrBeTile", {2}},
                              {"FlowAuxsclPyrScale0", {4}},
                              {"CommonLocalRaw", {87, 87, 87}},
                              {"AFECommonPool", {5}},
                              // one a channel, named alike
                              {"DHPPool", Times(6, 1)},
                              {"FlowAFDualPrime00AFMETADATA", Times(6, N)},
                              {"FlowPDAF00PDAFMetadata", Times(6, N)},
                              {"FlowTimeMachineHueMap", Times(6, 29)},
                              // one a channel of the filter that serves it
                              {"FlowAE0000AEFLASHDATA", Times(4, N)},
                              {"FlowAE0200AEFLASHDATA", {N}},
                              {"FlowAEIR0300AEFLASHDATA", {N}},
                              {"FlowAWBBRGB0000AWBMETADATA1", Times(3, N + 4)},
                              {"FlowAWBFRGB0200AWBMETADATA1", {N + 4}}};
  pools.push_back({"FlowIRPDE", infraredDepth ? std::vector<int>{3} : std::vector<int>{}});
  for (uint32_t c = 0; c < 6; ++c) {
    const std::string n = Two(c);
    pools.push_back({"FlowLSC2" + n + "00LSCPool", {7}});
    pools.push_back({"FlowToneCurve" + n + n + "ToneCurvePool", {N}});
    pools.push_back({"FlowLTM" + n + n + "ltmPool", {12}});
    pools.push_back({"FlowDPC" + n + n + "DpcPool", {N}});
    pools.push_back({"FlowKey" + n + "keyPool", {N}});
    pools.push_back({"FlowVFlow" + n + "VFlowhithStat", {10}});
    pools.push_back({"FlowFEStat" + n + n + "FEStatsAll", {6}});
    pools.push_back({"PDE" + n + "QELT", {N}});
  }
  return pools;
}

struct sGraphCase {
  uint32_t board;
  uint32_t argument16;
};

class IriskFlowGraph : public IriskImage, public testing::WithParamInterface<sGraphCase> {
 protected:
  IriskFlowGraph() {
    std::vector<uint32_t> arguments(17, 0);
    arguments[16] = GetParam().argument16;
    host_.Boot({.platform_id = GetParam().board, .arguments = arguments});
  }

  /// Every object of the tree by name, each namesake's handle.
  std::map<std::string, std::vector<uint32_t>> Objects() {
    std::map<std::string, std::vector<uint32_t>> objects;
    std::vector<uint32_t> parents = {
        host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle};
    while (!parents.empty()) {
      const uint32_t parent = parents.back();
      parents.pop_back();
      for (uint32_t index = 0;; ++index) {
        vrm::sDebugChild child{};
        child.handle = parent;
        child.index = index;
        child = host_.debug.Call(vrm::eDebugRequest::kChildByIndex, child);
        if (child.header.status != vrm::kDebugDone || child.child.handle == 0) {
          break;
        }
        objects[child.child.name].push_back(child.child.handle);
        if (child.child.children != 0) {
          parents.push_back(child.child.handle);
        }
      }
    }
    return objects;
  }
  std::string Info(uint32_t handle) {
    return host_.debug.ObjectReport(vrm::eDebugRequest::kObjectInfo, handle);
  }
};

TEST_P(IriskFlowGraph, TheSixChannelsFiltersPipesAndPoolsHaveTheirDepthsReadersAndCounts) {
  const bool multiSync = (GetParam().argument16 & 2u) == 0;
  const bool infraredDepth = GetParam().board == 172;
  const uint32_t placeholder = 0xBEEF;
  for (uint32_t c = 0; c < 6; ++c) {
    ASSERT_EQ(host_.commands
                  .SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, c,
                               std::span(reinterpret_cast<const uint8_t*>(&placeholder), 4))
                  .status,
              kDone);
  }
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 0x3F), kDone);
  for (const std::string& line : Log()) {
    EXPECT_EQ(line.find("binding"), std::string::npos) << line;
  }
  // The back end's scene detector takes the host's scene-detection properties on every channel.
  const std::vector<uint8_t> decimation = {0x0B, 0x1B, 0, 0, 3, 0, 0, 0};  // 0x1B0B = 3
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(host_.commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, c, decimation).status,
              kDone)
        << c;
  }
  EXPECT_TRUE(HasLogged("frameDecimation = 3"));
  // Every filter that asked the kernel for a timer got one.
  EXPECT_THAT(Info(host_.debug.HandleOf("TimerPool")), testing::Not(HasSubstr("free = 0\n")));
  const auto objects = Objects();
  const auto count = [&](const std::string& name) {
    const auto at = objects.find(name);
    return at == objects.end() ? size_t{0} : at->second.size();
  };

  for (const std::string& name : FlowFilters(multiSync)) {
    EXPECT_EQ(count(name), 1u) << name;
  }
  // Either the multi-sync wrapper or the two dual-prime wrappers, never both.
  for (const std::string& name : FlowFilters(!multiSync)) {
    if (name.starts_with("ICWrapperMultiSync") || name.starts_with("ICWrapperDualPrime")) {
      EXPECT_EQ(count(name), 0u) << name;
    }
  }
  for (const char* name : kAbsent) {
    EXPECT_EQ(count(name), 0u) << name;
  }
  // The motion link's outputs: one a channel, then one a lens-controller channel.
  for (uint32_t pin = 0; pin < 10; ++pin) {
    const std::string name = pin < 6 ? "FlowMotionOut" + std::to_string(pin)
                                     : "FlowMotion2LensController" + std::to_string(pin - 6);
    EXPECT_EQ(count(name), 1u) << name;
  }
  for (uint32_t c = 0; c < 6; ++c) {
    const std::string n = Two(c);
    SCOPED_TRACE("channel " + n);
    for (const char* filter : {"FEStat", "LSC2", "ToneCurve", "DPC", "LTM", "VisionRes",
                               "AlgoCtrlFEStat", "IspEngClient"}) {
      EXPECT_EQ(count("Flow" + std::string(filter) + n), 1u) << filter;
    }
    // The depth histogram is channel 5's alone; no sensor of this board asks for an AFE
    // processor.
    EXPECT_EQ(count("FlowDepthHist" + n), c == 5 ? 1u : 0u);
    EXPECT_EQ(count("FlowAFEProc" + n), 0u);

    for (const sPipe& pipe : kPipes) {
      const std::string name = std::string("Flow") + pipe.suffix + n;
      SCOPED_TRACE(name);
      ASSERT_EQ(count(name), 1u);
      const std::string info = Info(objects.at(name)[0]);
      EXPECT_THAT(info, HasSubstr("pool messages = " + std::to_string(pipe.depth) + "\n"));
      const bool read = info.find("downstream filter = ") != std::string::npos &&
                        info.find("[<NONE>]") == std::string::npos;
      EXPECT_EQ(read, !Unread(c).contains(pipe.suffix));
    }
  }
  for (const sPool& pool : FlowPools(infraredDepth)) {
    SCOPED_TRACE(pool.name);
    std::vector<int> counts;
    if (objects.contains(pool.name)) {
      for (const uint32_t handle : objects.at(pool.name)) {
        const std::string info = Info(handle);
        const size_t at = info.find("total/max buffers = ");
        ASSERT_NE(at, std::string::npos) << info;
        counts.push_back(std::stoi(info.substr(at + 20)));
      }
    }
    EXPECT_EQ(counts, pool.counts);
  }
}

// The default board with the multi-sync rear cameras and with the two dual-prime pairs, and a
// board with the infrared depth pool.
INSTANTIATE_TEST_SUITE_P(Boards, IriskFlowGraph,
                         testing::Values(sGraphCase{0, 0}, sGraphCase{0, 1u << 1},
                                         sGraphCase{172, 0}));

}  // namespace
}  // namespace sim
