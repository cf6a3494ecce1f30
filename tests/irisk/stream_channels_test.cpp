// Frames of every camera of a board that wires all six: each channel streams alone, then the rear
// cameras of the multi-sync wrapper together, the front pair together, and all six at once. Each
// run is judged on its whole road at once: one record a frame holding that channel's host metadata
// and preview, the frames of a channel in order with consecutive numbers, one sensor period apart
// by the capture's clock and by the host's, each arriving within a period of its own start, every
// lent buffer back exactly once.

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/frame_cost.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr uint32_t kSixCameraBoard = 172;        // its tables wire channels 0 to 5
constexpr Time kFrameTime = 500 * kMillisecond;  // the placeholder's two frames a second
constexpr uint64_t kTicksPerUs = 6;              // the ISP's time code
constexpr uint64_t kFrameTicks = 500'000 * kTicksPerUs;
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr size_t kFrames = 6;
// A front camera's capture takes about a second to stop; a pool whose buffers stay out is waited
// for a second and a half more.
constexpr Time kStopTimeout = 20 * kSecond;

uint64_t FrameStart(const IriskStreams::Frame& frame) {
  return uint64_t{frame.meta->frameTimeHigh} << 32 | frame.meta->frameTimeLow;
}

class IriskStreamChannels : public IriskImage, public testing::WithParamInterface<uint32_t> {
 protected:
  IriskStreamChannels() : IriskStreamChannels({.platform_id = kSixCameraBoard}) {}
  explicit IriskStreamChannels(const BootOptions& boot) {
    host_.Boot(boot);
    streams_.emplace(host_.channels);
  }

