// The generation-6 filter's exposure control on the IMX248 driver, whose register writes cross the
// SMBus controller to the simulator's model of the sensor. The model says, frame by frame, which
// integration and gains it ran, and when each register write came: the filter's record of every
// frame must name what the model ran, and manual settings must reach the frames that the sensor's
// own delays give them.

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/records/ae_params.h"
#include "sim/devices/sensor/imx248.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace irisk {
namespace {

constexpr uint8_t kAddress = 0x36;
constexpr uint64_t kChannel = 2;
constexpr uint32_t kLine = CImageSensorIMX248::kLineLength;
constexpr uint16_t kCoarseRegister = 0x015A;
constexpr uint16_t kGainRegister = 0x0157;
constexpr uint16_t kFrameLengthRegister = 0x0160;

class CModelRig : public CQuilRig {
 public:
  using CImageCaptureQuil::AEUpdateTrigger;
  using CQuilRig::CQuilRig;
  /// Brings the machine out of its power-down, ready for commands.
  void Setup() { Post(quil::evSetup); }
  /// Installs the sensor and reads its information, as discovery does.
  void SensorUse(CImageSensor* sensor) {
    sensor_ = sensor;
    if (sensor != nullptr) {
      SensorInfoRead();
    }
  }
  void Record(sMetaData* record) { meta_ = record; }
  void Streaming(bool on) { streaming_ = on; }
  int Queued() const { return updates_->UpdateQueueSize(); }
  /// A command as the host sends it on the channel, through the filter's own processors.
  template <typename Command>
  int Send(const typename Command::Arguments& args, bool applyNow) {
    tChannelRecord<Command> record{kChannel, static_cast<uint8_t>(applyNow ? 1 : 0), 0, args};
    return CmdProcessorCommon(Command::code, sizeof record, sizeof record, &record);
  }
  int Trigger() {
    tChannelRecord<ic_cmd::Trigger> record{kChannel, 1, 0};
    return CmdProcessorCommon(ic_cmd::Trigger::code, sizeof record, sizeof record, &record);
  }
};

class QuilOnTheModel : public SmbOnTheModel, public sim::FrameSink {
 protected:
  QuilOnTheModel() {
    master_.Attach(kAddress, model_);
    model_.stream().Connect(this);
  }
  ~QuilOnTheModel() override {
    if (filter_ != nullptr) {
      filter_->Record(nullptr);
      filter_->SensorUse(nullptr);
    }
    filter_.reset();
    if (sensor_ != nullptr) {
      sensor_->StreamingStop();
      vrm::os::TaskDelay(2);
    }
    model_.stream().Connect(nullptr);
    delete sensor_;
  }

  void SetUp() override {
    sensor_ = static_cast<CImageSensorIMX248*>(
        CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    ASSERT_NE(sensor_, nullptr);
    ASSERT_EQ(sensor_->ConfigSet(0), 0);
    filter_ = std::make_unique<CModelRig>(kChannel, 60);
    filter_->ownCommands = true;
    filter_->Setup();
    filter_->SensorUse(sensor_);
    // The record starts from what the sensor's start list set.
    record_.ae.exposureClocks = uint32_t{model_.Register16(kCoarseRegister)} * kLine;
    record_.ae.analogGain = 256;
    record_.ae.sensorDigitalGain = 256;
    record_.ae.ispGain = 256;
    record_.ae.frameLengthLines = CImageSensorIMX248::kFrameLength;
    filter_->Record(&record_);
    ASSERT_EQ(sensor_->StreamingStart(), 0);
    filter_->Streaming(true);
    Frames(2);
    ASSERT_TRUE(model_.stream().streaming());
  }

  // The model's frames.
  void FrameStart(const sim::SensorFrame& frame) override { starts_[frame.number] = frame.start; }
  void EmbeddedData(const sim::SensorFrame&) override {}
  void FrameEnd(const sim::SensorFrame& frame) override {
    ended_.store(static_cast<int64_t>(frame.number));
  }

  /// Lets `count` frames end, applying the filter's head set in each one's vertical blank as its
  /// frame sync does, and keeps what the record then says of the frame that comes next.
  void Frames(uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
      const int64_t before = ended_.load();
      for (int waited = 0; ended_.load() == before; ++waited) {
        ASSERT_LT(waited, 100) << "no frame from the model";
        vrm::os::TaskDelay(1);
      }
      filter_->AEUpdateTrigger(false);
      records_[static_cast<uint32_t>(ended_.load() + 1)] = record_.ae;
    }
  }

