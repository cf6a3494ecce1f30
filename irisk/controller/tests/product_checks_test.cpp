// Where a channel command runs, the properties, face detection, zoom limits, the replay of a
// reprocessed frame's metadata and set files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "irisk/algo/algo_control_commands.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/tests/algo_control_probe.h"
#include "irisk/controller/tests/product_controller_fixture.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/EventLogger.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/lensshading/CLSC2.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/services/lens_records.h"
#include "irisk/services/motion_records.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CFilterHarness.h"

namespace irisk::testing {
namespace {

// Drives a product controller by direct calls, with no host channel between, and judges it by
// return values, the channel info records, what the probes recorded and the native log. Small
// fixtures derived from the product controller's add what a group needs: a channel group, a
// metadata record or a set file. Taking the log empties it, so several tests take it once before
// the step they check. Static lists and raw pointers to a test's own objects are put back before
// those objects die, because the statics outlive the test and the channel records outlive its
// locals.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Ranges include both ends, hence the 1: a range from 0x10 to 0x12 counts 3. Overlapping ranges
// would count their shared ids twice.
uint32_t SetSize(std::span<const sCommandRange> set) {
  uint32_t count = 0;
  for (const sCommandRange& range : set) {
    count += range.last - range.first + 1u;
  }
  return count;
}

// The total catches an id added to or dropped from the fan-out ranges; the other two sets are
// sampled with one id inside and one outside.
TEST(ChannelCommandSets, HoldTheirIds) {
  EXPECT_EQ(SetSize(kFanOutSet), 48u);
  EXPECT_TRUE(InCommandSet(kWhiteBalanceSet, 0x8323));
  EXPECT_FALSE(InCommandSet(kWhiteBalanceSet, 0x8308));
  EXPECT_TRUE(InCommandSet(kFocusSet, 0x8414));
  EXPECT_FALSE(InCommandSet(kFocusSet, 0x407));
}

class CommandTargets : public ProductController {
 protected:
  // Returns the channels the controller picked, in its order; an empty vector means that the
  // command runs nowhere. The array has room for six, the capacity passed along, and the braces
  // build the vector from a pointer range, not from two numbers.
  std::vector<uint32_t> Targets(uint32_t id, uint32_t channelWord) {
    sCIspCmdChHeader message{};
    message.header.id = static_cast<eCIspCmdID>(id);
    message.channel = channelWord;
    uint32_t targets[6] = {};
    const uint32_t count = controller.MultiChannelCommandCheck(&message, targets, 6);
    return {targets, targets + count};
  }

  // Members rather than locals of a helper because the configurator's static lists are pointed at
  // them for the length of a test.
  sVirtualChannel vcs[6] = {};
  // The count of 2 covers channels 0 and 1; the -1 lies beyond it.
  sMultiChannel group{.master = 0, .master3A = 0, .memberCount = 2, .member = {0, 1, -1}};
};

// Nothing here switches synchronisation on, so the top bit of the channel word changes nothing:
// 0x80000003 still runs on channel 3 alone.
TEST_F(CommandTargets, AChannelCommandRunsOnItsChannelUnlessTheGroupIsSynchronised) {
  EXPECT_EQ(Targets(0x0204, 3), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Targets(0x0204, 0x80000003), (std::vector<uint32_t>{3}));
}

TEST_F(CommandTargets, AGroupCommandFansOutOverTheSynchronisedChannels) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    // Channels 0 and 1 belong to group 0; the -1 leaves the others in no group.
    vcs[c] = {.VC = c, .MultiC = c < 2 ? 0 : -1, .connectivity = {}};
  }
  CSystemConfigurator::vcList = vcs;
  CSystemConfigurator::totVCs = kChannels;
  CSystemConfigurator::multiChannelList = &group;
  CSystemConfigurator::totMultiChannels = 1;
  // Without this the top bit is ignored, as the test before shows.
  controller.bMultiCamSyncActive = 1;
  Info(1)->awbFilter = nullptr;
  // Focus on channel 0 alone is what narrows the group's {0, 1} to {0} for 0x0403.
  Info(0)->bHasFocus = 1;
  // The low half of the word is 1, a member but not the master, yet the answers start at the
  // master, channel 0. In 0x80310001 the upper half is 0x8031: bits 0, 4 and 5 name the channels,
  // and its bit 15 is the synchronisation flag itself, which lies beyond the six channels and is
  // not taken for one.
  struct {
    uint32_t id, word, board;
    std::vector<uint32_t> targets;
  } const cases[] = {
      {0x0204, 0x80000001, 6, {0, 1}},     // a fan-out id from the group's master
      {0x0204, 0x80000001, 175, {0, 4}},   // board 175 pairs the wide camera with channel 4
      {0x0205, 0x80000001, 6, {0}},        // not a fan-out id: the master only
      {0x0204, 0x80310001, 6, {0, 4, 5}},  // the host's own mask, bits beyond six ignored
      {0x030F, 0x80000001, 6, {}},         // white balance on channels that have none
      {0x0403, 0x80000001, 6, {0}},        // focus only where there is focus control
      {0x8413, 0x80000001, 6, {0}},        // the master's focus command
  };
  for (const auto& test : cases) {
    // Set for each row, since the pairing depends on the board: the same id and word give {0, 1}
    // on board 6 and {0, 4} on board 175.
    CBoard::Set(test.board);
    EXPECT_EQ(Targets(test.id, test.word), test.targets) << std::hex << test.id;
  }
  // An empty target list is not silent: the 0x030F row leaves this line in the log.
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "MultiChannelCommandCheck chTot=0! id = 0x30f"));
  // The board and the lists are static, and two of the lists point into this fixture. Left as they
  // are, the next test would follow pointers to a destroyed object.
  CBoard::Set(0);
  CSystemConfigurator::vcList = nullptr;
  CSystemConfigurator::totVCs = 0;
  CSystemConfigurator::multiChannelList = nullptr;
  CSystemConfigurator::totMultiChannels = 0;
}