  /// Streams the channels together for `kFrames` frames each, lending buffers again as they come
  /// back, stops them and has every buffer back; the frames of each channel, in order, and in
  /// `returned_` the buffers that came back unused meanwhile. The idle channels are set up and
  /// configured beside them but not started; `before_start` runs when every channel is configured.
  std::map<uint32_t, std::vector<IriskStreams::Frame>> Stream(
      const std::set<uint32_t>& channels, const std::set<uint32_t>& idle = {},
      const std::function<void()>& before_start = {}) {
    std::set<uint32_t> configured = channels;
    configured.insert(idle.begin(), idle.end());
    uint32_t mask = 0;
    for (const uint32_t channel : configured) {
      EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, kPlaceholderSensor),
                kDone);
      mask |= 1u << channel;
    }
    EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_START, mask), kDone);
    for (const uint32_t channel : configured) {
      EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel), kDone);
      uint16_t status = 0;
      for (const auto& pool : streams_->Pools(channel, &status)) {
        if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
          meta_bytes_[channel] = pool.size;
        }
      }
      EXPECT_EQ(status, kDone);
      EXPECT_TRUE(PreviewStreamPrepare(*streams_, channel, meta_bytes_[channel], kWidth, kHeight,
                                       kBuffersPerPool));
    }
    if (before_start) {
      before_start();
    }
    for (const uint32_t channel : channels) {
      EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, channel), kDone) << channel;
    }
    std::map<uint32_t, std::vector<IriskStreams::Frame>> frames;
    auto short_of_frames = [&] {
      return std::ranges::any_of(
          channels, [&](uint32_t channel) { return frames[channel].size() < kFrames; });
    };
    // A channel whose frames cease, while others go on, ends the wait short of frames.
    const Time end = chip_.Now() + 4 * kFrames * kFrameTime;
    while (short_of_frames() && chip_.Now() < end && streams_->AwaitFrames(1, 3 * kFrameTime)) {
      IriskStreams::Frame frame = FrameTakeAndRelend(*streams_);
      const uint32_t channel = frame.buffers.empty() ? 99 : frame.buffers[0].pool / 32;
      if (frame.returned) {
        returned_[channel].push_back(std::move(frame));
      } else if (frames[channel].size() < kFrames) {
        frames[channel].push_back(std::move(frame));
      }
    }
    for (const uint32_t channel : channels) {
      EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, channel, 0, kStopTimeout), kDone)
          << channel;
    }
    for (const uint32_t channel : configured) {
      EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel), kDone) << channel;
    }
    channels_.RunUntilQuiet();
    const uint32_t word = mask << 4 | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_STOP, payload, 0, kStopTimeout).status, kDone);
    // Every buffer is back, none twice: the frames after the last one counted and the buffers
    // that the stops returned among them.
    EXPECT_EQ(streams_->Outstanding(), 0u);
    EXPECT_TRUE(streams_->strays().empty());
    EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
    // And inside the image: the stops found every buffer of the channels' pools back.
    EXPECT_FALSE(HasLogged("still out"));
    return frames;
  }

  /// One record of the channel: its host metadata and its preview, whole.
  static bool Whole(uint32_t channel, const IriskStreams::Frame& frame) {
    EXPECT_EQ(frame.buffers.size(), 2u);
    std::map<uint32_t, std::vector<uint32_t>> lengths;
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      EXPECT_EQ(buffer.pool / 32, channel);
      lengths[IriskStreams::KindOf(buffer.pool)] = buffer.lengths;
    }
    EXPECT_EQ(lengths[IriskStreams::kPreviewKind],
              (std::vector<uint32_t>{kWidth * kHeight, kWidth * kHeight / 2}));
    const std::vector<uint32_t>& meta = lengths[IriskStreams::kMetaDataKind];
    EXPECT_EQ(meta.size(), 1u);
    EXPECT_TRUE(!meta.empty() && meta[0] >= sizeof(irisk::sCIspMetaDataShared));
    EXPECT_TRUE(frame.meta.has_value());
    EXPECT_TRUE(frame.meta && frame.meta->version == irisk::kHostMetaVersion);
    return frame.buffers.size() == 2 && frame.meta.has_value();
  }

  /// Every property of one channel's frames.
  void Judge(uint32_t channel, const std::vector<IriskStreams::Frame>& frames) {
    SCOPED_TRACE(testing::Message() << "channel " << channel);
    ASSERT_EQ(frames.size(), kFrames);
    for (size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "frame " << n);
      const IriskStreams::Frame& frame = frames[n];
      ASSERT_TRUE(Whole(channel, frame));
      // The host's clock and the capture's agree: the frame comes back after the start that its
      // metadata gives, and well before a second frame's time has passed.
      const Time start = FrameStart(frame) / kTicksPerUs * kMicrosecond;
      EXPECT_GT(frame.arrived, start);
      EXPECT_LT(frame.arrived, start + kFrameTime * 3 / 2);
      if (n == 0) {
        continue;
      }
      const IriskStreams::Frame& before = frames[n - 1];
      EXPECT_EQ(frame.meta->frameCount, before.meta->frameCount + 1);
      // The start opens the first frames early, or staggers the cameras' first ones; and while
      // the later cameras start, the controller waits on the filters it binds, which the earlier
      // cameras' frames keep busy.
      if (n < 4) {
        continue;
      }
      // Then at the sensor's rate: by the capture's clock exactly, as each frame takes the time
      // at which the placeholder started it, however long the work before it ran; by the host's
      // to a kernel tick or two (of a millisecond each), give or take the few instructions by
      // which the host's read of a returned buffer follows the tick that released it.
      EXPECT_EQ(FrameStart(frame) - FrameStart(before), kFrameTicks);
      EXPECT_NEAR(ToSeconds(frame.arrived - before.arrived), ToSeconds(kFrameTime), 0.002 + 1e-6);
    }
  }

  /// Streams the channel alone and judges its frames; the image answers after.
  void StreamAlone(uint32_t channel) {
    auto frames = Stream({channel});
    Judge(channel, frames[channel]);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
  }

  /// Streams the channels together and judges each one's frames; no other channel sends any.
  void StreamTogether(const std::set<uint32_t>& channels) {
    auto frames = Stream(channels);
    for (const uint32_t channel : channels) {
      Judge(channel, frames[channel]);
    }
    EXPECT_EQ(frames.size(), channels.size());
  }

  /// Runs `round` `rounds` times; after each, what the heap holds and what each kernel pool has
  /// left stand where the first round left them.
  void RoundsLeaveWhatTheFirstLeft(int rounds, const std::function<void()>& round) {
    std::string after_first;
    for (int n = 0; n < rounds; ++n) {
      SCOPED_TRACE(testing::Message() << "round " << n);
      round();
      std::string now;
      std::istringstream lines(host_.debug.Report(vrm::eDebugRequest::kHeapStats) +
                               host_.debug.Report(vrm::eDebugRequest::kKernelObjects));
      for (std::string line; std::getline(lines, line);) {
        if (line.find("free memory:") != std::string::npos ||
            line.find("allocated blocks:") != std::string::npos ||
            line.find(": Total:") != std::string::npos) {
          now += line + "\n";
        }
      }
      if (n == 0) {
        after_first = now;
      } else {
        EXPECT_EQ(now, after_first);
      }
    }
  }

  std::optional<IriskStreams> streams_;
  std::map<uint32_t, uint32_t> meta_bytes_;
  /// Buffers that came back unused while the channels streamed, by channel.
  std::map<uint32_t, std::vector<IriskStreams::Frame>> returned_;
};