  /// The frame under way when the register's last write came, by the model's log.
  std::optional<uint32_t> WrittenIn(uint16_t reg) const {
    std::optional<sim::Time> at;
    for (const sim::Imx248::Write& write : model_.writes()) {
      if (write.reg == reg) {
        at = write.time;
      }
    }
    if (!at) {
      return std::nullopt;
    }
    std::optional<uint32_t> frame;
    for (const auto& [number, start] : starts_) {
      if (start <= *at) {
        frame = number;
      }
    }
    return frame;
  }
  /// The last frame that the model has begun.
  uint32_t LastRun() const { return model_.frames() - 1; }
  /// The first frame kept that runs `lines` of integration; the next, `code` as its gain.
  std::optional<uint32_t> FirstWithLines(uint16_t lines) const {
    for (const auto& [number, record] : records_) {
      if (number <= LastRun() && model_.InEffectFor(number).coarse_lines == lines) {
        return number;
      }
    }
    return std::nullopt;
  }
  std::optional<uint32_t> FirstWithGainCode(uint8_t code) const {
    for (const auto& [number, record] : records_) {
      if (number <= LastRun() && model_.InEffectFor(number).gain_code == code) {
        return number;
      }
    }
    return std::nullopt;
  }
  /// Every frame's record names the integration, the gains and the frame length that the model
  /// ran.
  void ExpectRecordsNameWhatTheModelRan() const {
    ASSERT_GE(records_.size(), 4u);
    for (const auto& [number, record] : records_) {
      if (number > LastRun()) {
        continue;  // not begun yet
      }
      SCOPED_TRACE(testing::Message() << "frame " << number);
      const sim::Imx248::InEffect ran = model_.InEffectFor(number);
      EXPECT_EQ(record.exposureClocks / kLine, ran.coarse_lines);
      EXPECT_NEAR(record.analogGain, ran.analog_gain() * 256, 1.0);  // 8.8, rounded down
      EXPECT_EQ(record.sensorDigitalGain, ran.digital_gain);
      EXPECT_EQ(record.frameLengthLines, ran.frame_lines);
    }
  }

