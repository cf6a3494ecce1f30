// The base channel command layer behind the real command controller: the host's commands arrive on
// "IO", pass the controller's gates and the channel's state machine, and are answered once each,
// in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/command_names.h"
#include "irisk/abi/global_commands.h"
#include "irisk/board.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/tests/base_command_probes.h"
#include "irisk/controller/tests/camera_control_fixture.h"
#include "irisk/controller/tests/dual_stream_under_test.h"
#include "irisk/controller/tests/host_commands.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/tone/CLTM.h"
#include "sim/native/native_machine.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk::testing {
namespace {

/// The command controller with the base layer's probe controller in place of the generation's;
/// the capture filter serves channels 0 and 1.
using CBaseDualStream = CDualStreamUnderTest<CBaseLayerController>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BaseDispatch : public ::testing::Test {
 protected:
  static constexpr uint32_t kRoom = sMessage::kRoom;

  BaseDispatch() {
    capture->hw.hw1 = 1;
    isp = std::make_unique<CBaseDualStream>(&flow, capture.get(), 2);
    shared =
        static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kRoom, base::FourCc("TEST")));
  }
  ~BaseDispatch() override {
    vrm::CSharedMemory::instance->Free(shared);
    isp.reset();
  }

  /// Starts channels 0 to 3; their machines set them up after the answer.
  void Start() { StartChannels(io, shared, 0b1111); }

  /// Sends the message and takes its one answer; the number of answers that came.
  int Send(const sMessage& message, uint32_t length = kRoom, uint32_t room = kRoom) {
    return SendAndCount(io, shared, message, length, room);
  }
  uint16_t Status() const { return AnsweredStatus(shared); }

  sim::NativeMachine machine;  // the command controller reads the system counter
  vrm::CNativeRig rig{{.channels = true}};
  CChipIdentityBus chip;
  vrm::CHostEnd io{"IO"};
  CProbeFlow flow;
  std::unique_ptr<CScriptedCapture> capture = std::make_unique<CScriptedCapture>(6);
  std::unique_ptr<CBaseDualStream> isp;
  uint8_t* shared = nullptr;
};

/// Channels 0 and 1 as a synchronised group with 0 as its master, for as long as it lives.
struct sSyncedPair {
  explicit sSyncedPair(CBaseLayerController& product)
      : savedList(CSystemConfigurator::vcList),
        savedCount(CSystemConfigurator::totVCs),
        savedGroups(CSystemConfigurator::multiChannelList),
        savedGroupCount(CSystemConfigurator::totMultiChannels) {
    for (uint32_t c = 0; c < 6; ++c) {
      vcs[c] = {.VC = c, .MultiC = c < 2 ? 0 : -1, .connectivity = {}};
    }
    CSystemConfigurator::vcList = vcs;
    CSystemConfigurator::totVCs = 6;
    CSystemConfigurator::multiChannelList = &group;
    CSystemConfigurator::totMultiChannels = 1;
    product.bMultiCamSyncActive = 1;
  }
  ~sSyncedPair() {
    CSystemConfigurator::vcList = savedList;
    CSystemConfigurator::totVCs = savedCount;
    CSystemConfigurator::multiChannelList = savedGroups;
    CSystemConfigurator::totMultiChannels = savedGroupCount;
  }
  sSyncedPair(const sSyncedPair&) = delete;
  sSyncedPair& operator=(const sSyncedPair&) = delete;

  sVirtualChannel vcs[6] = {};
  sMultiChannel group{.master = 0, .master3A = 0, .memberCount = 2, .member = {0, 1, -1}};
  decltype(CSystemConfigurator::vcList) savedList;
  decltype(CSystemConfigurator::totVCs) savedCount;
  decltype(CSystemConfigurator::multiChannelList) savedGroups;
  decltype(CSystemConfigurator::totMultiChannels) savedGroupCount;
};

