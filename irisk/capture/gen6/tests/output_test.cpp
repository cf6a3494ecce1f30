// Frame output of the generation-6 capture filter: the metadata pool's size check, the statistics
// messages and their interval, the range-expansion curves of an HDR mode, and the measured black
// level with its history.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A placeholder sensor whose black levels the test sets.
class CBlackSensor : public CImageSensorDummy {
 public:
  CBlackSensor() : CImageSensorDummy("Black", nullptr) {}
  int levels[5] = {};
  // Lets a test prove that no measurement took place, which the levels alone could not show.
  int reads = 0;
  void ReadBlackLevel(int* first, int* second, bool, bool, bool) override {
    ++reads;
    // Copies all five ints, so every buffer passed in must have room for five.
    std::memcpy(first, levels, sizeof levels);
    if (second != nullptr) {
      std::memcpy(second, levels, sizeof levels);
    }
  }
};

/// The same, with every configuration in the raw format `format`.
class CFormatBlackSensor : public CBlackSensor {
 public:
  explicit CFormatBlackSensor(uint32_t format) : format_(format) {}
  // Copies the base configuration and replaces only its pixel format; a null from the base is
  // passed on. The result points into this object, so the next call overwrites it and it must not
  // outlive the sensor.
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override {
    const sCImageSensorConfig* base = CBlackSensor::ConfigGet(configuration);
    if (base == nullptr) {
      return nullptr;
    }
    config_ = *base;
    config_.pixelFormat = format_;
    return &config_;
  }

 private:
  uint32_t format_;
  sCImageSensorConfig config_ = {};
};

// The setters write filter state directly, so a test can choose a frame number, interval or
// counter without running frames. Record, sensor and pipe are borrowed: the filter belongs to the
// fixture and outlives a test's locals, so each test puts null back before they go out of scope.
class COutputRig : public CQuilRig {
 public:
  using CImageCaptureQuil::BufferPool;
  using CImageCaptureQuil::ComputeBLC;
  using CImageCaptureQuil::HDRSlinCurveUpdate;
  using CQuilRig::CQuilRig;
  void Init() { Initialization(); }
  void SensorUse(CImageSensor* sensor) { sensor_ = sensor; }
  void Record(sMetaData* record) { meta_ = record; }
  void ClampSet(bool on) { blackClamp_ = on; }
  void IntervalSet(uint32_t interval) { statsInterval_ = interval; }
  void OutputFramesSet(uint32_t frames) { outputFrames_ = frames; }
  void Bind(uint64_t output, vrm::CPipe* pipe) { Consumers(output, pipe); }
  void Stats(vrm::CBuffer* record) { CImageCaptureQuil::CaptureDataSend2Stat(record, nullptr); }
  void Send(vrm::CBuffer* record) { CImageCaptureQuil::CaptureDataSend(record); }
  void ProcessedSet(uint32_t frames) { processedFrames_ = frames; }
  uint32_t Dropped() const { return droppedFrames_; }
  uint32_t HistoryCount() const { return blcCount_; }
  uint32_t HistoryWrite() const { return blcWrite_; }
};

class QuilOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<COutputRig>(2, 60);
    filter_->Init();
  }

  // The native rig and the time code are declared before the filter, so they exist before it is
  // built and are destroyed only after it.
  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  std::unique_ptr<COutputRig> filter_;
};

