// The product controller in the whole image, read through "DEBUG" and the ISP's registers: the
// engine's register sets that each kind of board gets, the sanity checker of boot argument 16, the
// dual-stream state machine that starts, parks and stops two streams once the host's property 2
// turns the event-DMA path off, and the sensor interfaces' queue chains with and without a
// multi-camera session.

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;

/// The number after `label` in a report, or -1.
int64_t NumberAfter(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? -1 : std::stoll(report.substr(at + label.size()));
}

class IriskProductController : public IriskImage {
 protected:
  int64_t RegisterSets() { return NumberAfter(host_.debug.Info("MSC"), "registerSets = "); }
  /// The buffers of one of the engine's static pools.
  int64_t PoolBuffers(const std::string& pool) {
    return NumberAfter(host_.debug.Info(pool), "total/max buffers = ");
  }
};

// The register images by board: the controller's count sizes every table pool of the engine, and
// its register pool holds three more (the defaults and the two that a suspend saves into).
TEST_F(IriskProductController, EachBoardSizesTheEnginesPoolsByItsRegisterSets) {
  const std::map<uint32_t, int64_t> boards = {{6, 32}, {16, 31}, {172, 34}, {175, 32}, {94, 50}};
  bool first = true;
  for (const auto& [board, sets] : boards) {
    SCOPED_TRACE(board);
    if (first) {
      host_.Boot({.platform_id = board});
      first = false;
    } else {
      host_.Restart({.platform_id = board});
    }
    ASSERT_TRUE(HasLogged("CTRL READY"));
    EXPECT_EQ(RegisterSets(), sets);
    EXPECT_EQ(PoolBuffers("IspWexaTablePool_000"), sets);
    EXPECT_EQ(PoolBuffers("IspWexaRegPool"), sets + 3);
    EXPECT_THAT(host_.debug.Info("MSC"), HasSubstr("sanityCheck = OFF"));
  }
}

TEST_F(IriskProductController, BootArgumentSixteenBitFiveTurnsTheEngineSanityCheckerOn) {
  std::vector<uint32_t> arguments(17, 0);
  arguments[16] = 1u << 5;
  host_.Boot({.platform_id = 16, .arguments = arguments});
  EXPECT_THAT(host_.debug.Info("MSC"), HasSubstr("sanityCheck = ON"));
  EXPECT_EQ(RegisterSets(), 31);
}

/// Two rear cameras with the placeholder sensor, set up and given their previews.
class IriskDualStreamMachine : public IriskProductController {
 protected:
  static constexpr uint32_t kPlaceholderSensor = 0xBEEF;
  static constexpr Time kFrameTime = 500 * kMillisecond;
  static constexpr Time kStopTimeout = 20 * kSecond;
  static constexpr uint32_t kWidth = 640, kHeight = 480;

  IriskDualStreamMachine() {
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  void SetUp() override {
    for (uint32_t channel : {0u, 1u}) {
      ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, kPlaceholderSensor),
                kDone);
    }
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 0x3), kDone);
    for (uint32_t channel : {0u, 1u}) {
      ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel), kDone);
      uint32_t meta = 0;
      for (const auto& pool : streams_->Pools(channel)) {
        if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
          meta = pool.size;
        }
      }
      ASSERT_TRUE(PreviewStreamPrepare(*streams_, channel, meta, kWidth, kHeight, 3));
    }
  }

  int64_t MachineState() { return NumberAfter(host_.debug.Info("MSC"), "fsmDSC state = "); }
  uint16_t Standby(uint32_t channel, uint32_t flag) {
    return ChannelCommand(irisk::CISP_CMD_CH_STANDBY, channel, flag, kStopTimeout);
  }
  /// The channels whose frames come back within a few frame times, each frame lent again.
  std::map<uint32_t, int> Frames(int wanted) {
    std::map<uint32_t, int> frames;
    streams_->frames().clear();
    const Time end = chip_.Now() + wanted * 3 * kFrameTime;
    while (chip_.Now() < end && streams_->AwaitFrames(1, end - chip_.Now())) {
      const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
      if (!frame.buffers.empty()) {
        ++frames[frame.buffers[0].pool / 32];
      }
      if (frames[0] >= wanted && frames[1] >= wanted) {
        break;
      }
    }
    return frames;
  }

  std::optional<IriskStreams> streams_;
};