// The image is 1000 by 1000 whatever its pixels, and offset plus size may reach 1000 but not pass
// it: 999 + 1 is accepted, 1 + 1000 and 500 + 501 are not. An empty side is refused as well. The
// answer is 1 for an invalid window, not for a valid one.
TEST(WindowParams, AWindowMustLieInsideTheImage) {
  struct {
    sCIspRectNormalized rect;
    int invalid;
  } const cases[] = {{{0, 0, 1000, 1000}, 0},  {{1, 0, 1000, 1000}, 1}, {{999, 999, 1, 1}, 0},
                     {{1000, 0, 1, 1}, 1},     {{0, 0, 0, 10}, 1},      {{0, 0, 10, 1001}, 1},
                     {{500, 500, 500, 501}, 1}};
  for (const auto& test : cases) {
    EXPECT_EQ(CDSControllerBase::WindowParamsValidate(&test.rect), test.invalid)
        << test.rect.x << "," << test.rect.y << "," << test.rect.width;
  }
}

TEST_F(ProductController, PropertiesLandWhereTheyBelong) {
  uint32_t value = 0;
  EXPECT_EQ(controller.PropertyWrite(2, 0x7, 5), -1) << "no focus filter to take it too";
  // The write before answered -1, but the property can still be read, and it gives 1 rather than
  // the 5 written.
  EXPECT_EQ(controller.PropertyRead(2, 0x7, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(controller.PropertyWrite(2, 0x1, 9), 0);
  EXPECT_EQ(Info(2)->property1Value, 9u);
  // Property 0x1 is no round trip: a write lands in property1Value while a read comes from
  // rawOutMode, so after writing 9 the read gives 3.
  Info(2)->rawOutMode = 3;
  EXPECT_EQ(controller.PropertyRead(2, 0x1, &value), 0);
  EXPECT_EQ(value, 3u);
  // The upper bits of the channel word must not disturb the lookup: 0x80010002 still lands on
  // channel 2.
  EXPECT_EQ(controller.PropertyWrite(0x80010002, 0x1100, 0x21), 0) << "the whole channel word";
  EXPECT_EQ(Info(2)->sbsOverride, 0x21);
  // A switch: the 4 reads back as 1. Property 0xC below keeps its number, so its 3 stays 3.
  EXPECT_EQ(controller.PropertyWrite(2, 0x710, 4), 0);
  EXPECT_EQ(controller.PropertyRead(2, 0x710, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(controller.PropertyWrite(2, 0xC, 3), 0);
  EXPECT_EQ(controller.PropertyRead(2, 0xC, &value), 0);
  EXPECT_EQ(value, 3u);
  // Receivers that the channel does not have refuse rather than pretend.
  for (uint32_t id : {0x100u, 0x201u, 0x401u, 0x500u, 0x506u, 0x717u, 0xD00u, 0x1405u, 0x1411u,
                      0x1422u, 0x2001u, 0x2101u}) {
    EXPECT_EQ(controller.PropertyWrite(2, id, 1), -1) << std::hex << id;
  }
  // A value that no read here would give, so the check after the call proves that a failed read
  // leaves the caller's variable alone.
  value = 77;
  EXPECT_EQ(controller.PropertyRead(2, 0x500, &value), -1);
  EXPECT_EQ(value, 77u);
}

TEST_F(ProductController, TheLensShadingPropertiesReachTheChannelsFilter) {
  uint32_t value = 0;
  EXPECT_EQ(controller.PropertyWrite(2, 0x300, 128), -1) << "no lens-shading filter yet";
  EXPECT_EQ(controller.PropertyRead(2, 0x300, &value), -1);
  CLSC2 shading{"ProbeLSC", nullptr, kPriority + 4};
  // Declared after the filter it refers to, so it is destroyed before it.
  vrm::CFilterHarness harness{shading, 2, 1};
  Info(2)->lscFilter = &shading;
  // The modulation's manual weight and breakpoints, and the filter's debug flags.
  for (const auto& [id, written] : {std::pair{0x300u, 128u}, {0x301u, 0x00100040u}, {0x303u, 5u}}) {
    EXPECT_EQ(controller.PropertyWrite(2, id, written), 0) << std::hex << id;
    // Cleared so that a read which wrote nothing could not pass on the value of the round before.
    value = 0;
    EXPECT_EQ(controller.PropertyRead(2, id, &value), 0) << std::hex << id;
    EXPECT_EQ(value, written) << std::hex << id;
  }
  // The filter is a local and dies with this test body, while the channel record lives on until
  // the fixture is torn down.
  Info(2)->lscFilter = nullptr;
}

TEST_F(ProductController, AHostLoadedBlackLevelCurveReadsBackThroughTheChannelProperties) {
  constexpr uint32_t kSwitch = 0xC00, kCount = 0xC01, kPoint = 0xC02;
  EXPECT_EQ(controller.PropertyWrite(2, kCount, 2), -1) << "no tuning object for the channel";

  CTuningParamService service("TuningParams", nullptr);
  CSensorTuningParam* tuning = CSensorTuningParam::Create("Tuning", nullptr);
  // From here the writes for channel 2 find a tuning object; the same write before it was
  // registered answered -1.
  service.TuningParamRegister(2, tuning);
  // The write answers 0 although the switch stays off, so its result alone does not show that the
  // override took effect; CurveOverrideGet does.
  EXPECT_EQ(controller.PropertyWrite(2, kSwitch, 1), 0);
  EXPECT_FALSE(tuning->CurveOverrideGet()) << "no curve to switch to";
  // The count goes first, and it counts points, not writes: 2 points take the four writes below,
  // two numbers to a point.
  EXPECT_EQ(controller.PropertyWrite(2, kCount, 2), 0);
  // The same id carries the four numbers, so their order is their only address. The -5 checks that
  // a negative number survives the trip through an unsigned property.
  for (const uint32_t point : {100u, static_cast<uint32_t>(-5), 200u, 7u}) {
    EXPECT_EQ(controller.PropertyWrite(2, kPoint, point), 0);
  }
  EXPECT_EQ(controller.PropertyWrite(2, kSwitch, 1), 0);
  EXPECT_TRUE(tuning->CurveOverrideGet());

  uint32_t value = 0;
  EXPECT_EQ(controller.PropertyRead(2, kCount, &value), 0);
  EXPECT_EQ(value, 2u);
  std::vector<uint32_t> points;
  // Reads also step through the curve by themselves: four reads of one id return the four numbers
  // in the order written.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(controller.PropertyRead(2, kPoint, &value), 0);
    points.push_back(value);
  }
  EXPECT_EQ(points, (std::vector<uint32_t>{100, static_cast<uint32_t>(-5), 200, 7}));
  EXPECT_EQ(controller.PropertyRead(2, kSwitch, &value), 0);
  EXPECT_EQ(value, 1u);

  // Unregister before the delete, or the service would be left with an entry for a destroyed
  // object.
  service.TuningParamUnregister(2);
  delete tuning;
}

TEST_F(ProductController, TheOverlayAndResourcePropertiesReadBackWhatWasWritten) {
  // Starts at 9 so that the 0 read next is known to come from the call.
  uint32_t value = 9;
  EXPECT_EQ(controller.PropertyRead(0, 0x6903, &value), 0) << "the service is made when absent";
  EXPECT_EQ(value, 0u);
  ASSERT_NE(COverlayService::instance, nullptr);
  EXPECT_EQ(controller.PropertyWrite(0, 0x6903, 0x12), 0);
  // A different value from the one in 0x6903, so two properties sharing one word would show up in
  // the reads below.
  EXPECT_EQ(controller.PropertyWrite(0, 0x6904, 0x34), 0);
  EXPECT_EQ(controller.PropertyRead(0, 0x6903, &value), 0);
  EXPECT_EQ(value, 0x12u);
  EXPECT_EQ(controller.PropertyRead(0, 0x6904, &value), 0);
  EXPECT_EQ(value, 0x34u);
  value = 9;
  EXPECT_EQ(controller.PropertyRead(0, 0x6600, &value), -1) << "no resource manager to ask";
  EXPECT_EQ(value, 9u);
}

/// An engine server that only keeps the sections it was asked to validate.
class CRetentionEngine final : public CIspEngineServer {
 public:
  CRetentionEngine() : CIspEngineServer("RetentionEngine", nullptr, 46, 2, 1, 0) {
    // Constructing the engine is the whole hookup: the controller is not handed one, it finds it
    // through this global pointer.
    pGlobalInstance = this;
  }
  // Cleared so that code running after the test sees no engine instead of a destroyed one.
  ~CRetentionEngine() override { pGlobalInstance = nullptr; }

  int32_t CreateUserConnection(void*, EngineCompletionCallback, EngineInterruptCallback) override {
    return -1;
  }
  void DeleteUserConnection(int32_t) override {}
  int SendUserRequest(const _sISPEngineUserRequestCmd&) override { return -1; }
  uint32_t AllocateGroupId(uint32_t, uint32_t) override { return 0; }
  void FreeGroupId(uint32_t) override {}
  void SendRegisterBankUpdate(const uint8_t*, uint32_t, const uint8_t*) override {}
  void SetSectionVirtualization(uint32_t, uint32_t) override {}
  bool CheckSectionVirtualized(uint32_t) override { return false; }
  void startRetentionValidation(uint32_t section) override { sections.push_back(section); }

  std::vector<uint32_t> sections;
};

TEST_F(ProductController, TheRetentionPropertyRunsTheEnginesValidationOfTheNamedSection) {
  // Answers 0 with no engine present, and the request is dropped, not kept: the engine made
  // afterwards records 31 but no 30.
  EXPECT_EQ(controller.PropertyWrite(0, 0x5001, 30), 0)
      << "without an engine there is nothing to run";
  CRetentionEngine engine;
  EXPECT_EQ(controller.PropertyWrite(0, 0x5001, 31), 0);
  EXPECT_EQ(engine.sections, std::vector<uint32_t>{31});
}

TEST_F(ProductController, UnknownPropertiesAreReportedAndIgnored) {
  controller.PrintEnable(true);
  // Empties the log, so the text checked below can come only from the calls after this.
  vrm::CNativeRig::LogTake();
  uint32_t value = 5;
  EXPECT_EQ(controller.PropertyWrite(1, 0x7777, 1), 0);
  EXPECT_EQ(controller.PropertyRead(1, 0x7777, &value), 0);
  // An unknown id reads as a success but leaves the variable as it was, so a caller cannot tell
  // from the 0 that a value arrived.
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "[MSC] CH = 0x1 Unsupported property [0x7777]"));
  EXPECT_EQ(controller.PropertyWrite(1, 0x5, 1), 0);
  EXPECT_EQ(controller.PropertyWrite(1, 0x6100, 1), 0);
}

TEST_F(ProductController, PropertiesNamingAChannelOrABusCheckIt) {
  vrm::CNativeRig::LogTake();
  // For this id the first argument is a bus and not a channel; 16 is the first number past the
  // range. Bus 3 in the next write is within the range but has no controller, which also answers
  // -1.
  EXPECT_EQ(controller.PropertyWrite(16, 0x505, 400000), -1);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "invalid I2C: [0, 15]"));
  EXPECT_EQ(controller.PropertyWrite(3, 0x598, 1), -1) << "no bus controller there";
  // Here the channel to check is the value: channels run from 0 to 5, so 6 is the first that does
  // not exist.
  EXPECT_EQ(controller.PropertyWrite(0, 0x5B1, 6), -1) << "no channel 6 to swap sensors with";
  EXPECT_EQ(controller.PropertyWrite(0, 0xE, 5), -1) << "no configurator to take it";
}

