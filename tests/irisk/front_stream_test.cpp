// Frames of the front camera back to the host: channel 2 runs the generation-6 capture inside the
// dual-front wrapper. The host installs the placeholder sensor, starts the controller, configures
// the channel's pools and preview and starts the channel; each frame's host metadata comes back
// in order with its count and time, and the channel's stop is answered once the capture stopped.
// The debug channel's pause and resume of the camera leave the stream whole. A replay reads its
// stored frame from the host's files through the back channel, gives it back marked as replayed,
// and ends cleanly without them.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/host_metadata.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"
#include "vrm/abi/debug_requests.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr Time kFrameTime = 500 * kMillisecond;  // the placeholder's two frames a second
constexpr uint32_t kChannel = 2;
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint64_t kPeriodTicks = 3'000'000;  // half a second of the 6 MHz time code
constexpr uint64_t kTicksPerMs = 6'000;
constexpr const char* kCamera = "ICWrapperDualFrontCam00";  // channel 2's capture

/// Where the sections that are on by default lie: 0 to 10, then 29.
constexpr uint32_t kDefaultOffsets[] = {272,   1032,  5312,  10576, 14228, 15104,
                                        15128, 15152, 15548, 16320, 16508};
constexpr unsigned kLastDefaultSection = 29;
constexpr uint32_t kLastDefaultOffset = 16512;

uint64_t FrameTime(const IriskStreams::Frame& frame) {
  return uint64_t{frame.meta->frameTimeHigh} << 32 | frame.meta->frameTimeLow;
}

class IriskFrontStream : public IriskImage {
 protected:
  IriskFrontStream() {
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  uint16_t OnChannel(uint16_t id, uint32_t word = 0, Time timeout = Chip::kDefaultTimeout) {
    return ChannelCommand(id, kChannel, word, timeout);
  }

  /// Everything up to the channel's start.
  void SetUp() override {
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor), kDone);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    // The controller found the sensor that the capture installed.
    ASSERT_FALSE(HasLogged("ch[2] sensor not available"));
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0), kDone);
    uint16_t status = 0;
    for (const auto& pool : streams_->Pools(kChannel, &status)) {
      if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
        meta_bytes_ = pool.size;
      }
    }
    ASSERT_EQ(status, kDone);
    // The capture's own layout: the last section that is on by default ends the buffer.
    ASSERT_GT(meta_bytes_, kLastDefaultOffset);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes_, kWidth, kHeight, kBuffersPerPool));
    BeforeStart();
    ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START), kDone);
  }
  /// What a test asks of the configured channel before it starts.
  virtual void BeforeStart() {}

  /// The next frames, at most `count`.
  std::vector<IriskStreams::Frame> Frames(size_t count) {
    std::vector<IriskStreams::Frame> frames;
    while (frames.size() < count && streams_->AwaitFrames(1, 3 * kFrameTime)) {
      frames.push_back(FrameTakeAndRelend(*streams_));
    }
    return frames;
  }

  /// The debug channel's special function (`type`, `kind`, `a`) of the channel's camera.
  uint16_t SpecialFunction(uint64_t type, uint64_t kind, uint64_t a) {
    vrm::sDebugSpecialFunction request{};
    request.handle = host_.debug.HandleOf(kCamera);
    request.arguments[0] = type;
    request.arguments[1] = kind;
    request.arguments[2] = a;
    return host_.debug
        .Call<vrm::sDebugSpecialFunction>(vrm::eDebugRequest::kSpecialFunction, request)
        .header.status;
  }

  std::optional<IriskStreams> streams_;
  uint32_t meta_bytes_ = 0;
};

TEST_F(IriskFrontStream, EachFrameCountsOnAndComesAPeriodAfterTheLastInTheCapturesLayout) {
  constexpr size_t kFrames = 7;
  const std::vector<IriskStreams::Frame> frames = Frames(kFrames);
  ASSERT_EQ(frames.size(), kFrames);
  for (size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const IriskStreams::Frame& frame = frames[n];
    ASSERT_TRUE(frame.meta.has_value());
    EXPECT_EQ(frame.meta->version, irisk::kHostMetaVersion);
    EXPECT_EQ(frame.meta->sectionCount, irisk::kHostMetaSections);
    for (unsigned s = 0; s < irisk::kHostMetaSections; ++s) {
      const uint32_t expected = s < std::size(kDefaultOffsets) ? kDefaultOffsets[s]
                                : s == kLastDefaultSection     ? kLastDefaultOffset
                                                               : 0;
      EXPECT_EQ(frame.meta->sectionOffset[s], expected) << "section " << s;
    }
    // The stream's first frame is frame 0, and the count goes on by one from frame to frame.
    EXPECT_EQ(frame.meta->frameCount, n);
    if (n >= 3) {
      // After the first two, which the start's work delays, frames come one sensor period apart
      // to within the kernel's millisecond tick, by which the placeholder paces them.
      const uint64_t step = FrameTime(frame) - FrameTime(frames[n - 1]);
      EXPECT_NEAR(static_cast<double>(step), static_cast<double>(kPeriodTicks),
                  static_cast<double>(kTicksPerMs));
    }
  }
  // Over those frames the period holds to a thousandth: the ticks' rounding does not add up.
  const uint64_t span = FrameTime(frames.back()) - FrameTime(frames[2]);
  const uint64_t steps = frames.size() - 3;
  EXPECT_NEAR(static_cast<double>(span) / static_cast<double>(steps),
              static_cast<double>(kPeriodTicks), static_cast<double>(kPeriodTicks) / 1000);
}

