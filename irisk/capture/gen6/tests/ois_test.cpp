// Stabilisation in the generation-6 capture filter: the sampling machine, the no-gel oscillation
// finding over hall samples, and the camera-alignment angles of a calibration record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Samples = CImageCaptureQuil::sNoGelSamples;

// Republishes the filter's members that the tests drive. Init is a separate call, which the
// machine and drive tests make first; the alignment command is run without it. Devices passed
// through OisUse or Attach stay owned by the test. They are declared after the filter and so are
// destroyed before it, which is why the tests set the pointer back to null at their end.
class COisRig : public CQuilRig {
 public:
  using CImageCaptureQuil::QueuedHandler;
  using CQuilRig::CQuilRig;
  void Init() { Initialization(); }
  void OisUse(COisDevice* device) { ois_ = device; }
  using CImageCaptureQuil::CmdImmediate;
  const float* Alignment() const { return alignment_; }
  vrm::sFSM* Ois() const { return fsmOis_; }
  vrm::sFSM* Aps() const { return fsmAps_; }
};

// One table runs on both machines, and each gets one tick while it is reading. The final count of
// 1 therefore shows that a drop in the second machine is not added to the first one's counter.
TEST(QuilOisMachine, TicksReadAndATickDuringAReadIsDropped) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  COisRig filter(2, 60);
  filter.Init();
  for (vrm::sFSM* machine : {filter.Ois(), filter.Aps()}) {
    ASSERT_NE(machine, nullptr);
    struct sStep {
      quil::eSampleEvent event;
      quil::eSampleState after;
    };
    // The steps form one path: each starts from the state the step before left, so adding or
    // moving a row changes what later rows must expect. The first two rows show that events before
    // the start have no effect.
    constexpr sStep kSteps[] = {
        {quil::kSampleDataReady, quil::kSampleOff},
        {quil::kSampleTick, quil::kSampleOff},
        {quil::kSampleStart, quil::kSampleWaitTick},
        {quil::kSampleTick, quil::kSampleReading},
        {quil::kSampleTick, quil::kSampleReading},
        {quil::kSampleDataReady, quil::kSampleWaitTick},
        {quil::kSampleStop, quil::kSampleOff},
    };
    for (const sStep& step : kSteps) {
      // The state is read right after the post, so the event has to be handled within this call.
      vrm::CFSM::PostCallback(machine, step.event);
      EXPECT_EQ(vrm::CFSM::Get(machine), step.after) << step.event;
    }
  }
  EXPECT_EQ(filter.OisDroppedSamples(), 1u);
}

/// An actuator that keeps the raw drive it was given.
class CDriveOis final : public COisDevice {
 public:
  CDriveOis() : COisDevice("Ois", nullptr, nullptr, 0) {}
  // Starts at zero, so the -5 and 7 expected by the test can only come from a drive call.
  int16_t drive[2] = {};
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  int MoveToPosition(uint16_t) override { return 0; }
  int OisMoveToPosition(int, int, int*, int*) override { return 0; }
  int OisTriggerPositionRead() override { return 0; }
  int OisGetPosition(int*, int*, bool) override { return 0; }
  int OisGetLastDriveValue(int*, int*) override { return 0; }
  int OisGetRawActuatorValue(int16_t*, int16_t*) override { return 0; }
  int OisGetActuatorIsSaturated() override { return 0; }
  uint16_t OisGetMeanTorviCurrent() override { return 0; }
  int OisStandby() override { return 0; }
  int OisSetRawActuatorValue(int16_t x, int16_t y) override {
    drive[0] = x;
    drive[1] = y;
    return 0;
  }
  int OisGetRawSensorMeasurement(int16_t*, int16_t*, bool, int16_t*, int16_t*) override {
    return 0;
  }
  int OisTemperatureGet(uint16_t*) override { return 0; }
  int OisCalibrationDataGet(sOisCalData*) override { return 0; }
  int OisCalibrationDataSet(const sOisCalData*) override { return 0; }
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int*, int*, int*, int*, bool, bool) override {}
};

TEST(QuilOisCommands, TheQueuedManualDriveReachesTheActuator) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  COisRig filter(2, 60);
  filter.Init();
  CDriveOis ois;
  filter.OisUse(&ois);
  struct sDrive {
    int16_t x;
    int16_t y;
  };
  // Unequal values of opposite sign reveal swapped axes as well as a lost sign.
  sChannelCommand<sDrive> record{2, 1, 0, {-5, 7}};
  QuilCmdHandler handler = COisRig::QueuedHandler(102);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler(&filter, 102, sizeof record, &record), 0);
  EXPECT_EQ(ois.drive[0], -5);
  EXPECT_EQ(ois.drive[1], 7);
  filter.OisUse(nullptr);
}

/// 250 samples of a sine on each axis: `halfCycles` half periods of `amplitude` about 500.
Samples Sine(double halfCycles, double amplitude, int next = 0) {
  Samples samples = {};
  samples.next = next;
  for (int k = 0; k < Samples::kSamples; ++k) {
    // The half-step offset samples the middle of each interval. With 30 half-cycles, a half period
    // spans 250 / 30, about 8.3 samples, and k = 0 gives 500 + 100 * sin(0.188), rounded to 519.
    const double phase = std::numbers::pi * halfCycles * (k + 0.5) / Samples::kSamples;
    const auto value = static_cast<int16_t>(std::lround(500 + amplitude * std::sin(phase)));
    // Filling starts at `next`, which thus holds the oldest sample, and wraps: with next = 117, k
    // = 133 lands in slot 0.
    samples.x[(next + k) % Samples::kSamples] = value;
    // Held flat, so that a finding can come only from x.
    samples.y[(next + k) % Samples::kSamples] = static_cast<int16_t>(500);
  }
  return samples;
}