TEST_F(ProductController, TheLoggerPropertiesReachTheListedLoggerAndEachSaysOnceWhatHappened) {
  EventLogger logger("FrameEvents", nullptr, 2, 2, false);
  // The property's value is an index into this list, so 0 means this logger, and with a count of 1
  // the index 1 is already refused.
  EventLogger::mEventLoggerList[0] = &logger;
  EventLogger::mEventLoggerCnt = 1;
  vrm::CNativeRig::LogTake();
  constexpr uint32_t kStart = 0x22, kStop = 0x23, kResume = 0x24, kPause = 0x25;
  // The order walks the states. A pause before the start is turned down, and so is the second
  // pause in a row, with the same message, because a paused logger counts as not started; a second
  // resume finds it running. The write still answers 0 each time, so the log is what tells a
  // refusal from a change.
  for (uint32_t property : {kPause, kStart, kPause, kPause, kResume, kResume, kStop}) {
    EXPECT_EQ(controller.PropertyWrite(0, property, 0), 0) << std::hex << property;
  }
  EXPECT_EQ(controller.PropertyWrite(0, kPause, 1), -1) << "beyond the list";
  // Compared whole, not searched: seven writes give seven lines, and the write with index 1 adds
  // none.
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "FrameEvents is not started yet\nFrameEvents started\nFrameEvents Paused\n"
            "FrameEvents is not started yet\nFrameEvents Resumed\n"
            "FrameEvents is already running yet\nFrameEvents stopped\n");
  // The logger is a local; the static list must not keep its address.
  EventLogger::mEventLoggerList[0] = nullptr;
  EventLogger::mEventLoggerCnt = 0;
}