using IriskStreamChannel = IriskStreamChannels;

TEST_P(IriskStreamChannel, StreamsAloneOnItsWholeRoad) { StreamAlone(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryCamera, IriskStreamChannel, testing::Range(0u, 6u));

TEST_F(IriskStreamChannels, TheRearCamerasStreamTogether) { StreamTogether({0, 1, 4, 5}); }

// The rear cameras in one of the multi-sync group's synchronised modes, set by property 1331
// before they start: 1, without a hardware trigger, where the placeholders run free some
// milliseconds apart; 3, hardware sync to the clock master (channel 0), where the group starts
// each slave at the master's first frame done. Either way a slave's frame can end after the
// master's next frame has begun, and then waits for the slave's next start of frame. Every camera
// still gives every frame, numbered one after the other, each back within a period and a half of
// its start; by the capture's clock the free-running ones exactly a period apart, and a slave that
// the group restarted in mode 3 at the period to within 2 ms, its starts a little either side.
struct sSyncRun {
  std::set<uint32_t> channels;
  uint32_t mode;  // of property 1331
};
constexpr uint32_t kPropertySyncMode = 1331;
constexpr uint32_t kNoTrigger = 1, kClockMaster = 3;
const sSyncRun kSyncRuns[] = {{{0, 1}, kNoTrigger},
                              {{0, 1, 4, 5}, kNoTrigger},
                              {{0, 1}, kClockMaster},
                              {{0, 1, 4, 5}, kClockMaster}};

using IriskStreamSync = IriskStreamChannels;  // the parameter: the case of kSyncRuns

TEST_P(IriskStreamSync, EveryCameraGivesEveryFrame) {
  const sSyncRun& run = kSyncRuns[GetParam()];
  auto frames = Stream(run.channels, {}, [&] {
    EXPECT_EQ(ChannelPropertyWrite(0, kPropertySyncMode, run.mode), kDone);
  });
  EXPECT_EQ(frames.size(), run.channels.size());
  const double tolerance = run.mode == kNoTrigger ? 0.0 : 2000.0 * kTicksPerUs;
  for (const uint32_t channel : run.channels) {
    SCOPED_TRACE(testing::Message() << "channel " << channel);
    const std::vector<IriskStreams::Frame>& list = frames[channel];
    ASSERT_EQ(list.size(), kFrames);
    for (size_t n = 0; n < list.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "frame " << n);
      ASSERT_TRUE(list[n].meta.has_value());
      const Time start = FrameStart(list[n]) / kTicksPerUs * kMicrosecond;
      EXPECT_GT(list[n].arrived, start);
      EXPECT_LT(list[n].arrived, start + kFrameTime * 3 / 2);
      if (n == 0) {
        continue;
      }
      EXPECT_EQ(list[n].meta->frameCount, list[n - 1].meta->frameCount + 1);
      if (n >= 3) {
        EXPECT_NEAR(static_cast<double>(FrameStart(list[n]) - FrameStart(list[n - 1])),
                    static_cast<double>(kFrameTicks), tolerance);
      }
    }
  }
  EXPECT_FALSE(HasLogged("Frame done timeout!"));
}

