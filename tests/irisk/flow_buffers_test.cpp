// The host's blocks that the image flow asks for as the host sets the streams up and runs them:
// the flow-wide families of set-up, by tag and size, asked for once; the shared pyramid and each
// channel's statistics at its start, given back as the channels stop, the shared ones with the
// last; and a host that refuses one of the stream's families.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

class IriskFlowBuffers : public IriskImage {
 protected:
  IriskFlowBuffers() { host_.Boot(); }

  /// The blocks held, by tag, with their sizes in bytes.
  std::multimap<std::string, uint32_t> Blocks() const {
    std::multimap<std::string, uint32_t> held;
    for (const auto& [address, block] : channels_.blocks().blocks()) {
      held.emplace(SharedTagText(block.tag), block.size);
    }
    return held;
  }
  uint16_t Command(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart message{};
    message.word = streams << 4 | 1;  // mode 1: the streams named
    return host_.commands.Send(id, message).header.status;
  }
};

// Each family is one static block of whole 16 KiB pages: 199,806, 115,326, 64,126, 13,310,
// 128,254 and 1,376,382 bytes of buffers, 1,949,696 bytes in all.
TEST_F(IriskFlowBuffers, SetUpAsksForTheFlowWideBlocksByTagAndSize) {
  const auto before = Blocks();
  ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone);
  auto added = Blocks();
  for (const auto& [tag, size] : before) {
    added.erase(added.find(tag));
  }
  const std::map<std::string, uint32_t> expected = {
      {"VKEY", 212992}, {"PAFD", 131072}, {"PAFS", 65536},
      {"GMSL", 16384},  {"GMSB", 131072}, {"VRAW", 1392640},
  };
  uint64_t total = 0;
  for (const auto& [tag, size] : expected) {
    ASSERT_EQ(added.count(tag), 1u) << tag;
    EXPECT_EQ(added.find(tag)->second, size) << tag;
    total += size;
  }
  EXPECT_EQ(total, 1949696u);
}

// Each stop gives the flow-wide families back, so that round after round the host holds what it
// held after the first.
TEST_F(IriskFlowBuffers, EachStopGivesTheFlowWideBlocksBack) {
  ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone);
  ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 1), irisk::kCIspCmdStatusDone);
  const auto first = Blocks();
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone) << cycle;
    ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 1), irisk::kCIspCmdStatusDone) << cycle;
    ASSERT_EQ(Blocks(), first) << cycle;
  }
}

/// Two rear cameras with the placeholder sensor, set up by CISP_CMD_START and given previews.
class IriskStreamBuffers : public IriskFlowBuffers {
 protected:
  static constexpr uint32_t kPlaceholderSensor = 0xBEEF;
  static constexpr Time kFrameTime = 500 * kMillisecond;
  static constexpr Time kStopTimeout = 20 * kSecond;

  IriskStreamBuffers() { streams_.emplace(host_.channels); }

  static std::multiset<uint32_t> Repeated(size_t count, uint32_t size) {
    const std::vector<uint32_t> sizes(count, size);
    return {sizes.begin(), sizes.end()};
  }
  /// The blocks of one tag: how many, of which sizes.
  std::multiset<uint32_t> Tagged(const std::string& tag) const {
    std::multiset<uint32_t> sizes;
    for (const auto& [held, size] : Blocks()) {
      if (held == tag) {
        sizes.insert(size);
      }
    }
    return sizes;
  }
  void SetUpStreams(const std::set<uint32_t>& channels) {
    uint32_t mask = 0;
    for (uint32_t channel : channels) {
      ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, kPlaceholderSensor),
                irisk::kCIspCmdStatusDone);
      mask |= 1u << channel;
    }
    ASSERT_EQ(Command(irisk::CISP_CMD_START, mask), irisk::kCIspCmdStatusDone);
    for (uint32_t channel : channels) {
      ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel),
                irisk::kCIspCmdStatusDone);
      uint32_t meta = 0;
      for (const auto& pool : streams_->Pools(channel)) {
        if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
          meta = pool.size;
        }
      }
      ASSERT_TRUE(PreviewStreamPrepare(*streams_, channel, meta, 640, 480, 3));
    }
  }
  uint16_t Stop(uint32_t channel) {
    const uint16_t status = ChannelCommand(irisk::CISP_CMD_CH_STOP, channel, 0, kStopTimeout);
    ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel);
    channels_.RunUntilQuiet();
    return status;
  }
  /// Frames of the channel that come back within a few frame times, each lent again.
  int Frames(uint32_t channel, int wanted) {
    int frames = 0;
    const Time end = chip_.Now() + wanted * 3 * kFrameTime;
    while (frames < wanted && chip_.Now() < end && streams_->AwaitFrames(1, end - chip_.Now())) {
      const IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
      frames += !frame.buffers.empty() && frame.buffers[0].pool / 32 == channel ? 1 : 0;
    }
    return frames;
  }

  std::optional<IriskStreams> streams_;
};