TEST_F(IriskFrontStream, TheChannelsStopIsAnsweredWhenTheCaptureHasStopped) {
  ASSERT_EQ(Frames(2).size(), 2u);
  // The capture stops at the end of the frame in flight and waits for the sensor's next one,
  // which the placeholder brings within two of its frame times.
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 2 * kFrameTime + 100 * kMillisecond), kDone);
  // The answer came after the channel's flow, capture included, had stopped, and no frame follows.
  EXPECT_TRUE(HasLogged("[Flow]IC Stop done!"));
  EXPECT_TRUE(HasLogged("[Flow]CImageFlow channel 2 stop done!"));
  // Every raw buffer that the capture took came back to the flow.
  EXPECT_FALSE(HasLogged("raw buffers still out"));
  streams_->frames().clear();
  chip_.RunFor(3 * kFrameTime);
  EXPECT_TRUE(streams_->frames().empty());
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

TEST_F(IriskFrontStream, ADebugPauseAndResumeOfTheCameraLeaveTheStreamWhole) {
  std::vector<IriskStreams::Frame> frames = Frames(2);
  ASSERT_EQ(frames.size(), 2u);
  // The pause takes hold at the third frame start after it; the placeholder's frames go on all
  // the same, since its standby does nothing. The resume then restarts the sensor's stream.
  ASSERT_EQ(SpecialFunction(1, 0, 0), vrm::kDebugDone);
  for (IriskStreams::Frame& frame : Frames(4)) {
    frames.push_back(std::move(frame));
  }
  ASSERT_EQ(SpecialFunction(1, 0, 1), vrm::kDebugDone);
  for (IriskStreams::Frame& frame : Frames(4)) {
    frames.push_back(std::move(frame));
  }
  ASSERT_EQ(frames.size(), 10u);
  // No frame was lost or repeated on the way, and they kept their period.
  for (size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_TRUE(frames[n].meta.has_value());
    EXPECT_EQ(frames[n].meta->frameCount, n);
    if (n >= 3) {
      EXPECT_NEAR(static_cast<double>(FrameTime(frames[n]) - FrameTime(frames[n - 1])),
                  static_cast<double>(kPeriodTicks), static_cast<double>(kTicksPerMs));
    }
  }
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// A replay of stored frames: the host serves the frame's files from its folder through the back
// channel's file procedures once the channel starts; a file that the host does not have ends the
// replay, and the channel still stops as it should.
class IriskFrontReplay : public IriskFrontStream {
 protected:
  static constexpr uint16_t kLineBytes = 1280;
  static constexpr uint16_t kLines = 480;

  IriskFrontReplay() {
    std::string pattern = ::testing::TempDir() + "irisk_replay_XXXXXX";
    folder_ = mkdtemp(pattern.data());
    host_.back_channel.folder = folder_;
  }
  ~IriskFrontReplay() override { std::filesystem::remove_all(folder_); }

  void Store(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  /// The stored frame's exposure time, in its exposure section.
  static constexpr uint32_t kStoredExposureUs = 8000;
  /// Its input and exposure sections, where the capture's own layout puts them.
  static std::vector<uint8_t> StoredMeta() {
    std::vector<uint8_t> bytes(kDefaultOffsets[irisk::kHostMetaExposure + 1], 0);
    irisk::sCIspMetaDataShared header{};
    header.version = irisk::kHostMetaVersion;
    header.sectionCount = irisk::kHostMetaSections;
    header.sectionOffset[irisk::kHostMetaInput] = kDefaultOffsets[irisk::kHostMetaInput];
    header.sectionOffset[irisk::kHostMetaExposure] = kDefaultOffsets[irisk::kHostMetaExposure];
    std::memcpy(bytes.data(), &header, sizeof header);
    uint8_t* input = bytes.data() + kDefaultOffsets[irisk::kHostMetaInput];
    std::memcpy(input + 24, &kLineBytes, 2);
    std::memcpy(input + 26, &kLines, 2);
    std::memcpy(bytes.data() + kDefaultOffsets[irisk::kHostMetaExposure], &kStoredExposureUs,
                sizeof kStoredExposureUs);
    return bytes;
  }
  static std::vector<uint8_t> StoredRaw() {
    return std::vector<uint8_t>(size_t{kLineBytes} * kLines, 0x5A);
  }
  /// How many frames the replay asks for.
  virtual uint64_t ReplayFrames() const { return 1; }
  /// The files that the host holds when the channel starts.
  virtual void StoreFiles() {
    Store("scene.meta", StoredMeta());
    Store("scene.raw", StoredRaw());
  }
  void BeforeStart() override {
    StoreFiles();
    ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_RPC_ENABLE, irisk::sCIspCmdWord{.value = 1})
                  .header.status,
              kDone);
    irisk::sCIspCmdChReplay replay{};
    std::memcpy(replay.file, "scene", 6);
    replay.word = static_cast<uint32_t>(ReplayFrames());
    const auto* bytes = reinterpret_cast<const uint8_t*>(&replay);
    const std::vector<uint8_t> payload(bytes + sizeof replay.header, bytes + sizeof replay);
    replay_status_ =
        host_.commands.SendChannel(irisk::CISP_CMD_CH_REPLAY, kChannel, payload).status;
  }
  /// Every procedure that the host was asked, with the file it names (4 sizes a file, 5 reads
  /// one).
  std::vector<std::pair<uint32_t, std::string>> Procedures() const {
    std::vector<std::pair<uint32_t, std::string>> procedures;
    for (const IriskBackChannel::Call& call : host_.back_channel.calls) {
      procedures.emplace_back(call.message.procedure, call.file);
    }
    return procedures;
  }
  /// What one replayed frame asks of the host: its metadata sized and read, then its raw frame.
  static void FrameReads(std::vector<std::pair<uint32_t, std::string>>* reads,
                         const std::string& base) {
    reads->emplace_back(4, base + ".meta");
    reads->emplace_back(5, base + ".meta");
    reads->emplace_back(5, base + ".raw");
  }

  std::filesystem::path folder_;
  uint16_t replay_status_ = 0;
};