// The controller-wide commands, which the controller answers itself, and the ids that a
// channel's machine takes as its own events.
const std::set<uint32_t> kNotChannelCommands = {
    CISP_CMD_START,
    CISP_CMD_STOP,
    CISP_CMD_RESET,
    CISP_CMD_CONFIG_GET,
    CISP_CMD_PRINT_ENABLE,
    CISP_CMD_BUILDINFO,
    CISP_CMD_TIMEPROFILE_START,
    CISP_CMD_TIMEPROFILE_STOP,
    CISP_CMD_TIMEPROFILE_SHOW,
    CISP_CMD_DMAINFO_SHOW,
    CISP_CMD_CLOCK_SET,
    CISP_CMD_MIRSK2_CLOCK_SET,
    CISP_CMD_FRAME_COALESCE_FREQ_SET,
    CISP_CMD_FW_RUN_MODE,
    CISP_CMD_GET_BES_PARA,
    CISP_CMD_POWER_DOWN,
    CISP_CMD_SET_ISP_PMU_BASE,
    CISP_CMD_SET_ISP_RPC_CHECK_CMD,
    CISP_CMD_RPC_ENABLE,
    CISP_CMD_FLICKER_FREQ_SET,
    CISP_CMD_PREVIEW_FRAME_RATE_SET,
    CISP_CMD_PLATFORM_INFO,
    CISP_CMD_CONFIG_GET_EXT,
    CISP_CMD_POWER_DEVICE_ON,
    CISP_CMD_POWER_DEVICE_OFF,
    CISP_CMD_ENRIK_CTRL_SET,
    CISP_CMD_TRACE_ENABLE,
    CISP_CMD_STATS_MASTER_SET,
    CISP_CMD_IR_RGB_STEREO_DEPTH_ENABLE,
    CISP_CMD_ISP_CLOCK_SET,
    CISP_CMD_SUSPEND,
    CISP_CMD_IPC_ENDPOINT_SET,
    CISP_CMD_IPC_ENDPOINT_UNSET,
    CISP_CMD_SPMI_READ,
    CISP_CMD_SPMI_WRITE,
    CISP_CMD_SET_ISP_SPMI_BASE,
    CISP_CMD_SET_DSID_CLR_REG_BASE,
    CISP_CMD_MULTICAM_SESSION_CREATE,
    CISP_CMD_MULTICAM_SESSION_DESTROY,
    CISP_CMD_MULTICAM_ZOOM,
    CISP_CMD_MULTICAM_SESSION_STATUS,
    CISP_CMD_CH_MC_ACCELERATE_SET,
    CISP_CMD_CH_MC_LUMO_ISP_INFO_SET,
    CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET,
    CISP_CMD_CH_MC_DATARATE_SET,
    CISP_CMD_CH_MC_DATARATE_GET,
    // The channel machines' own events.
    CISP_CMD_CH_START,
    CISP_CMD_CH_STOP,
    0x0102,
    0x0103,
};

TEST_F(BaseDispatch, EveryChannelCommandIsAnsweredOnceAndAnUnknownOneAsUnknown) {
  Start();
  const auto& table = CBaseLayerController::BaseCommands();
  uint32_t sent = 0;
  uint32_t unknown = 0;
  vrm::CNativeRig::LogTake();
  for (const sCIspCmdName& entry : kCIspCmdNames) {
    const uint32_t id = entry.id;
    if (kNotChannelCommands.count(id) != 0) {
      continue;
    }
    SCOPED_TRACE(entry.name);
    sMessage message(id, 1);  // a set-up channel with a capture filter and nothing else
    if (id == CISP_CMD_REG_FILE_LOAD) {
      message.Put<uint32_t>(0x08, 1);  // the channel word is the base here
    }
    ASSERT_EQ(Send(message), 1);
    ++sent;
    const std::string log = vrm::CNativeRig::LogTake();
    const uint16_t status = Status();
    const bool gated =
        id == CISP_CMD_CH_FOCUS_POSITION_SET || id == CISP_CMD_CH_AE_INTEGRATION_TIME_SET;
    if (gated) {
      EXPECT_EQ(status, kCIspCmdStatusNotAccepted);  // only while streaming
    } else if (InCommandSet(kWhiteBalanceSet, id) || InCommandSet(kFocusSet, id)) {
      EXPECT_EQ(status, kCIspCmdStatusDone);
      EXPECT_TRUE(Contains(log, "is not valid for channel 1")) << log;
    } else if (table.Find(id) == nullptr) {
      ++unknown;
      EXPECT_EQ(status, kCIspCmdStatusFailed);
      EXPECT_TRUE(Contains(log, "UNKNOWN COMMAND")) << log;
    } else {
      EXPECT_FALSE(Contains(log, "UNKNOWN COMMAND")) << log;
      if (table.Find(id)->handler == &CBaseLayerController::CommandIgnored) {
        EXPECT_EQ(status, kCIspCmdStatusFailed);
      }
    }
  }
  // Every channel id that is neither the machines' nor a white-balance or focus one.
  EXPECT_EQ(sent, 861u - kNotChannelCommands.size());
  EXPECT_GT(unknown, 65u) << "the upper layers' ids reach the base while those layers are absent";
}