// The pyramid is the default sensor's, 4224 x 3184, whatever the camera: five luma buffers of
// four levels (strides 2176, 1152, 640, 384 over 1592, 796, 398, 199 lines: 4,712,320 bytes) and
// five chroma buffers (a 128-byte first plane, then strides 2176, 1152, 640 over 796, 398, 199
// lines: 2,318,080 bytes), each a block of whole 16 KiB pages. Each channel has its own block of
// six statistics buffers. The first stop keeps the shared pyramid for the channel that still
// streams, the last gives it back, and CISP_CMD_STOP the flow-wide blocks of set-up.
TEST_F(IriskStreamBuffers, TheHostSeesEachFamilyAtTheStartsAndGivenBackAtTheStops) {
  SetUpStreams({0, 1});
  const auto set_up = Blocks();
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Tagged("PYRY"), Repeated(5, 4718592));
  EXPECT_EQ(Tagged("PYRU"), Repeated(5, 2326528));
  ASSERT_EQ(Tagged("STAT").size(), 1u);
  const uint32_t statistics = *Tagged("STAT").begin();
  EXPECT_EQ(statistics % 16384, 0u);
  EXPECT_EQ(Tagged("AFE").size(), 0u) << "the placeholder's configurations have no AFE data";

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 1), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Tagged("PYRY").size(), 5u) << "one pyramid for both";
  EXPECT_EQ(Tagged("PYRU").size(), 5u);
  EXPECT_EQ(Tagged("STAT"), Repeated(2, statistics));
  EXPECT_GE(Frames(1, 2), 2);

  ASSERT_EQ(Stop(1), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Tagged("PYRY").size(), 5u);
  EXPECT_EQ(Tagged("PYRU").size(), 5u);
  EXPECT_EQ(Tagged("STAT").size(), 1u);
  EXPECT_GE(Frames(0, 2), 2) << "channel 0 streams on with the pyramid";

  ASSERT_EQ(Stop(0), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Blocks(), set_up);
  ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 0x3), irisk::kCIspCmdStatusDone);
  for (const char* tag : {"VKEY", "PAFD", "PAFS", "GMSL", "GMSB", "VRAW"}) {
    EXPECT_EQ(Tagged(tag).size(), 0u) << tag;
  }
  EXPECT_EQ(streams_->Outstanding(), 0u);
}

// A buffer lent to a pool that no channel has attached yet is given back unused, as a full
// pool's refusal is: the host's memory is never kept by a pool that does not exist.
TEST_F(IriskStreamBuffers, ABufferLentToAPoolNotAttachedComesBackUnused) {
  const std::vector<uint32_t> planes = {4096};
  const uint64_t tag = streams_->Lend(IriskStreams::PoolId(0, IriskStreams::kPreviewKind), planes);
  streams_->AwaitTaken();
  channels_.RunUntilQuiet();
  EXPECT_EQ(streams_->Outstanding(), 0u);
  EXPECT_TRUE(streams_->strays().empty());
  ASSERT_FALSE(streams_->frames().empty());
  const IriskStreams::Frame& frame = streams_->frames().front();
  EXPECT_TRUE(frame.returned);
  ASSERT_EQ(frame.buffers.size(), 1u);
  EXPECT_EQ(frame.buffers[0].tag, tag);
}