// The algorithm control's properties: each row judges what the image flow was asked first, the
// commands that reached the algorithm control, the first one's arguments and the answer.
TEST_F(ProductController, TheAlgorithmControlsPropertiesReachIt) {
  // One field of a command block, given by its byte offset and width, so that blocks of different
  // types fit in one table.
  struct sField {
    size_t offset;
    uint32_t width;
    uint64_t value;
  };
  struct sRow {
    uint32_t id;
    uint32_t value;
    std::vector<std::string> flowCalls;
    std::vector<int32_t> types;
    std::vector<sField> block;
    // Stands in for the algorithm control's reply in this row; left empty, the probe answers in
    // its own way.
    std::function<int(int32_t, uint8_t*)> answer;
    int result = 0;
  };
  using Property = sAlgoControlPropertyCmd;
  using Enable = sAlgoControlMBNREnableCmd;
  using Config = sAlgoControlMBNRConfigCmd;
  using Gdc = sAlgoControlTileGDCCmd;
  // The block expected when a property is passed through unchanged. The 2 is the channel that the
  // loop below writes to.
  const auto property = [](uint32_t id, uint32_t value) {
    return std::vector<sField>{{offsetof(Property, channel), 8, 2},
                               {offsetof(Property, property), 4, id},
                               {offsetof(Property, value), 4, value}};
  };
  // The request for noise reduction buffers carries this size, as the "MBNR 2 4032 3024" row
  // expects.
  Info(2)->procWidth = 4032;
  Info(2)->procHeight = 3024;
  // Packed values come apart by digits. 0x0211 is mode 1, enabled, use case 2; 0x00312010 is luma
  // 0x10, chroma 0x20, level 1, use case 3. For 0x1422 each switch becomes a byte of its own: 0x13
  // gives 0x00010101, and 0x103 gives 0x01010101, so bit 8 sets the third byte as well as the
  // fourth. For 0x1424 a 5 is sent as 1. The last row shows the algorithm control's -3 coming back
  // as the result of the write.
  const sRow rows[] = {
      // The depth engine's buffers, then its switch or the depth map's.
      {0x1400, 1, {"PDE"}, {kAlgoCmdPropertyWrite}, property(0x1400, 1)},
      {0x1401, 7, {"PDE"}, {kAlgoCmdPropertyWrite}, property(0x1401, 7)},
      {0x1401, 0, {}, {kAlgoCmdPropertyWrite}, property(0x1401, 0)},
      // The distortion's debug crop window and the rest of the group go as they are.
      {0x1405, 0x00100020, {}, {kAlgoCmdPropertyWrite}, property(0x1405, 0x00100020)},
      {0x140B, 1, {}, {kAlgoCmdPropertyWrite}, property(0x140B, 1)},
      {0x140E, 1, {}, {kAlgoCmdPropertyWrite}, property(0x140E, 1)},
      {0x14FF, 9, {}, {kAlgoCmdPropertyWrite}, property(0x14FF, 9)},
      // Noise reduction mode 1 needs its buffers first; mode 2 none.
      {0x1411,
       0x0211,
       {"MBNR 2 4032 3024"},
       {kAlgoCmdMBNREnable},
       {{offsetof(Enable, mode), 4, 1},
        {offsetof(Enable, chEn), 1, 1},
        {offsetof(Enable, useCase), 4, 2}}},
      {0x1411,
       0x0102,
       {},
       {kAlgoCmdMBNREnable},
       {{offsetof(Enable, mode), 4, 2},
        {offsetof(Enable, chEn), 1, 0},
        {offsetof(Enable, useCase), 4, 1}}},
      {0x1412,
       0x00312010,
       {},
       {kAlgoCmdMBNRConfig},
       {{offsetof(Config, luma), 1, 0x10},
        {offsetof(Config, chroma), 1, 0x20},
        {offsetof(Config, level), 1, 1},
        {offsetof(Config, useCase), 4, 3}}},
      // Video and still correction, and the second warp of video frames only.
      {0x1422, 0x13, {}, {kAlgoCmdTileGDCEnable}, {{offsetof(Gdc, enables), 4, 0x00010101}}},
      {0x1422, 0x103, {}, {kAlgoCmdTileGDCEnable}, {{offsetof(Gdc, enables), 4, 0x01010101}}},
      {0x1424, 5, {}, {kAlgoCmdYUVReplayEnable}, {{offsetof(sAlgoControlByteCmd, value), 1, 1}}},
      {0x1424,
       0,
       {},
       {kAlgoCmdYUVReplayEnable},
       {{offsetof(sAlgoControlByteCmd, value), 1, 0}},
       [](int32_t, uint8_t*) { return -3; },
       -3},
  };
  testing::CProbeAlgoControl algo;
  controller.algoControl = &algo;
  for (const sRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.id << " = " << row.value);
    algo.calls.clear();
    // Assigned even when empty, which removes the reply of the row before.
    algo.answer = row.answer;
    flow.calls.clear();
    EXPECT_EQ(controller.PropertyWrite(2, row.id, row.value), row.result);
    EXPECT_EQ(flow.calls, row.flowCalls);
    // Stops here on a mismatch, since the loop below reads the first call's block.
    ASSERT_EQ(algo.Types(), row.types);
    for (const sField& f : row.block) {
      // Starts at zero because a field of 1 or 4 bytes fills only the low end of the 8; this
      // relies on a little-endian machine.
      uint64_t value = 0;
      std::memcpy(&value, algo.calls.at(0).block.data() + f.offset, f.width);
      EXPECT_EQ(value, f.value) << "block field at " << f.offset;
    }
  }

  // Without the noise reduction's buffers the switch stays as it was, and the write fails.
  algo.calls.clear();
  // The buffers are asked for before the command is sent, so when that fails the algorithm control
  // hears nothing.
  flow.mbnrResult = -1;
  EXPECT_EQ(controller.PropertyWrite(2, 0x1411, 1), -1);
  EXPECT_TRUE(algo.calls.empty());
  flow.mbnrResult = 0;

  // The tiled correction's switch is the channel's only once the algorithm control took it.
  Info(2)->bTileGdc = 0;
  // Refuses in the block's status while returning 0. The write must still fail and leave the
  // channel's switch off, so the controller has to look at both.
  algo.answer = [](int32_t, uint8_t* block) {
    const int16_t refused = -1;
    std::memcpy(block + offsetof(Gdc, status), &refused, sizeof refused);
    return 0;
  };
  EXPECT_EQ(controller.PropertyWrite(2, 0x1422, 1), -1) << "no distortion calibration";
  EXPECT_EQ(Info(2)->bTileGdc, 0);
  algo.answer = nullptr;
  // 0x10 asks for the second warp alone, which succeeds without setting the channel's switch; 0x2
  // below does set it.
  EXPECT_EQ(controller.PropertyWrite(2, 0x1422, 0x10), 0);
  EXPECT_EQ(Info(2)->bTileGdc, 0) << "only the second warp";
  EXPECT_EQ(controller.PropertyWrite(2, 0x1422, 0x2), 0);
  EXPECT_EQ(Info(2)->bTileGdc, 1);
  // The probe is a local, so the controller must let go of it before the test ends.
  controller.algoControl = nullptr;
}