INSTANTIATE_TEST_SUITE_P(RearPairAndFour, IriskStreamSync,
                         testing::Range(0u, static_cast<uint32_t>(std::size(kSyncRuns))));

// The board's own start names all six: each channel's engine client takes a register shadow of
// its own, and the sixth must find one.
TEST_F(IriskStreamChannels, AllSixCamerasStreamTogether) {
  StreamTogether({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

TEST_F(IriskStreamChannels, TheFrontCamerasStreamTogether) { StreamTogether({2, 3}); }

// In sync, camera 1 of the front pair (channel 3) is held until camera 0's first frame is done,
// and is started then as its slave: its first frame begins after camera 0's first whole period,
// before that frame reaches the host. Both then give every frame at the sensor's rate.
TEST_F(IriskStreamChannels, InSyncTheFrontPairsSecondCameraStartsAtTheFirstsFirstFrameDone) {
  constexpr uint32_t kPropSyncMode = 1331;
  auto frames =
      Stream({2, 3}, {}, [&] { EXPECT_EQ(ChannelPropertyWrite(2, kPropSyncMode, 3), kDone); });
  Judge(2, frames[2]);
  Judge(3, frames[3]);
  ASSERT_FALSE(frames[2].empty());
  ASSERT_FALSE(frames[3].empty());
  const IriskStreams::Frame& master = frames[2][0];
  const uint64_t slave_start = FrameStart(frames[3][0]);
  EXPECT_GE(slave_start, FrameStart(master) + kFrameTicks);
  EXPECT_LT(slave_start / kTicksPerUs * kMicrosecond, master.arrived);
}

// A multi-camera session's tables give front-end pipes to its own channels 0-4 only: a channel
// outside the session, and channel 5 inside it, has none to stream through. Its start is answered
// with failure and nothing of it runs; the image goes on answering, and the session's channels
// stream on their whole road.
struct sSessionStart {
  uint16_t mask;
  uint32_t refused;
  std::set<uint32_t> streaming;
};
const sSessionStart kSessionStarts[] = {{0b110, 0, {1, 2}}, {0b100001, 5, {0}}};

using IriskSessionStart = IriskStreamChannels;  // the parameter: the case of kSessionStarts

TEST_P(IriskSessionStart, AChannelWithoutAFrontEndPipeIsRefusedAndTheSessionStreams) {
  const sSessionStart& c = kSessionStarts[GetParam()];
  const std::set<uint32_t> refused{c.refused};
  auto frames = Stream(c.streaming, refused, [&] {
    irisk::sCIspCmdMultiCamSessionCreate session{};
    session.streams = static_cast<uint16_t>(std::popcount(c.mask));
    session.streamMask = c.mask;
    ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_MULTICAM_SESSION_CREATE, session).header.status,
              kDone);
    EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, c.refused), irisk::kCIspCmdStatusFailed);
    EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
  });
  for (const uint32_t channel : c.streaming) {
    Judge(channel, frames[channel]);
  }
  EXPECT_EQ(frames.size(), c.streaming.size()) << "the refused channel sent frames";
  EXPECT_TRUE(HasLogged("no front-end pipe"));
  EXPECT_FALSE(HasLogged("ASSERT"));
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

INSTANTIATE_TEST_SUITE_P(OutsideTheSessionAndChannelFiveInIt, IriskSessionStart,
                         testing::Range(0u, static_cast<uint32_t>(std::size(kSessionStarts))));