// While a pool keeps what it was lent, the host's check names the first buffer still out; a
// buffer given back unused is back, and once the channel has given everything back, the check
// passes.
TEST_F(IriskStreamBuffers, TheCheckNamesABufferStillOut) {
  const std::vector<uint32_t> planes = {4096};
  streams_->Lend(IriskStreams::PoolId(0, IriskStreams::kPreviewKind), planes);
  streams_->AwaitTaken();
  channels_.RunUntilQuiet();
  ASSERT_EQ(streams_->frames().size(), 1u);
  EXPECT_TRUE(streams_->frames().front().returned);
  EXPECT_NO_THROW(streams_->CheckAllBack());

  SetUpStreams({0});
  EXPECT_THAT([&] { streams_->CheckAllBack(); },
              testing::ThrowsMessage<std::exception>(
                  testing::HasSubstr("buffer 2 of pool 0 never came back")));
  Stop(0);
  EXPECT_NO_THROW(streams_->CheckAllBack());
}

// CISP_CMD_STOP of a stream that never started, while the other streams, tears that one down
// and leaves the running stream's pyramid and statistics to it.
TEST_F(IriskStreamBuffers, ANeverStartedStreamTornDownLeavesTheRunningOnesBuffers) {
  SetUpStreams({0, 1});
  // The host takes back what it lent the stream that it will not start.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, 1), irisk::kCIspCmdStatusDone);
  channels_.RunUntilQuiet();
  streams_->frames().clear();
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), irisk::kCIspCmdStatusDone);
  const auto running = [this] {
    std::multimap<std::string, uint32_t> families;
    for (const auto& [tag, size] : Blocks()) {
      if (std::set<std::string>{"PYRY", "PYRU", "STAT", "LRAW", "VKEY", "PAFD", "PAFS", "GMSL",
                                "GMSB", "VRAW"}
              .contains(tag)) {
        families.emplace(tag, size);
      }
    }
    return families;
  };
  const auto streaming = running();
  EXPECT_EQ(streaming.count("STAT"), 1u);
  EXPECT_EQ(streaming.count("PYRY"), 5u);
  ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 0x2), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(running(), streaming);
  EXPECT_GE(Frames(0, 3), 3);
  EXPECT_EQ(Stop(0), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Command(irisk::CISP_CMD_STOP, 0x1), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(running().size(), 0u);
  EXPECT_EQ(streams_->Outstanding(), 0u);
}

// A host that cannot give the pyramid: each refused buffer is logged, and the channel starts and
// streams without it.
TEST_F(IriskStreamBuffers, APyramidTheHostRefusesIsLoggedAndTheStreamStartsAnyway) {
  channels_.blocks().refuses = [](uint32_t tag) { return SharedTagText(tag) == "PYRY"; };
  SetUpStreams({0});
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), irisk::kCIspCmdStatusDone);
  EXPECT_TRUE(HasLogged("Shared Malloc failed for AuxsclPyrY buf: mallocSize="));
  EXPECT_EQ(Tagged("PYRY").size(), 0u);
  EXPECT_EQ(Tagged("STAT").size(), 1u);
  EXPECT_GE(Frames(0, 2), 2);
  EXPECT_EQ(Stop(0), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Command(irisk::CISP_CMD_STOP, 0x1), irisk::kCIspCmdStatusDone);
}

// A host that cannot give a channel's statistics buffers: the error names the channel and the
// size, and the channel goes on without statistics instead of stopping the firmware.
TEST_F(IriskStreamBuffers, StatisticsTheHostRefusesLeaveTheChannelWithoutThem) {
  channels_.blocks().refuses = [](uint32_t tag) { return SharedTagText(tag) == "STAT"; };
  SetUpStreams({0});
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, 0), irisk::kCIspCmdStatusDone);
  EXPECT_TRUE(HasLogged("no statistics buffers of"));
  EXPECT_EQ(Tagged("STAT").size(), 0u);
  EXPECT_EQ(Tagged("PYRY").size(), 5u);
  EXPECT_GE(Frames(0, 2), 2);
  EXPECT_EQ(Stop(0), irisk::kCIspCmdStatusDone);
  EXPECT_EQ(Command(irisk::CISP_CMD_STOP, 0x1), irisk::kCIspCmdStatusDone);
}

}  // namespace
}  // namespace sim