// Each pyramid write leaves the channel's flags as the algorithm control is told them.
TEST_F(ProductController, ThePyramidPropertyTogglesIt) {
  testing::CProbeAlgoControl algo;
  controller.algoControl = &algo;
  sDSCChannelInfo* info = Info(0);
  using Pyramid = sAlgoControlAuxPyrCmd;
  // What the first recorded command said, widened to 32 bits so that it compares directly with the
  // channel's three flags.
  const auto told = [&] {
    return std::vector<uint32_t>{algo.At<uint8_t>(0, offsetof(Pyramid, enable)),
                                 algo.At<uint8_t>(0, offsetof(Pyramid, pyrFlag)),
                                 algo.At<uint32_t>(0, offsetof(Pyramid, levels))};
  };
  const auto flags = [&] {
    return std::vector<uint32_t>{info->auxSclFlags[0], info->auxSclFlags[1], info->auxSclFlags[2]};
  };
  // The steps share one channel, and each starts from what the one before left, so their order
  // matters. The value of 0x1421 is not the new state: writing 1 turns the pyramid off in the
  // first step and on in the fourth.
  struct {
    uint32_t id, value;
    std::vector<uint32_t> flags;
  } const steps[] = {
      {0x1421, 1, {0, 0, 0}},  // on at initialisation, so the first write turns it off
      {0x1419, 1, {1, 1, 4}}, {0x1421, 0, {0, 0, 0}},
      {0x1421, 1, {1, 0, 0}},  // on again with the second switch and level stored, here none
      {0x1419, 0, {0, 0, 0}},
  };
  for (const auto& step : steps) {
    // Leaves exactly one command to look at after the write, the one that told() reads.
    algo.calls.clear();
    EXPECT_EQ(controller.PropertyWrite(0, step.id, step.value), 0);
    EXPECT_EQ(flags(), step.flags) << std::hex << step.id << " = " << step.value;
    ASSERT_EQ(algo.Types(), std::vector<int32_t>{kAlgoCmdAuxSclPyrConfig});
    EXPECT_EQ(told(), step.flags);
  }
  controller.algoControl = nullptr;
  EXPECT_EQ(controller.PropertyWrite(0, 0x1419, 1), -1) << "no algorithm control to tell";
}

// State 0 is disabled, 1 enabled and 2 started, and a result of 0 does not mean that the state
// moved. Starting while disabled answers 0 and stays at 0; enabling answers -1 here and yet moves
// to 1. Check fdState, not the result.
TEST_F(ProductController, FaceDetectionMovesThroughItsThreeStates) {
  sDSCChannelInfo* info = Info(1);
  EXPECT_EQ(controller.FDStart(info), 0);
  EXPECT_EQ(info->fdState, 0u) << "a disabled detector does not start";
  EXPECT_EQ(controller.FDEnable(info), -1) << "the hardware query fails without a capture filter";
  EXPECT_EQ(info->fdState, 1u);
  EXPECT_EQ(controller.FDStart(info), 0);
  EXPECT_EQ(info->fdState, 2u);
  // A started detector has to be stopped before it can be disabled; the refusal leaves it running.
  EXPECT_EQ(controller.FDDisable(info), -1);
  EXPECT_EQ(info->fdState, 2u);
  flow.fdResult = -1;
  EXPECT_EQ(controller.FDStop(info), 0);
  EXPECT_EQ(info->fdState, 2u) << "a stop that failed leaves it started";
  flow.fdResult = 0;
  EXPECT_EQ(controller.FDStop(info), 0);
  EXPECT_EQ(controller.FDDisable(info), 0);
  EXPECT_EQ(info->fdState, 0u);
  // Five calls for seven steps: the start while disabled and the disable while started never
  // reached the image flow, and the stop that failed is there beside its repeat.
  EXPECT_EQ(flow.calls, (std::vector<std::string>{"FDEnable 1 1", "FDStart 1 1", "FDStop 1 1",
                                                  "FDStop 1 1", "FDDisable 1 1"}));
  // A state outside the three is an error for a stop, not a stop with nothing to do.
  info->fdState = 7;
  EXPECT_EQ(controller.FDStop(info), -1);

  sCIspCmdChFaceDetectionConfigGet reply{};
  info->fdState = 1;
  controller.FDConfigGet(info, &reply);
  EXPECT_EQ(reply.bufferSize, 1024u) << "1000 bytes in whole cache lines";
  EXPECT_EQ(reply.maxFaces, 10u);
}