TEST_F(BaseDispatch, TheBaseRowsRunThroughTheControllerAndTheChannelsMachines) {
  CProbeExposure ae{"ProbeAE"};
  CProbeWhiteBalance awb{"ProbeAWB"};
  CProbeFocus af{"ProbeAF"};
  const sProbes probes{capture.get(), &ae, &awb, &af};
  Start();
  CaseRecords(isp->product->ChannelInfoGet(2), isp->product->ChannelInfoGet(3), probes);
  flow.focus = &af;  // the generation's focus commands go to the flow's focus filter
  for (const sCase& row : BaseCases()) {
    SCOPED_TRACE(std::string(row.name) + " " + GetString_eCIspCmdID(row.id));
    probes.Arm(row);
    sMessage message(row.id, row.channel);
    PutFields(message.bytes, row.payload);
    ASSERT_EQ(Send(message), 1);
    EXPECT_EQ(Status(), HostStatus(row));
    ExpectAtProbeAndInReply(row, probes, shared);
  }
  probes.Disarm();
  flow.focus = nullptr;
  sDSCChannelInfo* info = isp->product->ChannelInfoGet(2);
  info->aeFilter = nullptr;
  info->awbFilter = nullptr;
  info->afFilter = nullptr;
}

TEST_F(BaseDispatch, ACommandThatPassesBothItsLengthAndItsRoomIsRefusedUntouched) {
  Start();
  capture->calls.clear();
  sMessage message(CISP_CMD_CH_ISO_PARAMS_SET, 1);  // reads to +0x18
  message.Put<uint32_t>(0x0C, 2);
  std::memcpy(shared, message.bytes, kRoom);
  ASSERT_TRUE(io.Send(shared, 0x14, 0x14));
  ASSERT_TRUE(io.Receive().has_value());
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);
  EXPECT_TRUE(capture->calls.empty());
  EXPECT_EQ(isp->product->ChannelInfoGet(1)->isoTable[2].words[0], 0u);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseDispatch, AGroupCommandRunsOnEachChannelOfTheGroupAndIsAnsweredOnce) {
  Start();
  const sSyncedPair pair(*isp->product);
  capture->calls.clear();
  sMessage message(CISP_CMD_CH_SENSOR_BLC_UPDATE_SUSPEND, 1u << 31);
  const int answers = Send(message);
  ASSERT_EQ(answers, 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
  std::vector<uint64_t> channels;
  for (const sCaptureCall& call : capture->calls) {
    EXPECT_EQ(call.type, static_cast<uint64_t>(ic_cmd::SensorBLCUpdateSuspend::code));
    channels.push_back(call.channel);
  }
  EXPECT_EQ(channels, (std::vector<uint64_t>{0, 1}));
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseDispatch, RandomChannelCommandsAreEachAnsweredOnceAndTheNextGoodOneStillWorks) {
  Start();
  CaseRecords(isp->product->ChannelInfoGet(2), isp->product->ChannelInfoGet(3),
              {capture.get(), nullptr, nullptr, nullptr});
  std::mt19937 random(0x5EED);
  // The commands that carry the host's own addresses are left out: the host's memory is its own
  // to name.
  const std::set<uint32_t> hostAddresses = {
      CISP_CMD_CH_SET_FILE_LOAD, CISP_CMD_CH_BUFFER_POOL_CONFIG_SET, CISP_CMD_CH_RAW_FRAME_PROCESS,
      CISP_CMD_CH_REPLAY, CISP_CMD_CH_FACE_DETECTION_OFFLINE};
  std::vector<uint32_t> ids;
  for (const sCIspCmdName& entry : kCIspCmdNames) {
    if (kNotChannelCommands.count(entry.id) == 0 && hostAddresses.count(entry.id) == 0) {
      ids.push_back(entry.id);
    }
  }
  for (int round = 0; round < 3000; ++round) {
    sMessage message(ids[random() % ids.size()], 0);
    for (uint32_t i = 8; i < 0x200; ++i) {
      message.bytes[i] = static_cast<uint8_t>(random());
    }
    // Mostly a channel of the six, sometimes anything at all.
    uint32_t word = random() % 4 == 0 ? static_cast<uint32_t>(random()) : random() % 6;
    if (random() % 8 == 0) {
      word |= 1u << 31 | (random() & 0x7FFF) << 16;
    }
    message.Put<uint32_t>(0x08, word);
    // The host's memory holds the larger of the two; the rest of it is the test's.
    const uint32_t length = 12 + random() % 0x200;
    const uint32_t room = random() % 2 == 0 ? length : 12 + random() % 0x200;
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " id 0x" << std::hex << message.Get<uint16_t>(4)
                 << " word 0x" << word << " length 0x" << length);
    ASSERT_EQ(Send(message, length, room), 1);
  }
  sMessage good(CISP_CMD_CH_ISO_PARAMS_GET, 2);
  ASSERT_EQ(Send(good), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseDispatch, CameraControlRowsReachTheHostWithTheirOwnStatus) {
  Start();
  ASSERT_EQ(isp->product->ChannelInfoGet(0)->configNum, kNoConfiguration);
  struct {
    uint32_t id;
    uint32_t length;
    uint16_t status;
  } const cases[] = {
      // No configuration selected yet: not taken now, and the reply is left alone.
      {CISP_CMD_CH_AE_FRAME_RATE_MAX_GET, kRoom, kCIspCmdStatusNotAccepted},
      {CISP_CMD_CH_AE_FRAME_RATE_MIN_SET, kRoom, kCIspCmdStatusNotAccepted},
      // The channel has no exposure filter.
      {CISP_CMD_CH_AE_CLIP_GET, kRoom, kCIspCmdStatusFailed},
      // A table that would run past both the message and the room.
      {CISP_CMD_CH_AE_INTEGRATION_TABLE_SET, 0x40, kCIspCmdStatusFailed},
      // Nor white balance: the validity check answers success without acting.
      {CISP_CMD_CH_AWB_CCT_GET, kRoom, kCIspCmdStatusDone},
      // Kept on the channel record alone.
      {CISP_CMD_CH_COLOR_CAL_IDEAL_SET, kRoom, kCIspCmdStatusDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    sMessage message(c.id, 0);
    message.Put<uint32_t>(0x0C, 0x1E00);
    EXPECT_EQ(Send(message, c.length, c.length), 1);
    EXPECT_EQ(Status(), c.status);
    if (c.status != kCIspCmdStatusDone) {
      uint32_t payload = 0;
      std::memcpy(&payload, shared + 0x0C, sizeof payload);
      EXPECT_EQ(payload, 0x1E00u);
    }
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// A ring of eight group commands that no channel of the group takes, each answered with status 1,
// and a ninth still taken: an empty target list is answered, not left in the ring.
TEST_F(BaseDispatch, AFullRingOfCommandsWithNoTargetIsAnsweredWholeAndANinthTaken) {
  Start();
  const sSyncedPair pair(*isp->product);
  for (uint32_t c = 0; c < 6; ++c) {
    isp->product->ChannelInfoGet(c)->awbFilter = nullptr;
  }
  constexpr uint32_t kRing = 8;
  constexpr uint32_t kBytes = 64;
  auto* messages = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc((kRing + 1) * kBytes, base::FourCc("RING")));
  std::memset(messages, 0, (kRing + 1) * kBytes);
  for (uint32_t k = 0; k <= kRing; ++k) {
    sMessage message(CISP_CMD_CH_AWB_UPDATE_SUSPEND, 0x80000001);  // no channel has white balance
    std::memcpy(messages + k * kBytes, message.bytes, kBytes);
  }
  std::set<void*> answered;
  for (uint32_t k = 0; k < kRing; ++k) {
    ASSERT_TRUE(io.Send(messages + k * kBytes, kBytes, kBytes)) << k;
  }
  for (uint32_t k = 0; k < kRing; ++k) {
    const auto slot = io.Receive();
    ASSERT_TRUE(slot.has_value()) << k;
    answered.insert(slot->address);
    EXPECT_EQ(static_cast<const sCIspCmdHeader*>(slot->address)->status, kCIspCmdStatusFailed);
  }
  EXPECT_EQ(answered.size(), kRing);
  EXPECT_TRUE(Contains(vrm::CNativeRig::LogTake(), "MultiChannelCommandCheck chTot=0!"));
  const auto ninth = io.Call(messages + kRing * kBytes, kBytes, kBytes);
  EXPECT_FALSE(io.Receive().has_value()) << "a message was answered twice";
  ASSERT_TRUE(ninth.has_value());
  EXPECT_EQ(ninth->address, messages + kRing * kBytes);
  EXPECT_EQ(reinterpret_cast<const sCIspCmdHeader*>(messages + kRing * kBytes)->status,
            kCIspCmdStatusFailed);
  vrm::CSharedMemory::instance->Free(messages);
}

/// A power-control service that only records what it is asked.
class CRecordingPowerControl : public CPowerControlService {
 public:
  CRecordingPowerControl() : CPowerControlService("ProcPower", nullptr) {}

  int PowerControl(_ePowerDomainId domain, bool on) override {
    switches.push_back({domain, on});
    return 1;
  }
  int GetPowerStatus(_ePowerDomainId /*domain*/) override { return 0; }
  int Resume() override { return 0; }

  std::vector<std::pair<_ePowerDomainId, bool>> switches;
};

// The host's PMU address reaches the power-control service, which takes it and switches the face
// domain off; the command answers 0. An address that is not the board's power unit answers 1 and
// is not taken.
TEST_F(BaseDispatch, ThePmuBaseReachesThePowerControlService) {
  CRecordingPowerControl power;  // the service that the channel controller's registry made aside
  sMessage elsewhere(CISP_CMD_SET_ISP_PMU_BASE, 0);
  elsewhere.Put<uint64_t>(8, 0x2'3B70'0000);
  ASSERT_EQ(Send(elsewhere), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);
  EXPECT_FALSE(power.IsPMUValid());
  sMessage message(CISP_CMD_SET_ISP_PMU_BASE, 0);
  message.Put<uint64_t>(8, board::kIspPowerManager);
  ASSERT_EQ(Send(message), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
  EXPECT_TRUE(power.IsPMUValid());
  EXPECT_EQ(power.switches,
            (std::vector<std::pair<_ePowerDomainId, bool>>{{POWER_DOMAIN_FACE, false}}));
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

TEST_F(BaseDispatch, PoolReportsAndPropertiesRunThroughTheController) {
  Start();
  // The report stops at the host's room, and names each pool by its channel and kind.
  sMessage report(CISP_CMD_CH_BUFFER_POOL_CONFIG_GET, 1);
  report.Put<uint32_t>(offsetof(sCIspCmdChBufferPoolInfoGet, count), 5);
  ASSERT_EQ(Send(report), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
  const auto* pools = reinterpret_cast<const sCIspCmdChBufferPoolInfoGet*>(shared);
  EXPECT_EQ(pools->count, 5u);
  const uint16_t kinds[] = {0, 1, 2, 3, 5};
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(pools->entries[k].poolId, 32 + kinds[k]) << k;
    EXPECT_EQ(pools->entries[k].hostType, kinds[k]) << k;
    EXPECT_EQ(pools->entries[k].alignment, 64) << k;
    EXPECT_EQ(pools->entries[k].constant, 0x100000u) << k;
  }
  EXPECT_EQ(pools->entries[5].poolId, 0) << "nothing past the room";

  // A layout for a kind outside the table is refused.
  sMessage layout(CISP_CMD_CH_BUFFER_POOL_CONFIG_SET, 1);
  layout.Put<uint16_t>(offsetof(sCIspCmdChBufferPoolInfoSet, kind), 30);
  ASSERT_EQ(Send(layout), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);

  sMessage write(CISP_CMD_CH_PROPERTY_WRITE, 2);
  write.Put<uint32_t>(0x0C, 0x1100);
  write.Put<uint32_t>(0x10, 0x21);
  ASSERT_EQ(Send(write), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
  EXPECT_EQ(isp->product->ChannelInfoGet(2)->sbsOverride, 0x21);

  sMessage overlay(CISP_CMD_CH_PROPERTY_WRITE, 2);
  overlay.Put<uint32_t>(0x0C, 0x6903);
  overlay.Put<uint32_t>(0x10, 0x5);
  ASSERT_EQ(Send(overlay), 1);
  sMessage read(CISP_CMD_CH_PROPERTY_READ, 2);
  read.Put<uint32_t>(0x0C, 0x6903);
  ASSERT_EQ(Send(read), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusDone);
  EXPECT_EQ(Bytes(shared + 0x10, 4), 0x5u);

  sMessage absent(CISP_CMD_CH_PROPERTY_WRITE, 2);
  absent.Put<uint32_t>(0x0C, 0x100);  // the exposure filter's, which the channel lacks
  ASSERT_EQ(Send(absent), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);
}

// The controller's stop pairs with its start whatever the streams found: a start whose streams
// have no sensor still runs the set-up, and its stop the tear-down; a start that fails is taken
// back at once, as no stop could reach it from ready, and the next start sets up again.
TEST_F(BaseDispatch, EachStartsSetUpHasOneTearDown) {
  const auto send = [this](eCIspCmdID id, uint32_t streams) {
    sCIspCmdStart message{};
    message.header.id = id;
    message.word = streams << 4 | 1;
    std::memcpy(shared, &message, sizeof message);
    EXPECT_TRUE(io.Call(shared, sizeof message, sizeof message).has_value());
    vrm::os::TaskDelay(10);
    return Status();
  };
  const auto calls = [this](const char* call) {
    return std::count(flow.calls.begin(), flow.calls.end(), std::string(call));
  };
  struct sRow {
    const char* name;
    bool sensors;
    int startResult;
  };
  for (const sRow& row :
       {sRow{"no sensor", false, 0}, sRow{"sensors", true, 0}, sRow{"a failing start", true, -1}}) {
    SCOPED_TRACE(row.name);
    flow.calls.clear();
    isp->product->sensorsPresent = row.sensors;
    isp->product->startResult = row.startResult;
    if (row.startResult != 0) {
      EXPECT_EQ(send(CISP_CMD_START, 0b11), kCIspCmdStatusFailed);
      EXPECT_EQ(calls("Setup"), 1);
      EXPECT_EQ(calls("TearDown"), 1);
      isp->product->startResult = 0;
    }
    EXPECT_EQ(send(CISP_CMD_START, 0b11), kCIspCmdStatusDone);
    EXPECT_EQ(send(CISP_CMD_START, 0b11), kCIspCmdStatusDone);
    const long setUps = calls("Setup");
    EXPECT_EQ(setUps, row.startResult != 0 ? 2 : 1) << "a second start sets up nothing";
    if (row.sensors) {
      EXPECT_EQ(send(CISP_CMD_STOP, 0b01), kCIspCmdStatusDone);
      EXPECT_EQ(calls("TearDown"), setUps - 1) << "stream 1 is still started";
    }
    EXPECT_EQ(send(CISP_CMD_STOP, 0b11), kCIspCmdStatusDone);
    EXPECT_EQ(calls("TearDown"), setUps);
    EXPECT_EQ(send(CISP_CMD_STOP, 0b11), kCIspCmdStatusDone);
    EXPECT_EQ(calls("TearDown"), setUps) << "nothing is left to tear down";
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// Every row that needs the capture filter reaches it through the controller, the channel's
// machine and the proxy: the filter is asked for the command's own channel, and the host gets one
// answer. The rows listed do not ask it here, each for its reason.
TEST_F(BaseDispatch, EveryCaptureRowReachesTheCaptureFilterOnItsChannel) {
  const std::set<uint32_t> kBeforeTheFilter = {
      // No configuration is selected on the channel: status 2.
      CISP_CMD_CH_CAMERA_CONFIG_CURRENT_GET, CISP_CMD_CH_AE_FRAME_RATE_MAX_SET,
      CISP_CMD_CH_AE_FRAME_RATE_MIN_SET, CISP_CMD_CH_SENSOR_FRAME_RATE_SET,
      // The exposure filter is not attached, or the channel has none.
      CISP_CMD_CH_COMMAND_CAPTURE_PREPARE, CISP_CMD_CH_AE_GAIN_CAP_SET,
      CISP_CMD_CH_AE_INTEGRATION_TIME_MAX_SET, CISP_CMD_CH_AE_STROBE_PARAM_SET,
      CISP_CMD_CH_AE_INTEGRATION_GAIN_SET,
      // Only while streaming.
      CISP_CMD_CH_AE_INTEGRATION_TIME_SET,
      // Focus ids on a channel without focus: the validity check answers.
      CISP_CMD_CH_AF_FOCUS_POS_GET, CISP_CMD_CH_AF_SOFTLANDING_SET, CISP_CMD_CH_AF_SOFTLANDING_GET,
      CISP_CMD_CH_AF_HIGH_FRAMERATE_ENABLE,
      // No stabilisation actuator on the channel.
      CISP_CMD_CH_OIS_STATUS_GET, CISP_CMD_CH_OIS_ABWC_PARAM_SET, CISP_CMD_CH_OIS_ABWC_PARAM_GET,
      // A replay from memory without its buffers; a group command without its group bit.
      CISP_CMD_CH_REPLAY, CISP_CMD_CH_MULTICAM_MASTER_SLAVE_PARAMS_SET};
  // The status LED's commands name no channel.
  const std::set<uint32_t> kNoChannel = {CISP_CMD_CH_STATUS_LED_MBRIGHTNESS_SET,
                                         CISP_CMD_CH_STATUS_LED_MBRIGHTNESS_GET,
                                         CISP_CMD_CH_STATUS_LED_DEBUG_SET};
  Start();
  uint32_t reached = 0;
  for (const auto& row : CBaseLayerController::BaseCommands().Rows()) {
    if (row.target != eCommandTarget::kCapture) {
      continue;
    }
    SCOPED_TRACE(GetString_eCIspCmdID(row.id));
    capture->calls.clear();
    sMessage message(row.id, 1);
    ASSERT_EQ(Send(message), 1);
    // So do the rows whose operation this image does not have.
    EXPECT_EQ(capture->calls.empty(), kBeforeTheFilter.count(row.id) != 0 ||
                                          row.handler == &CBaseLayerController::CommandUnavailable);
    if (!capture->calls.empty()) {
      ++reached;
    }
    for (const sCaptureCall& call : capture->calls) {
      if (kNoChannel.count(row.id) == 0) {
        EXPECT_EQ(call.channel, 1u);
      }
    }
  }
  EXPECT_GT(reached, 100u);
}

// The same for the rows that need the exposure, white-balance or focus filter: each reaches its
// probe through the controller for the command's channel.
TEST_F(BaseDispatch, EveryCameraControlRowReachesItsFilterOnItsChannel) {
  CProbeExposure ae{"ProbeAE"};
  CProbeWhiteBalance awb{"ProbeAWB"};
  CProbeFocus af{"ProbeAF"};
  Start();
  sDSCChannelInfo* info = isp->product->ChannelInfoGet(1);
  info->aeFilter = &ae;
  info->awbFilter = &awb;
  info->afFilter = &af;
  info->bAeAttached = 1;
  info->bHasFocus = 1;
  const std::set<uint32_t> kBeforeTheFilter = {
      // The filter's channel start and stop, which are not commands of its task.
      CISP_CMD_CH_AE_START, CISP_CMD_CH_AE_STOP,
      // A bracketing of no entries is not taken now.
      CISP_CMD_CH_AWB_BRACKETING_PARAMS_SET,
      // Focus tracking is the phase-detection filter's first, and this controller has none.
      CISP_CMD_ORVAK_CH_AF_FOCUS_TRACKING_ENABLE,
      // The white balance's flag that the controller writes and reads in the filter directly.
      CISP_CMD_ORVAK_CH_AWB_SUSPEND_UPON_AE_STABLE_SET,
      CISP_CMD_ORVAK_CH_AWB_SUSPEND_UPON_AE_STABLE_GET};
  uint32_t reached = 0;
  for (const auto& row : CBaseLayerController::BaseCommands().Rows()) {
    std::vector<sFilterCall>* calls = row.target == eCommandTarget::kExposure       ? &ae.calls
                                      : row.target == eCommandTarget::kWhiteBalance ? &awb.calls
                                      : row.target == eCommandTarget::kFocus        ? &af.calls
                                                                                    : nullptr;
    if (calls == nullptr) {
      continue;
    }
    SCOPED_TRACE(GetString_eCIspCmdID(row.id));
    calls->clear();
    sMessage message(row.id, 1);
    ASSERT_EQ(Send(message), 1);
    EXPECT_EQ(calls->empty(), kBeforeTheFilter.count(row.id) != 0 ||
                                  row.handler == &CBaseLayerController::CommandUnavailable);
    reached += calls->empty() ? 0 : 1;
    for (const sFilterCall& call : *calls) {
      EXPECT_EQ(call.channel & 0xFFFF, 1u);
    }
  }
  EXPECT_GT(reached, 70u);
  info->aeFilter = nullptr;
  info->awbFilter = nullptr;
  info->afFilter = nullptr;
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// A zoom of seven entries is refused even when the host's message would hold them: the seventh
// would have no place among the six that one command carries.
TEST_F(BaseDispatch, AZoomOfMoreEntriesThanACommandCarriesIsRefused) {
  Start();
  sMessage zoom(CISP_CMD_MULTICAM_ZOOM, 0);
  zoom.Put<uint16_t>(offsetof(sCIspCmdMultiCamZoom, entries),
                     sCIspCmdMultiCamZoom::kMaxEntries + 1);
  for (uint32_t k = 0; k <= sCIspCmdMultiCamZoom::kMaxEntries; ++k) {
    const uint32_t at = offsetof(sCIspCmdMultiCamZoom, entry) + k * sizeof(sCIspMultiCamZoomEntry);
    zoom.Put<sCIspMultiCamZoomEntry>(
        at, {.stream = 0, .backEndZoom = 1024, .auxiliaryZoom = 1024, .yccZoom = 1024});
  }
  ASSERT_EQ(Send(zoom), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);
}

// A session of four groups is refused even when the host's message would hold them: one session
// carries three.
TEST_F(BaseDispatch, ASessionOfMoreGroupsThanACommandCarriesIsRefused) {
  Start();
  using Session = sCIspCmdMultiCamSessionCreate;
  sMessage session(CISP_CMD_MULTICAM_SESSION_CREATE, 0);
  session.Put<uint16_t>(offsetof(Session, streams), 1);
  session.Put<uint16_t>(offsetof(Session, streamMask), 1);
  session.Put<uint16_t>(offsetof(Session, groups), Session::kMaxGroups + 1);
  for (uint32_t g = 0; g <= Session::kMaxGroups; ++g) {
    session.Put<sCIspMultiCamGroup>(offsetof(Session, group) + g * sizeof(sCIspMultiCamGroup),
                                    {.streams = 1, .streamMask = 1, .syncType = 0});
  }
  ASSERT_EQ(Send(session), 1);
  EXPECT_EQ(Status(), kCIspCmdStatusFailed);
}

/// A tone-mapping filter that notes the properties written to it and never starts.
class CNotingLTM : public CLTM {
 public:
  CNotingLTM() : CLTM("NotingLTM", nullptr, kPriority + 3, 1, 1, 1) {}
  std::vector<uint32_t> written;
  int PropertyWrite(uint32_t id, uint32_t /*value*/, int /*timeout*/) override {
    written.push_back(id);
    return 0;
  }
};

// A stopped tone-mapping filter takes no command until it starts, and a write to it would wait for
// good: the exposure mode goes to the exposure filter alone and is answered.
TEST_F(BaseDispatch, TheExposureModeLeavesAStoppedToneMappingFilterAlone) {
  CProbeExposure ae{"ProbeAE"};
  CNotingLTM ltm;
  Start();
  sDSCChannelInfo* info = isp->product->ChannelInfoGet(1);
  info->aeFilter = &ae;
  info->bAeAttached = 1;
  info->ltmFilter = &ltm;
  ASSERT_TRUE(ltm.IsStopped());
  sMessage mode(CISP_CMD_CH_AE_MODE_SET, 1);
  mode.Put<uint16_t>(0x0C, 1);
  ASSERT_EQ(Send(mode), 1);
  EXPECT_TRUE(ltm.written.empty());
  EXPECT_FALSE(ae.calls.empty());
  info->ltmFilter = nullptr;
  info->aeFilter = nullptr;
}

}  // namespace
}  // namespace irisk::testing