  CKernelTimeCode timeCode_;
  sim::Imx248 model_{machine_.clock, "IMX248"};
  CImageSensorIMX248* sensor_ = nullptr;
  std::unique_ptr<CModelRig> filter_;
  sMetaData record_ = {};
  std::atomic<int64_t> ended_{-1};
  std::map<uint32_t, sim::Time> starts_;
  std::map<uint32_t, sAEMetaData> records_;  // by the model's frame that each describes
};

// The sensor takes a write at its latch for the next frame, but an integration a frame later,
// which its driver reports as an exposure delay of one frame and a gain delay of none: a manual
// exposure of 10 ms runs from the second frame after the one it was written in, a manual gain of
// 2x from the next, and the record of every frame names what the model ran.
TEST_F(QuilOnTheModel, ManualExposureAndGainLandAfterTheSensorsDelays) {
  ASSERT_EQ(filter_->Send<ic_cmd::ManualExposureTimeSet>({10000}, true), 0);
  ASSERT_EQ(filter_->Send<ic_cmd::ManualAnalogGainSet>({512}, true), 0);
  Frames(6);
  EXPECT_EQ(filter_->Queued(), 0);
  // 10 ms at 37.1875 us a line.
  constexpr uint16_t kLines = 268;
  constexpr uint8_t kTwiceCode = 128;
  const std::optional<uint32_t> exposureWritten = WrittenIn(kCoarseRegister);
  const std::optional<uint32_t> gainWritten = WrittenIn(kGainRegister);
  ASSERT_TRUE(exposureWritten && gainWritten);
  EXPECT_EQ(FirstWithLines(kLines), *exposureWritten + 2);
  EXPECT_EQ(FirstWithGainCode(kTwiceCode), *gainWritten + 1);
  EXPECT_EQ(model_.InEffectFor(LastRun()).coarse_lines, kLines);
  EXPECT_EQ(model_.InEffectFor(LastRun()).gain_code, kTwiceCode);
  ExpectRecordsNameWhatTheModelRan();
}

// At 30 frames a second the frame holds 896 lines, of which the integration may take 888: a
// manual 60 ms at unity gain is cut to them, and the gain raised so that the exposure times the
// gain stays what was asked, the analogue stage on the sensor's steps and the rest in the ISP.
TEST_F(QuilOnTheModel, AnExposureBeyondTheFrameIsCutAndTheGainKeepsTheProduct) {
  constexpr uint32_t kAskedUs = 60000;
  constexpr uint32_t kThirtyFps = 30 * 256;
  ASSERT_EQ(
      filter_->Send<ic_cmd::ManualExposureGainSet>({kAskedUs, 256, 256, 256, kThirtyFps, 0}, true),
      0);
  Frames(5);
  const sAEMetaData& record = records_.at(LastRun());
  const sim::Imx248::InEffect ran = model_.InEffectFor(LastRun());
  EXPECT_EQ(ran.frame_lines, 896);
  EXPECT_EQ(ran.coarse_lines, 896 - 8);
  EXPECT_GT(ran.analog_gain(), 1.5);
  const double product =
      ran.integration_us() * ran.analog_gain() * ran.digital_gain / 256 * record.ispGain / 256;
  EXPECT_NEAR(product / kAskedUs, 1.0, 0.005) << ran.analog_gain() << " x " << record.ispGain;
  ExpectRecordsNameWhatTheModelRan();
}

// A frame length goes to the sensor with the exposure that needs it, and the sensor takes it at
// its latch for the next frame, a frame before the integration written with it shows: the record
// names the length that each frame ran, the longer one from the first frame that runs it, and
// the shorter one on the way back. What the sensor is written does not change.
TEST_F(QuilOnTheModel, EachFramesRecordNamesTheFrameLengthThatTheFrameRan) {
  constexpr uint32_t kFifteenFps = 15 * 256;
  constexpr uint32_t kThirtyFps = 30 * 256;
  ASSERT_EQ(
      filter_->Send<ic_cmd::ManualExposureGainSet>({40000, 256, 256, 256, kFifteenFps, 0}, true),
      0);
  Frames(5);
  const std::optional<uint32_t> longer = WrittenIn(kFrameLengthRegister);
  ASSERT_TRUE(longer);
  EXPECT_EQ(WrittenIn(kCoarseRegister), longer) << "the length goes with its exposure";
  EXPECT_EQ(model_.InEffectFor(*longer + 1).frame_lines, 1792);
  EXPECT_EQ(model_.InEffectFor(*longer + 1).coarse_lines, model_.InEffectFor(*longer).coarse_lines);
  EXPECT_EQ(model_.InEffectFor(*longer + 2).coarse_lines, 1075);  // 40 ms
  ASSERT_EQ(
      filter_->Send<ic_cmd::ManualExposureGainSet>({10000, 256, 256, 256, kThirtyFps, 0}, true), 0);
  Frames(5);
  const std::optional<uint32_t> shorter = WrittenIn(kFrameLengthRegister);
  ASSERT_TRUE(shorter);
  EXPECT_GT(*shorter, *longer);
  EXPECT_EQ(model_.InEffectFor(*shorter + 1).frame_lines, 896);
  EXPECT_EQ(model_.InEffectFor(LastRun()).coarse_lines, 268);  // 10 ms
  ExpectRecordsNameWhatTheModelRan();
}

// Settings held for the trigger write nothing to the sensor, however many frames pass; once the
// trigger lets them go they reach the frames that the sensor's delays give them. Eight are held at
// most: the ninth is refused, and none of the eight reaches the sensor before its trigger.
TEST_F(QuilOnTheModel, HeldSettingsWaitForTheTriggerAndANinthIsRefused) {
  const size_t writes = model_.writes().size();
  ASSERT_EQ(filter_->Send<ic_cmd::ManualExposureTimeSet>({5000}, false), 0);
  ASSERT_EQ(filter_->Send<ic_cmd::ManualAnalogGainSet>({768}, false), 0);
  Frames(4);
  EXPECT_EQ(model_.writes().size(), writes) << "nothing before the trigger";
  EXPECT_EQ(filter_->DeferredQueueCount(), 2u);
  const uint32_t triggered = static_cast<uint32_t>(ended_.load());
  ASSERT_EQ(filter_->Trigger(), 0);
  Frames(5);
  // 5 ms is 134 lines; 3x is code 170, 768 exactly.
  constexpr uint16_t kLines = 134;
  constexpr uint8_t kThriceCode = 170;
  const std::optional<uint32_t> exposureWritten = WrittenIn(kCoarseRegister);
  const std::optional<uint32_t> gainWritten = WrittenIn(kGainRegister);
  ASSERT_TRUE(exposureWritten && gainWritten);
  EXPECT_GT(*exposureWritten, triggered);
  EXPECT_GT(*gainWritten, triggered);
  EXPECT_EQ(FirstWithLines(kLines), *exposureWritten + 2);
  EXPECT_EQ(FirstWithGainCode(kThriceCode), *gainWritten + 1);
  ExpectRecordsNameWhatTheModelRan();

  const size_t before = model_.writes().size();
  for (uint16_t gain = 300; gain < 308; ++gain) {
    EXPECT_EQ(filter_->Send<ic_cmd::ManualAnalogGainSet>({gain}, false), 0) << gain;
  }
  EXPECT_EQ(filter_->Send<ic_cmd::ManualAnalogGainSet>({400}, false), -1);
  EXPECT_EQ(filter_->DeferredQueueCount(), 8u);
  Frames(3);
  EXPECT_EQ(model_.writes().size(), before);
  EXPECT_EQ(model_.InEffectFor(LastRun()).gain_code, kThriceCode);
}

}  // namespace
}  // namespace irisk