// The region is in thousandths of the preview crop: 250 of 4032 is 1008 and 500 of 3024 is 1512.
// Results are rounded down to even numbers, so 333 of 4032, which is 1342.6, gives 1342 and a
// height of 3.02 gives 2. A width of 0 becomes 2, so the crop is not left empty.
TEST_F(ProductController, TheFaceCropIsTheRegionOfThePreviewCrop) {
  sDSCChannelInfo* info = Info(0);
  info->previewCrops[0] = {0, 0, 4032, 3024};
  info->fdSource = 0;
  struct {
    sCIspRect region, crop;
  } const cases[] = {{{250, 250, 500, 500}, {1008, 756, 2016, 1512}},
                     {{0, 0, 0, 1000}, {0, 0, 2, 3024}},
                     {{333, 333, 1, 1}, {1342, 1006, 4, 2}}};
  for (const auto& test : cases) {
    info->fdRegion = test.region;
    controller.UpdateFDCrop(info);
    EXPECT_EQ(info->fdCrop.x, test.crop.x);
    EXPECT_EQ(info->fdCrop.y, test.crop.y);
    EXPECT_EQ(info->fdCrop.width, test.crop.width);
    EXPECT_EQ(info->fdCrop.height, test.crop.height);
  }
}

TEST_F(ProductController, TheDetectorsInputKeepsTheCropsShape) {
  // A fixed seed gives the same 300 crops on each run, so a failure can be repeated.
  std::mt19937 random(7);  // 32-bit draws
  sDSCChannelInfo* info = Info(0);
  info->fdWidthTarget = 448;
  info->fdHeightTarget = 336;
  info->fdSource = 0;
  info->procWidth = 4032;
  info->procHeight = 3024;
  for (int run = 0; run < 300; ++run) {
    info->binningH = static_cast<uint16_t>(random() % 3);
    info->binningV = static_cast<uint16_t>(random() % 3);
    info->binningShift = static_cast<uint8_t>(random() % 2);
    const auto w = static_cast<uint32_t>(2 + random() % 4030);
    const auto h = static_cast<uint32_t>(2 + random() % 3022);
    // The offset is drawn after the size and up to what the size leaves free, so the crop lies
    // inside the 4032 by 3024 image: a width of 4000 allows offsets from 0 to 32.
    info->fdCrop = {static_cast<uint32_t>(random() % (4032 - w + 1)),
                    static_cast<uint32_t>(random() % (3024 - h + 1)), w, h};
    sCIspRect rect;
    uint32_t outW = 0;
    uint32_t outH = 0;
    controller.ComputeFDParam(info, &rect, &outW, &outH);
    EXPECT_GE(outW, 128u);
    EXPECT_GE(outH, 128u);
    // A side of 128 makes the area a multiple of 32 by itself, so the rule is tested where both
    // sides are larger.
    if (outW > 128 && outH > 128) {
      EXPECT_EQ(outW * outH % 32, 0u) << outW << "x" << outH;
    }
    // Added in 64 bits, so that a wrapped offset could not pass as a small sum.
    EXPECT_LE(uint64_t{rect.x} + rect.width, 4032u);
    EXPECT_LE(uint64_t{rect.y} + rect.height, 3024u);
  }
}

// Factors are fixed point, with 1024 for 1.0x. Each output's ratio takes the smaller of its two
// directions and is multiplied by the digital one: the second output has 1280 / 640 = 2.0 and 720
// / 480 = 1.5, so 1.5 by 2.0 gives 3072. The overall factor here is the larger of the two outputs'
// results.
TEST_F(ProductController, ZoomLimitsFollowTheOutputsAndTheFullResolution) {
  sDSCChannelInfo* info = Info(0);
  info->outputs[0].width = 1920;
  info->outputs[0].height = 1080;
  info->outputs[1].width = 640;
  info->outputs[1].height = 480;
  info->maxOutSize[0] = {.width = 3840, .height = 2160, .words = {}};
  info->maxOutSize[1] = {.width = 1280, .height = 720, .words = {}};
  info->bPreviewScaler0 = 1;
  info->bPreviewScaler1 = 1;
  info->bZoomLimitByFullRes = 1;
  info->fullResWidth = 8064;
  info->fullResHeight = 6048;
  info->procWidth = 4032;
  info->procHeight = 3024;
  info->zoomRefWidth = 4032;
  sMaxZoomFactor factor{};
  ASSERT_EQ(controller.ComputeMaxZoomFactor(0, &factor), 512);
  EXPECT_EQ(factor.digitalHorizontal, 2048);
  EXPECT_EQ(factor.digitalVertical, 2048);
  EXPECT_EQ(factor.previewHorizontal, 2048);  // 3840 / 1920
  EXPECT_EQ(factor.scaler1Vertical, 1536);    // 720 / 480
  EXPECT_EQ(factor.preview, 4096);            // 2.0x the output by 2.0x the full resolution
  EXPECT_EQ(factor.scaler1, 3072);
  EXPECT_EQ(factor.overall, 4096);
  EXPECT_EQ(factor.digitalMin, 2048);

  // A size not given yet counts as 1.0x, rather than as a maximum zoom of 0.
  info->outputs[0].width = 0;
  info->procWidth = 0;
  ASSERT_EQ(controller.ComputeMaxZoomFactor(0, &factor), 512);
  EXPECT_EQ(factor.previewHorizontal, 1024);
  EXPECT_EQ(factor.digitalHorizontal, 1024);
  EXPECT_EQ(factor.preview, 1024);
  // There is no channel 9, yet the answer is the same 512 as for a channel that exists, so the
  // result does not tell the two apart.
  EXPECT_EQ(controller.ComputeMaxZoomFactor(9, &factor), 512);
}