TEST_F(IriskFrontReplay, TheStoredFrameIsReadThroughTheHostsFilesOnce) {
  chip_.RunFor(3 * kFrameTime);
  EXPECT_EQ(replay_status_, kDone);
  // The one frame's files are read once, and nothing else is asked of the host: the sensor's
  // frames that follow the replay read no file.
  std::vector<std::pair<uint32_t, std::string>> expected;
  FrameReads(&expected, "scene");
  EXPECT_EQ(Procedures(), expected);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 2 * kFrameTime + 100 * kMillisecond), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The replayed frame comes back to the host with the stored exposure as the one applied, which a
// live frame leaves 0; the sensor's frames that follow it are live again.
TEST_F(IriskFrontReplay, TheReplayedFrameComesBackAsReplayedAndTheSensorsFramesAfterItAsLive) {
  const std::vector<IriskStreams::Frame> frames = Frames(3);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_TRUE(frames[n].exposure.has_value());
    EXPECT_EQ(frames[n].meta->frameCount, n);
    EXPECT_EQ(frames[n].exposure->exposureTimeUs, kStoredExposureUs);
    EXPECT_EQ(frames[n].exposure->appliedExposureTime, n == 0 ? kStoredExposureUs : 0);
  }
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 2 * kFrameTime + 100 * kMillisecond), kDone);
}

class IriskFrontReplayOfThreeFrames : public IriskFrontReplay {
 protected:
  uint64_t ReplayFrames() const override { return 3; }
  void StoreFiles() override {
    for (int n = 0; n < 3; ++n) {
      Store("scene-" + std::to_string(n) + ".meta", StoredMeta());
      Store("scene-" + std::to_string(n) + ".raw", StoredRaw());
    }
  }
};

TEST_F(IriskFrontReplayOfThreeFrames, EachFramesNumberedFilesAreReadOnceInTurn) {
  chip_.RunFor(3 * kFrameTime);
  EXPECT_EQ(replay_status_, kDone);
  std::vector<std::pair<uint32_t, std::string>> expected;
  for (int n = 0; n < 3; ++n) {
    FrameReads(&expected, "scene-" + std::to_string(n));
  }
  EXPECT_EQ(Procedures(), expected);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 2 * kFrameTime + 100 * kMillisecond), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

class IriskFrontReplayWithoutItsRaw : public IriskFrontReplay {
 protected:
  void StoreFiles() override { Store("scene.meta", StoredMeta()); }
};

TEST_F(IriskFrontReplayWithoutItsRaw, AMissingFileEndsTheReplayCleanly) {
  chip_.RunFor(3 * kFrameTime);
  // The raw file's read fails, and nothing more is asked of the host.
  std::vector<std::pair<uint32_t, std::string>> expected;
  FrameReads(&expected, "scene");
  EXPECT_EQ(Procedures(), expected);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 2 * kFrameTime + 100 * kMillisecond), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