// Property 2 with bits 16-19 clear leaves the event-DMA path: the starts and stops then go
// through the machine over the two slots (channel 0 in slot 0, channel 1 in slot 1). This image's
// channels start with flow type 1, so each start is a start on the DMA path. Channel 1 alone, then
// both, channel 0 parked while 1 streams on; a DMA start is not one that the parked states take,
// so channel 0 resumes by a stop and a start; then each stops in turn.
TEST_F(IriskDualStreamMachine, PropertyTwoSendsStartsStopsAndStandbyThroughTheMachine) {
  EXPECT_EQ(MachineState(), 0);
  ASSERT_EQ(ChannelPropertyWrite(0, 2, 0), kDone);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 1), kDone);
  EXPECT_EQ(MachineState(), 4);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_EQ(MachineState(), 10);
  std::map<uint32_t, int> frames = Frames(2);
  EXPECT_GE(frames[0], 2);
  EXPECT_GE(frames[1], 2);

  ASSERT_EQ(Standby(0, 1), kDone);
  EXPECT_EQ(MachineState(), 7);
  EXPECT_GE(Frames(2)[1], 2) << "channel 1 streams on";
  EXPECT_EQ(Standby(0, 0), irisk::kCIspCmdStatusFailed);
  EXPECT_EQ(MachineState(), 7);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, 0, 0, kStopTimeout), kDone);
  EXPECT_EQ(MachineState(), 2);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_EQ(MachineState(), 10);
  frames = Frames(2);
  EXPECT_GE(frames[0], 2) << "channel 0 streams again";
  EXPECT_GE(frames[1], 2);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, 1, 0, kStopTimeout), kDone);
  EXPECT_EQ(MachineState(), 1);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, 0, 0, kStopTimeout), kDone);
  EXPECT_EQ(MachineState(), 0);
  for (uint32_t channel : {0u, 1u}) {
    EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel), kDone);
  }
  channels_.RunUntilQuiet();
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 0x3), kDone);
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// On the default event-DMA path the machine is not used: it stays idle while both stream.
TEST_F(IriskDualStreamMachine, OnTheEventDmaPathTheMachineStaysIdle) {
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 1), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_EQ(MachineState(), 0);
  const std::map<uint32_t, int> frames = Frames(1);
  EXPECT_EQ(frames.count(0), 1u);
  EXPECT_EQ(frames.count(1), 1u);
  for (uint32_t channel : {1u, 0u}) {
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, channel, 0, kStopTimeout), kDone);
  }
  EXPECT_EQ(MachineState(), 0);
}

/// The sensor interfaces' queue chains, as the ISP's register banks hold them, on the default
/// board: channel 0 with its IMX248, channels 1 and 2 with the placeholder sensor.
class IriskQueueChains : public IriskProductController {
 protected:
  static constexpr uint32_t kPlaceholderSensor = 0xBEEF;
  IriskQueueChains() {
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  /// One interface's chain in one bank: its two words.
  uint64_t Chain(uint32_t sif, uint32_t bank) {
    const RegisterBank& registers = host_.board.isp.banks[bank];
    const uint32_t at = sif * 0x88 + 0xC00C;
    return registers.Peek(at) | uint64_t{registers.Peek(at + 4)} << 32;
  }
  /// Every interface's chain; both banks must hold the same.
  std::vector<uint64_t> Chains() {
    std::vector<uint64_t> chains;
    for (uint32_t sif = 0; sif < 5; ++sif) {
      EXPECT_EQ(Chain(sif, 0), Chain(sif, 1)) << sif;
      chains.push_back(Chain(sif, 0));
    }
    return chains;
  }
  std::optional<IriskStreams> streams_;
};

// Outside a session a starting camera chains its own interface from bit 0 and its partner's
// behind it: on this board each takes the default queue mode's two queues (0x3, an advance of 2).
// A session then chains its cameras by their data rates, in slot order: the IMX248's one MIPI
// lane at 180 MHz, 360,000,000 bits a second, rounds to no queue (0.18) and so takes one; the
// placeholders have no link rate, and their chains are left as they were. The session's end
// clears every chain.
TEST_F(IriskQueueChains, TheFixedRuleChainsThePairAndASessionChainsByDataRate) {
  EXPECT_EQ(Chains(), std::vector<uint64_t>(5, 0));
  for (uint32_t channel : {1u, 2u}) {
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, kPlaceholderSensor),
              kDone);
  }
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 0x7), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
  uint32_t meta = 0;
  for (const auto& pool : streams_->Pools(0)) {
    if (pool.poolId == IriskStreams::PoolId(0, IriskStreams::kMetaDataKind)) {
      meta = pool.size;
    }
  }
  ASSERT_TRUE(PreviewStreamPrepare(*streams_, 0, meta, 640, 480, 3));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_EQ(Chains(), (std::vector<uint64_t>{0x3, 0x3 << 2, 0, 0, 0}));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, 0, 0, 20 * kSecond), kDone);

  const double rate = 2 * 180e6 * 1;
  EXPECT_EQ(std::llround(rate * 0.8 * 0.125 / 1e6 * 80 / 16384), 0);
  irisk::sCIspCmdMultiCamSessionCreate session{};
  session.streams = 3;
  session.streamMask = 0x7;
  session.ownStatistics[1] = 1;
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_MULTICAM_SESSION_CREATE, session).header.status,
            kDone);
  EXPECT_EQ(Chains(), (std::vector<uint64_t>{0x1, 0x3 << 2, 0, 0, 0}));

  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_MULTICAM_SESSION_DESTROY).status, kDone);
  EXPECT_EQ(Chains(), std::vector<uint64_t>(5, 0));
}

}  // namespace
}  // namespace sim