TEST(QuilNoGel, OscillationIsFoundOnlyInItsBand) {
  struct sCase {
    const char* what;
    double halfCycles;
    double amplitude;
    int next;
    bool oscillates;
  };
  // At amplitude 100, 6 and 70 half-cycles are rejected while 30 and 50 are found; the band's
  // edges lie between those and are not pinned here. The wrapped case is the same signal rotated
  // in the ring, so it must give the same answer.
  constexpr sCase kCases[] = {
      {"flat signal", 0, 0, 0, false},
      {"30 half-cycles", 30, 100, 0, true},
      {"30 half-cycles, ring wrapped", 30, 100, 117, true},
      {"too small to count", 30, 15, 0, false},
      {"slow drift", 6, 100, 0, false},
      {"50 half-cycles", 50, 100, 0, true},
      {"70 half-cycles", 70, 100, 0, false},
  };
  for (const sCase& c : kCases) {
    EXPECT_EQ(CImageCaptureQuil::NoGelOscillates(Sine(c.halfCycles, c.amplitude, c.next)),
              c.oscillates)
        << c.what;
  }
  // The same on the other axis.
  Samples y = Sine(0, 0);
  const Samples x = Sine(30, 100);
  // Only the y axis receives the sine and x stays flat, so the finding has to come from y.
  std::memcpy(y.y, x.x, sizeof y.y);
  EXPECT_TRUE(CImageCaptureQuil::NoGelOscillates(y));
}

/// A sensor whose calibration memory starts with the given 24 bytes.
class CCalibratedSensor final : public CImageSensorDummy {
 public:
  // The bytes are copied, so the caller's array need not outlive this call, but it must have 24
  // readable bytes.
  explicit CCalibratedSensor(const uint8_t* start) : CImageSensorDummy("Calibrated", nullptr) {
    // The sensor owns its NVM copy and frees it.
    auto* nvm = new uint8_t[24];
    std::memcpy(nvm, start, 24);
    nvmData = nvm;
    nvmSize = 24;
    skipNvmReload = 1;
  }
};

TEST(QuilAlignment, TheHostsCommandLoadsTheAngles) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  COisRig filter(2, 60);
  // Seven leading bytes, then the 24 that are compared with the sensor's memory. The angle block
  // starts at the second of those 24, hence the offsets 7 and 8.
  uint8_t record[7 + 24] = {};
  // Two bytes an angle, high byte first: 0x84 0x00 reads as 0x8400, the sign bit plus 1024, and
  // 1024 / 2048 gives -0.5.
  const uint8_t block[6] = {0x08, 0x00, 0x84, 0x00, 0x00, 0x00};
  std::memcpy(record + 8, block, sizeof block);
  CCalibratedSensor sensor(record + 7);
  filter.Attach(kDeviceImageSensor, &sensor);
  sChannelCommand<sICBlobArgs> command{2, 1, 0, {record, sizeof record}};
  // Preset to a value other than 0, so the 0 expected below must have been written by the command.
  int status = -9;
  ASSERT_TRUE(
      filter.CmdImmediate(ic_cmd::CameraAlignmentCalSet::code, sizeof command, &command, &status));
  EXPECT_EQ(status, 0);
  EXPECT_FLOAT_EQ(filter.Alignment()[0], 1.0f);
  EXPECT_FLOAT_EQ(filter.Alignment()[1], -0.5f);
  filter.Attach(kDeviceImageSensor, nullptr);
}

TEST(QuilAlignment, AnglesComeFromAMatchingRecordOnly) {
  uint8_t record[7 + 24] = {};
  // Angle 0: +1.0 (2048), angle 1: -0.5 (sign bit, 1024), angle 2: 0.
  const uint8_t block[6] = {0x08, 0x00, 0x84, 0x00, 0x00, 0x00};
  std::memcpy(record + 8, block, sizeof block);
  uint8_t memory[24];
  std::memcpy(memory, record + 7, sizeof memory);
  // Non-zero, so that even the 0 expected for angle 2 proves a write.
  float angles[3] = {9, 9, 9};
  CImageCaptureQuil::AlignmentAnglesDecode(record, memory, angles);
  EXPECT_FLOAT_EQ(angles[0], 1.0f);
  EXPECT_FLOAT_EQ(angles[1], -0.5f);
  EXPECT_FLOAT_EQ(angles[2], 0.0f);
  // Flips one bit in the last byte, outside the angle block in bytes 1 to 6, so the match has to
  // cover more than the angles. A mismatch clears the output instead of leaving the earlier angles
  // in it.
  memory[23] ^= 1;
  CImageCaptureQuil::AlignmentAnglesDecode(record, memory, angles);
  EXPECT_EQ(angles[0], 0.0f);
  EXPECT_EQ(angles[1], 0.0f);
  // The call before left 0 here, so a fresh value is needed to see that the null case clears it
  // too.
  angles[0] = 5;
  CImageCaptureQuil::AlignmentAnglesDecode(record, nullptr, angles);
  EXPECT_EQ(angles[0], 0.0f) << "an unreadable calibration memory";
}

}  // namespace
}  // namespace irisk