/// A host metadata record with an OIS section and motion entries.
class Reprocess : public ProductController {
 protected:
  static constexpr uint32_t kOis = 0x200;
  static constexpr uint32_t kCamera = 0x100;

  // The size is exact: the OIS section starts at 0x200, its motion entries 0x9F68 into it, and two
  // entries of 100 bytes end the record. The words at 0x48 and 0x14 hold the offsets of the OIS
  // and camera sections.
  Reprocess() : record(kOis + 0x9F68 + 2 * 100, 0) {
    Put<uint32_t>(0x48, kOis);
    Put<uint32_t>(0x14, kCamera);
    Put<uint16_t>(kCamera + 0x1CA, 1);
    // The version the replay accepts; with 3 it gives up.
    Put<uint16_t>(kOis, 4);
    Put<uint16_t>(kOis + 2, 3);  // lens samples
    Put<uint16_t>(kOis + 4, 2);  // motion entries
    for (uint32_t k = 0; k < 3; ++k) {
      // Samples start 8 bytes into the section and are 80 bytes apart. Positions are in 256ths, so
      // the third one's x is (768 + 128) / 256 = 3.5 and its y is -512 / 256 = -2.
      const uint32_t at = kOis + 8 + k * 80;
      Put<uint64_t>(at, 1000 + k);
      Put<int32_t>(at + 0x18, 256 * (k + 1) + 128);
      Put<int32_t>(at + 0x1C, -512);
    }
    // The motion entries sit at a fixed place, however few lens samples come before them.
    const uint32_t motion = kOis + 0x9F68;
    Put<uint64_t>(motion, 77);
    Put<uint16_t>(motion + 0x10, 2);
    Put<int32_t>(motion + 0x18, 1 << 29);  // 0.5
    // Gravity has 16 fraction bits, so this is -0.5, while the attitude above has 30.
    Put<int32_t>(motion + 0x28, -(1 << 15));
    Put<uint16_t>(motion + 100 + 0x10, 1);  // a raw sample: not replayed
    flow.motionPool = &pool;
    flow.motionPipe = &pipe;
    pipe.AttachFilter(&flow);  // the motion-capture filter would take them
  }
  // Buffers still waiting in the pipe are given back before the pool goes, and the pipe is
  // detached from the flow before it is destroyed. This body runs ahead of the members'
  // destructors, so pool and pipe are both still alive.
  ~Reprocess() override {
    vrm::vrmMsg message;
    while (pipe.Pend(&message, vrm::kNoWait) == 0) {
      for (vrm::CBuffer* buffer : message.BufferList()) {
        buffer->Release();
      }
    }
    while (!pipe.TryDetach()) {
    }
  }
  template <typename T>
  void Put(uint32_t at, T value) {
    // Copied bytewise, so a field may lie at any offset, but nothing checks the range: the caller
    // must stay within the record.
    std::memcpy(record.data() + at, &value, sizeof value);
  }

  std::vector<uint8_t> record;
  static constexpr uint64_t kSampleSize[1] = {sizeof(sMotionDataMeta)};
  static constexpr uint64_t kAlign[1] = {8};
  vrm::CBufferPoolStatic pool{"MotionIn", nullptr, 4, 1, kSampleSize, kAlign};
  vrm::CPipe pipe{"MotionIn", nullptr, 4};
};

TEST_F(Reprocess, LensSamplesAndMotionAreReplayedIntoTheServices) {
  ASSERT_EQ(
      controller.RawReprocessMetadataProcess(record.data(), static_cast<uint32_t>(record.size())),
      0);
  _sLenPositionXY sample{};
  // Index 2 is the last of the three samples, so the replay must have gone through them all.
  ASSERT_EQ(CLensService::instance->GetLenXYByIndex(1, 2, &sample), 0);
  EXPECT_FLOAT_EQ(sample.x, 3.5f);
  EXPECT_FLOAT_EQ(sample.y, -2.0f);
  EXPECT_EQ(sample.time, 1002u);

  vrm::vrmMsg message;
  ASSERT_EQ(pipe.Pend(&message, vrm::kNoWait), 0);
  // Stops the test before the first buffer is used if there is none.
  ASSERT_EQ(message.BufferList().size(), 1u);
  const auto* posted = message.BufferList()[0]->Data<sMotionDataMeta>();
  EXPECT_EQ(posted->ispTime, 77u);
  EXPECT_EQ(posted->kind, 2u);
  EXPECT_DOUBLE_EQ(posted->attitude.w, 0.5);
  EXPECT_FLOAT_EQ(posted->gravity.x, -0.5f);
  // Pending took the message off the pipe, so the destructor will not find this buffer; the test
  // has to give it back.
  message.BufferList()[0]->Release();
  EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0) << "only the converted sample is replayed";
}

TEST_F(Reprocess, AnotherOisVersionStopsTheReplay) {
  Put<uint16_t>(kOis, 3);
  vrm::CNativeRig::LogTake();
  // A version that does not match still answers 0; the log line and the empty pipe are what show
  // that nothing was replayed.
  EXPECT_EQ(
      controller.RawReprocessMetadataProcess(record.data(), static_cast<uint32_t>(record.size())),
      0);
  EXPECT_TRUE(
      Contains(vrm::CNativeRig::LogTake(), "OIS Metadata not matching, input(3), current(4)."));
  vrm::vrmMsg message;
  EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0);
}