// Boot argument 16 with bit 1, and the others left to the host: the rear cameras are two
// synchronised pairs, channels 0 and 1, and 4 and 5. The default board wires channels 0 to 3
// only, so there 4 and 5 run on the placeholder's timer without a sensor interface; board 172
// wires all four.
std::vector<uint32_t> DualPrimeArguments() {
  std::vector<uint32_t> arguments(17, 0);
  arguments[16] = 1u << 1;
  return arguments;
}

class IriskDualPrimeChannels : public IriskStreamChannels {
 protected:
  IriskDualPrimeChannels()
      : IriskStreamChannels({.platform_id = GetParam(), .arguments = DualPrimeArguments()}) {}
};

TEST_P(IriskDualPrimeChannels, TheTwoPairsStreamTogether) {
  host_.debug.HandleOf("ICWrapperDualPrimeNew");  // fails the run when the pairs are not there
  StreamTogether({0, 1, 4, 5});
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

// The second pair's first camera alone: its stop is answered, on a board that does not wire it
// too, and the image goes on answering.
TEST_P(IriskDualPrimeChannels, TheSecondPairsFirstCameraStreamsAlone) {
  StreamTogether({4});
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

// With both pairs and the front cameras: on the default board 4 and 5 without their interface.
TEST_P(IriskDualPrimeChannels, AllSixCamerasStreamTogether) {
  StreamTogether({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

INSTANTIATE_TEST_SUITE_P(DefaultAndSixCameraBoards, IriskDualPrimeChannels,
                         testing::Values(0u, kSixCameraBoard));

// Each camera alone with bit 1, on the board that wires all six.
class IriskDualPrimeChannel : public IriskStreamChannels {
 protected:
  IriskDualPrimeChannel()
      : IriskStreamChannels({.platform_id = kSixCameraBoard, .arguments = DualPrimeArguments()}) {}
};

TEST_P(IriskDualPrimeChannel, StreamsAloneOnItsWholeRoad) { StreamAlone(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryCamera, IriskDualPrimeChannel, testing::Range(0u, 6u));

// With bit 1 the rear pair in sync (property 1331 = 3): channel 1, the slave, starts at the sync
// master's first frame end and then, following the exposure master at the pair's frame cycle,
// reads out a whole frame every third frame and 8 lines in between. Each whole frame reaches the
// host as one record with its own host metadata: numbered one after the other, starting three
// sensor periods after the last, back soon after its frame ends. An 8-line frame sends nothing,
// and its host-metadata buffer comes back unused. Channel 0 gives every frame at the sensor's
// rate.
class IriskDualPrimeSync : public IriskStreamChannels {
 protected:
  IriskDualPrimeSync()
      : IriskStreamChannels({.platform_id = GetParam(), .arguments = DualPrimeArguments()}) {}
};

TEST_P(IriskDualPrimeSync, TheSlaveSendsEveryThirdFrameWholeAndTheHostMetadataOfTheOthersBack) {
  constexpr uint64_t kCycle = 3;
  auto frames =
      Stream({0, 1}, {}, [&] { EXPECT_EQ(ChannelPropertyWrite(0, kPropertySyncMode, 3), kDone); });
  Judge(0, frames[0]);
  const std::vector<IriskStreams::Frame>& slave = frames[1];
  ASSERT_EQ(slave.size(), kFrames);
  ASSERT_FALSE(frames[0].empty());
  for (size_t n = 0; n < slave.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "slave frame " << n);
    const IriskStreams::Frame& frame = slave[n];
    ASSERT_TRUE(Whole(1, frame));
    // Back at its own frame end, not a frame later with the next frame's.
    const Time start = FrameStart(frame) / kTicksPerUs * kMicrosecond;
    EXPECT_GT(frame.arrived, start);
    EXPECT_LT(frame.arrived, start + kFrameTime * 5 / 4);
    if (n == 0) {
      // Started at the sync master's first frame end: its first frame begins in the master's
      // second.
      EXPECT_GE(FrameStart(frame), FrameStart(frames[0][0]) + kFrameTicks);
      EXPECT_LT(FrameStart(frame), FrameStart(frames[0][0]) + 2 * kFrameTicks);
      continue;
    }
    EXPECT_EQ(frame.meta->frameCount, slave[n - 1].meta->frameCount + 1);
    EXPECT_NEAR(static_cast<double>(FrameStart(frame) - FrameStart(slave[n - 1])),
                static_cast<double>(kCycle * kFrameTicks), 2000.0 * kTicksPerUs);
  }
  // Two 8-line frames between whole ones, each giving back its host-metadata buffer.
  EXPECT_GE(returned_[1].size(), (kCycle - 1) * (kFrames - 1));
  EXPECT_TRUE(returned_[0].empty());
  for (const IriskStreams::Frame& back : returned_[1]) {
    ASSERT_EQ(back.buffers.size(), 1u);
    EXPECT_EQ(back.buffers[0].pool, IriskStreams::PoolId(1, IriskStreams::kMetaDataKind));
    EXPECT_EQ(back.buffers[0].lengths, std::vector<uint32_t>{0});
  }
  EXPECT_FALSE(HasLogged("Frame done timeout!"));
}

INSTANTIATE_TEST_SUITE_P(DefaultAndSixCameraBoards, IriskDualPrimeSync,
                         testing::Values(0u, kSixCameraBoard));

// The rear pair in sync with only its slave (channel 1) started: the slave waits for a master that
// never streams and gives no frame. Its stop still gives back all that the channel took, so round
// after round its sensor is installed again and the heap and the kernel's pools stand where the
// first round left them.
TEST_P(IriskDualPrimeSync, ASlaveWithoutItsMasterStopsAndGivesBackWhatItTook) {
  RoundsLeaveWhatTheFirstLeft(4, [&] {
    auto frames =
        Stream({1}, {0}, [&] { EXPECT_EQ(ChannelPropertyWrite(0, kPropertySyncMode, 3), kDone); });
    EXPECT_TRUE(frames[1].empty());
    EXPECT_FALSE(HasLogged("Stop timed out!"));
  });
}

// The second pair (channels 4 and 5) keeps its mode at 0 when property 1331 = 3 asks for sync,
// but the trigger still sets its slave to follow. The slave is started all the same, and both
// cameras give every frame; each stop is answered in time. Round after round the same, with the
// heap and the kernel's pools back where the first round left them.
TEST_P(IriskDualPrimeSync, TheSecondPairInModeZeroStartsItsSlaveRoundAfterRound) {
  RoundsLeaveWhatTheFirstLeft(3, [&] {
    auto frames = Stream({4, 5}, {},
                         [&] { EXPECT_EQ(ChannelPropertyWrite(4, kPropertySyncMode, 3), kDone); });
    for (const uint32_t channel : {4u, 5u}) {
      SCOPED_TRACE(testing::Message() << "channel " << channel);
      const std::vector<IriskStreams::Frame>& list = frames[channel];
      ASSERT_EQ(list.size(), kFrames);
      for (size_t n = 1; n < list.size(); ++n) {
        ASSERT_TRUE(Whole(channel, list[n]));
        EXPECT_EQ(list[n].meta->frameCount, list[n - 1].meta->frameCount + 1);
      }
    }
    EXPECT_FALSE(HasLogged("Stop timed out!"));
  });
}

// The firmware's work for a frame of one channel at its largest preview: under 17 ms of a 33 ms
// frame at 480 million instructions a second, for the placeholder sensor's frame and for the
// IMX248's with its loops running.
TEST(IriskFrameCost, AFrameOfTheLargestPreviewStaysWithinItsBudget) {
  Chip chip;
  EXPECT_LE(MedianFrameCost(chip, 5), 8'000'000u);
}

TEST(IriskFrameCost, AnImx248FrameWithItsLoopsStaysWithinItsBudget) {
  Chip chip;
  const uint64_t cost = MedianImx248FrameCost(chip, 5);
  EXPECT_LE(cost, 8'000'000u);
  // The loops' work is there: more than the placeholder's frame, which carries no statistics.
  Chip other;
  EXPECT_GT(cost, MedianFrameCost(other, 5));
}

}  // namespace
}  // namespace sim