// One byte less than the record is refused with -1 and the exact size is accepted. The raw pool
// takes the same short pool, so the check applies to the metadata pool and not to every kind.
TEST_F(QuilOutput, MetadataPoolMustHoldTheRecord) {
  static constexpr uint64_t kShort[] = {sizeof(sMetaData) - 1};
  static constexpr uint64_t kWhole[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlign[] = {64};
  vrm::CBufferPoolStatic shortPool("Short", nullptr, 1, 1, kShort, kAlign);
  vrm::CBufferPoolStatic wholePool("Whole", nullptr, 1, 1, kWhole, kAlign);
  EXPECT_EQ(filter_->BufferPool(CImageCaptureQuil::kPoolMeta, &shortPool), -1);
  EXPECT_EQ(filter_->BufferPool(CImageCaptureQuil::kPoolMeta, &wholePool), 0);
  EXPECT_EQ(filter_->BufferPool(CImageCaptureQuil::kPoolRaw, &shortPool), 0);
}

TEST_F(QuilOutput, StatisticsGoOutAtTheirIntervalAndAnUnansweredOneIsFollowedByAnEmptyOne) {
  static constexpr uint64_t kSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlign[] = {64};
  vrm::CBufferPoolStatic pool("Meta", nullptr, 1, 1, kSizes, kAlign);
  vrm::CBuffer* record = pool.Get(vrm::kNoWait);
  std::memset(record->Data<void>(), 0, sizeof(sMetaData));
  vrm::CObject consumer("Stats", nullptr);
  vrm::CPipe pipe("StatsA", nullptr, 16);
  pipe.AttachFilter(&consumer);
  filter_->Bind(1, &pipe);
  // Empties the pipe and returns how many messages there were and how many carried no buffer. Each
  // buffer found is released, because the message holds a reference of its own beside the test's.
  auto sent = [&] {
    int messages = 0;
    int empty = 0;
    vrm::vrmMsg message;
    while (pipe.Pend(&message, vrm::kNoWait) == 0) {
      ++messages;
      // Starts true, so a message with an empty buffer list also counts as empty.
      bool none = true;
      for (vrm::CBuffer* buffer : message.BufferList()) {
        none = none && buffer == nullptr;
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
      empty += none ? 1 : 0;
    }
    return std::pair{messages, empty};
  };
  struct sCase {
    uint32_t interval;
    uint32_t frame;
    uint32_t context;
    int messages;
  };
  // An interval of 0 does not mean every frame: frame 0 goes out, 1 and 4 do not. With interval 3,
  // frame 6 divides evenly and 7 does not. With interval 1 the frame number cannot hold frame 5
  // back, so the last two rows isolate the context: 4 suppresses the statistics, 2 lets them
  // through. A count of 2 is one record plus the empty message after it.
  constexpr sCase kCases[] = {{0, 0, 0, 2}, {0, 1, 0, 0}, {0, 4, 0, 0}, {3, 6, 0, 2},
                              {3, 7, 0, 0}, {1, 5, 4, 0}, {1, 5, 2, 2}};
  for (const sCase& c : kCases) {
    filter_->IntervalSet(c.interval);
    filter_->OutputFramesSet(c.frame);
    record->Data<sMetaData>()->sensorConfig = c.context;
    filter_->Stats(record);
    const auto [messages, empty] = sent();
    EXPECT_EQ(messages, c.messages) << c.interval << " " << c.frame << " " << c.context;
    // Nobody acknowledges, so each message is followed by an empty one.
    EXPECT_EQ(empty, c.messages / 2);
  }
  // The pipe is local to this test, so the filter has to let go of it first.
  filter_->Bind(1, nullptr);
  record->Release();
}

TEST_F(QuilOutput, FramesOfTheAlternateContextGoOutEveryOtherTimeAndAFullPipeDropsThem) {
  static constexpr uint64_t kSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlign[] = {64};
  vrm::CBufferPoolStatic pool("Meta", nullptr, 1, 1, kSizes, kAlign);
  vrm::CBuffer* record = pool.Get(vrm::kNoWait);
  std::memset(record->Data<void>(), 0, sizeof(sMetaData));
  vrm::CObject consumer("Frames", nullptr);
  // A capacity of two is what makes the third frame below overflow.
  vrm::CPipe pipe("Frames", nullptr, 2);
  pipe.AttachFilter(&consumer);
  filter_->Bind(0, &pipe);
  auto drain = [&] {
    int messages = 0;
    vrm::vrmMsg message;
    while (pipe.Pend(&message, vrm::kNoWait) == 0) {
      ++messages;
      for (vrm::CBuffer* buffer : message.BufferList()) {
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
    }
    return messages;
  };
  record->Data<sMetaData>()->sensorConfig = 2;
  // In context 2 only an odd processed count sends: 1 and 3 give a message, 0 and 2 none. Draining
  // after each send keeps a full pipe from being the reason for a missing one.
  for (uint32_t processed : {0u, 1u, 2u, 3u}) {
    filter_->ProcessedSet(processed);
    filter_->Send(record);
    EXPECT_EQ(drain(), processed % 2 == 1 ? 1 : 0) << processed;
  }
  // Context 0 is not thinned out, so all three sends reach for the pipe and the third finds it
  // full. The total of 1 also shows that the frames held back in context 2 were not counted as
  // dropped.
  record->Data<sMetaData>()->sensorConfig = 0;
  for (int frame = 0; frame < 3; ++frame) {
    filter_->Send(record);
  }
  EXPECT_EQ(filter_->Dropped(), 1u) << "a pipe of two holds two frames";
  EXPECT_EQ(drain(), 2);
  filter_->Bind(0, nullptr);
  record->Release();
}

TEST_F(QuilOutput, RangeExpansionCurvesFromTheKnees) {
  CBlackSensor sensor;
  filter_->SensorUse(&sensor);
  sMetaData record = {};
  record.blackLevel16 = 64 << 6;  // a 10-bit pedestal of 64
  filter_->Record(&record);
  const uint32_t depth = RawPixelCountGet(static_cast<eFEPixelFormat>(
      sensor.ConfigGet(0) != nullptr ? sensor.ConfigGet(0)->pixelFormat : 0));
  // The shift takes a raw value to the 16-bit domain. For a 10-bit format it is 6, so the black
  // level 64 << 6 = 4096 comes back as p = 64 in raw units, the unit of the knees.
  const uint32_t shift = 16 - std::clamp<uint32_t>(depth, 8, 16);
  const uint32_t p = (64u << 6) >> shift;
  sSensorHDRInfo info = {};
  info.whiteLevel[0] = p + 512;
  info.whiteLevel[1] = p;  // a knee at the black level gives a flat curve, not a division by 0
  filter_->HDRSlinCurveUpdate(&info);
  // The slope spreads the 512 raw steps between black level and knee over the full raw range: at
  // 10 bits, 1024 / 512 = 2.
  const float g1 = static_cast<float>(1u << std::clamp<uint32_t>(depth, 8, 16)) / 512.0f;
  // Point k stands for the 16-bit input 256 * k. At 10 bits, 16 sits exactly on the black level
  // and gives 0, 17 gives 256 * 2 = 512, 100 gives 43008, and 256 would give 122880 and is capped
  // at 65535.
  for (int k : {0, 16, 17, 100, 256}) {
    const float expected = std::min(65535.0f, g1 * std::max(0.0f, 256.0f * k - (64 << 6)));
    EXPECT_EQ(record.stats.linearisation[0][k], static_cast<uint16_t>(expected)) << k;
    EXPECT_EQ(record.stats.linearisation[1][k], 0) << k;
  }
  EXPECT_EQ(record.pedestalGain, 256);
  filter_->Record(nullptr);
  filter_->SensorUse(nullptr);
}

TEST_F(QuilOutput, BlackLevelHistoryRestartsOnAGainStep) {
  CBlackSensor sensor;
  filter_->SensorUse(&sensor);
  sMetaData record = {};
  filter_->Record(&record);
  // Clamping on and no dynamic correction: nothing is measured.
  record.ae.analogGain = 256;
  filter_->ComputeBLC();
  EXPECT_EQ(sensor.reads, 0);
  // Without a measurement the black level counts as 0, so the divisor is the whole 16-bit range
  // and the integer result is 222.
  EXPECT_EQ(record.captureCore.whiteLevelGain, 0xDEFF00 / 0xFFFF);

  // With clamping off, each ComputeBLC call measures and adds to the history.
  filter_->ClampSet(false);
  struct sStep {
    uint16_t gain;
    uint32_t countAfter;
  };
  // 384/256 is exactly 1.5, which keeps the history; 600/384 and 256/600 exceed it.
  constexpr sStep kSteps[] = {{256, 1}, {384, 2}, {384, 3}, {600, 1}, {600, 2}, {256, 1}};
  for (const sStep& step : kSteps) {
    record.ae.analogGain = step.gain;
    filter_->ComputeBLC();
    EXPECT_EQ(filter_->HistoryCount(), step.countAfter) << step.gain;
    // The default history is one frame long.
    EXPECT_EQ(filter_->HistoryWrite(), 0u);
  }
  // The gain is still 256, so the history is kept, but its one slot now holds this frame alone and
  // the zeros measured earlier do not pull the average down. Different levels show that the
  // channels stay apart.
  sensor.levels[0] = 10;
  sensor.levels[1] = 20;
  sensor.levels[2] = 30;
  sensor.levels[3] = 40;
  sensor.levels[4] = 25;
  filter_->ComputeBLC();
  EXPECT_GT(record.captureCore.blackLevelTable[0], 0);
  EXPECT_LT(record.captureCore.blackLevelTable[0], record.captureCore.blackLevelTable[3]);
  const uint32_t first = record.captureCore.blackLevelTable[0];
  // The gain is taken over the range left above the black level, so a higher black level gives a
  // larger gain.
  EXPECT_EQ(record.captureCore.whiteLevelGain, 0xDEFF00 / (0xFFFF - first));
  filter_->Record(nullptr);
  filter_->SensorUse(nullptr);
}

// The black level in the 16-bit domain scales by 2^(11 - bits): the averaged value and the
// current one agree for every raw depth, the deeper formats scaling down.
TEST_F(QuilOutput, BlackLevelScalesByTheRawDepth) {
  struct sCase {
    uint32_t format;
    int32_t averaged;  // of a measured 100
    int32_t current;
  };
  constexpr sCase kCases[] = {
      {0, 800, 800},  // 8 bits: x 8
      {1, 200, 200},  // 10 bits: x 2
      {2, 50, 50},    // 12 bits: / 2
      {3, 13, 12},    // 14 bits: 12.5, rounded half away from zero; the current one shifted
  };
  for (const sCase& c : kCases) {
    // The filter and its history are shared by the cases, and the gain stays at 256. The average
    // is still each case's own because the default history is one frame long.
    CFormatBlackSensor sensor(c.format);
    std::fill(std::begin(sensor.levels), std::end(sensor.levels), 100);
    filter_->SensorUse(&sensor);
    sMetaData record = {};
    record.ae.analogGain = 256;
    filter_->Record(&record);
    filter_->ClampSet(false);
    filter_->ComputeBLC();
    EXPECT_EQ(record.captureCore.blackLevelTable[0], c.averaged) << c.format;
    EXPECT_EQ(record.statsGen12.perChannelBlackLevel[0], c.current) << c.format;
    filter_->Record(nullptr);
    filter_->SensorUse(nullptr);
  }
}

// The curves start at the record's black level plus the HDR description's second black level.
TEST_F(QuilOutput, RangeExpansionAddsTheSecondBlackLevel) {
  CBlackSensor sensor;
  filter_->SensorUse(&sensor);
  sMetaData record = {};
  record.blackLevel16 = 64 << 6;
  filter_->Record(&record);
  const uint32_t depth = std::clamp<uint32_t>(
      RawPixelCountGet(static_cast<eFEPixelFormat>(sensor.ConfigGet(0)->pixelFormat)), 8, 16);
  const uint32_t shift = 16 - depth;
  sSensorHDRInfo info = {};
  // Given in raw units, unlike the record's 16-bit level: at 10 bits it adds 16 << 6 = 1024 to
  // 4096, which makes 5120.
  info.hdrInfo = 16;
  info.whiteLevel[0] = info.whiteLevel[1] = 1023;
  filter_->HDRSlinCurveUpdate(&info);
  const uint32_t p16 = (64u << 6) + (16u << shift);
  // The sum is written back to the record, so whoever reads the level after this call sees the
  // raised one.
  EXPECT_EQ(record.blackLevel16, p16);
  // For 5120 this is 21: point 20 lies exactly on the black level and must be 0, and point 21 at
  // 5376 is the first above it.
  const uint32_t first = p16 / 256 + 1;  // the first curve point above the black level
  EXPECT_EQ(record.stats.linearisation[0][first - 1], 0);
  EXPECT_GT(record.stats.linearisation[0][first], 0);
  filter_->Record(nullptr);
  filter_->SensorUse(nullptr);
}

}  // namespace
}  // namespace irisk