TEST_F(Reprocess, SectionsBeyondTheRecordAreNotRead) {
  // The record is cut short before the motion entries: the lens samples still count, the
  // entries beyond its end are not replayed.
  EXPECT_EQ(controller.RawReprocessMetadataProcess(record.data(), kOis + 0x9F68 + 50), 0);
  vrm::vrmMsg message;
  EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0);
  // An OIS section that does not fit is skipped whole.
  EXPECT_EQ(controller.RawReprocessMetadataProcess(record.data(), kOis + 16), 0);
  // Without an OIS section, an old record carries no motion.
  Put<uint32_t>(0x48, 0);
  Put<uint16_t>(0, 0x125);
  Put<uint32_t>(0x68, kOis);
  EXPECT_EQ(
      controller.RawReprocessMetadataProcess(record.data(), static_cast<uint32_t>(record.size())),
      0);
  EXPECT_NE(pipe.Pend(&message, vrm::kNoWait), 0);
}

TEST_F(Reprocess, CalibrationValuesFillTheTwoSlotsInTurn) {
  const float values[4] = {1, 2, 3, 4};
  // The word at 0x5C holds the offset of the four values. They fill 0x40 to 0x4F and so replace
  // the OIS offset at 0x48 with the bits of 3.0f, far past the record's end; this test looks at
  // the calibration slots alone.
  Put<uint32_t>(0x5C, 0x40);
  std::memcpy(record.data() + 0x40, values, sizeof values);
  controller.RawReprocessMetadataProcess(record.data(), static_cast<uint32_t>(record.size()));
  EXPECT_EQ(controller.CalibrationRingGet().last, 0);
  EXPECT_FLOAT_EQ(controller.CalibrationRingGet().values[0][3], 4.0f);
  controller.RawReprocessMetadataProcess(record.data(), static_cast<uint32_t>(record.size()));
  // The same values again go into the other slot, and last names the newer one.
  EXPECT_EQ(controller.CalibrationRingGet().last, 1);
}

/// A set file of channel commands, each a length and a command message.
class SetFile : public ProductController {
 protected:
  // Gives the channels one shared capture filter. The member initialisers below have run by now,
  // so the probe exists.
  SetFile() {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Info(c)->icFilter = capture.get();
    }
  }
  // The probe is destroyed before the base fixture, whose channel records must not keep its
  // address.
  ~SetFile() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Info(c)->icFilter = nullptr;
    }
  }
  // Appends one entry: a 4-byte length that does not count itself, then the message, so the
  // default takes 20 bytes. The blob's 20-byte head keeps the number of entries at offset 16, and
  // it is raised here.
  void Add(uint32_t id, uint32_t length = 16) {
    const uint32_t at = static_cast<uint32_t>(blob.size());
    blob.resize(at + 4 + length);
    std::memcpy(blob.data() + at, &length, 4);
    sCIspCmdChHeader header{};
    header.header.id = static_cast<eCIspCmdID>(id);
    // Not a real channel. The commands are expected on the channel being loaded, so this shows
    // that the one in the message is replaced.
    header.channel = 0xFFFF;
    // Takes the smaller size so that a length of 8 does not write past the blob; a longer message
    // keeps the zeros from the resize.
    std::memcpy(blob.data() + at + 4, &header, std::min<uint32_t>(length, sizeof header));
    uint32_t count = 0;
    std::memcpy(&count, blob.data() + 16, 4);
    ++count;
    std::memcpy(blob.data() + 16, &count, 4);
  }
  int Load(uint32_t channel) {
    return controller.SetFileLoad(Info(channel), blob.data(), static_cast<uint32_t>(blob.size()));
  }

  std::unique_ptr<CProbeCapture> capture = std::make_unique<CProbeCapture>(kChannels);
  std::vector<uint8_t> blob = std::vector<uint8_t>(20, 0);
};

TEST_F(SetFile, RunsItsCommandsInOrderOnTheChannel) {
  // The low byte of the first word, with the second word four bytes on; both are stored when the
  // file is loaded.
  blob[0] = 0xA;
  blob[4] = 0xB;
  Add(0x0122, 20);
  Add(0x0123, 20);
  Add(0x0207);
  EXPECT_EQ(Load(2), 0);
  EXPECT_EQ(controller.commands,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x0122, 2}, {0x0123, 2}, {0x0207, 2}}));
  // Loading on channel 2 fills entry 2 in the records of channels 5 and 0 too, so other channels
  // can look up what it loaded.
  EXPECT_EQ(Info(5)->setfileWordA[2], 0xAu);
  EXPECT_EQ(Info(0)->setfileWordB[2], 0xBu);
  ASSERT_FALSE(capture->calls.empty());
  EXPECT_EQ(capture->calls[0].type, static_cast<uint64_t>(ic_cmd::SetfileInfoSet::code));
}

TEST_F(SetFile, StopsAtTheFirstCommandThatFails) {
  Add(0x0122);
  Add(0x0123);
  Add(0x0207);
  controller.commandResults[0x0123] = -1;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Load(0), -1);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "Cmd 0x123 failed"));
  // The failing command itself is counted, and the third one did not run.
  EXPECT_EQ(controller.commands.size(), 2u);
}

// Commands are checked as they come up, not all beforehand: those ahead of a bad one have already
// run when the load fails. In the second case the blob is 60 bytes cut to 56, so the entry at 40
// claims 16 bytes where 12 are left, and the first command has run. A file with no commands loads
// successfully.
TEST_F(SetFile, RefusesCommandsThatDoNotFitOrLoadAnotherSetFile) {
  struct {
    std::vector<std::pair<uint32_t, uint32_t>> commands;  // id, length
    size_t cut;                                           // bytes taken off the end
    size_t ran;
  } const cases[] = {
      {{{0x0122, 16}, {0x0123, 8}}, 0, 1},   // shorter than a command's head
      {{{0x0122, 16}, {0x0123, 16}}, 4, 1},  // past the end of the blob
      {{{0x0111, 16}}, 0, 0},                // a set file inside a set file
      {{}, 0, 0},
  };
  for (const auto& test : cases) {
    // Starts over from an empty head, which also sets the entry count back to 0.
    blob.assign(20, 0);
    controller.commands.clear();
    for (const auto& [id, length] : test.commands) {
      Add(id, length);
    }
    blob.resize(blob.size() - test.cut);
    EXPECT_EQ(Load(1), test.commands.empty() ? 0 : -1);
    EXPECT_EQ(controller.commands.size(), test.ran);
  }
}

}  // namespace
}  // namespace irisk::testing
