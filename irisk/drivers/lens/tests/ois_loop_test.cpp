// The stabilisation loop of the lens control driver on the simulator's lens: the driver runs its
// servo tick and its read's completion once a millisecond on the kernel's clock, the motion link's
// attitude arrives every 5 ms from a scripted hand-shake, and the plant's true lens position
// judges what the loop did. The frame's host metadata is decoded and its statistics recomputed
// apart from the firmware (lens_statistics_judge.py).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/DegradedOISMode.h"
#include "irisk/drivers/lens/tests/loop_time_code.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/lens_calibration.h"
#include "rtxc/rtxc.h"
#include "sim/devices/lens/lens_judge.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lumo_motion/hand_motion.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr double kFocalUm = 6600.0;  // the lens without a focal length of its own: 6.6 mm
constexpr double kDegree = std::numbers::pi / 180.0;

/// A stabiliser whose coils drive the plant's two axes and whose Hall sensors read their true
/// positions: the drive is the static travel it asks for, in Q8 µm.
class CPlantStabiliser final : public COisDevice {
 public:
  static constexpr int kStop = 120 * 256;  // the plant's stops
  static constexpr int kLimitedStop = 100 * 256;

  explicit CPlantStabiliser(sim::LensPlant& plant)
      : COisDevice("PlantOis", nullptr, nullptr, 0), plant_(plant) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  int MoveToPosition(uint16_t) override { return 0; }
  int OisMoveToPosition(int x, int y, int* ax, int* ay) override {
    drive_[0] = std::clamp(x, -kStop, kStop);
    drive_[1] = std::clamp(y, -kStop, kStop);
    const double perMa = plant_.parameters().ois_x.um_per_ma;
    plant_.SetStabiliserCurrents(drive_[0] / 256.0 / perMa, drive_[1] / 256.0 / perMa);
    *ax = drive_[0];
    *ay = drive_[1];
    return 0;
  }
  int OisTriggerPositionRead() override { return 0; }
  int OisGetPosition(int* x, int* y, bool) override {
    *x = static_cast<int>(std::lround(plant_.x.Position() * 256.0));
    *y = static_cast<int>(std::lround(plant_.y.Position() * 256.0));
    return 0;
  }
  int OisGetLastDriveValue(int* x, int* y) override {
    *x = drive_[0];
    *y = drive_[1];
    return 0;
  }
  void OisGetLastPositionWoFudge(int* x, int* y) override { OisGetPosition(x, y, false); }
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override {
    *x = static_cast<int16_t>(drive_[0] / 64);
    *y = static_cast<int16_t>(drive_[1] / 64);
    return 0;
  }
  int OisGetActuatorIsSaturated() override {
    return std::abs(drive_[0]) >= kStop || std::abs(drive_[1]) >= kStop;
  }
  uint16_t OisGetMeanTorviCurrent() override { return 0; }
  int OisStandby() override { return 0; }
  int OisSetRawActuatorValue(int16_t x, int16_t y) override {
    int ax = 0;
    int ay = 0;
    return OisMoveToPosition(x * 64, y * 64, &ax, &ay);
  }
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool, int16_t*, int16_t*) override {
    *h1 = static_cast<int16_t>(std::lround(plant_.x.Position() * 100.0));
    *h2 = static_cast<int16_t>(std::lround(plant_.y.Position() * 100.0));
    return 0;
  }
  int OisTemperatureGet(uint16_t* celsius) override {
    *celsius = 25;
    return 0;
  }
  int OisCalibrationDataGet(sOisCalData*) override { return 0; }
  int OisCalibrationDataSet(const sOisCalData*) override { return refuseCalibration; }
  int refuseCalibration = 0;  // 1 as a driver answers a record it cannot use
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited, bool) override {
    const int stop = limited ? kLimitedStop : kStop;
    *px = stop;
    *nx = -stop;
    *py = stop;
    *ny = -stop;
  }
  int Drive(int axis) const { return drive_[axis]; }
  // The inner loop, as a chip that settles in 40 ticks has it.
  int innerLoopEnabled = 0;
  int innerLoopClosed = 0;
  int OisInnerLoopEnable(bool on) override {
    innerLoopEnabled = on;
    return 0;
  }
  int OisInnerLoopSettled(uint32_t ticks) override { return ticks >= 40; }
  int OisInnerLoopClose(bool on) override {
    innerLoopClosed = on;
    return 0;
  }
  int OisGetCurrentValue(float* i1, float* i2) override {
    *i1 = static_cast<float>(plant_.x_ma());
    *i2 = static_cast<float>(plant_.y_ma());
    return 0;
  }

 private:
  sim::LensPlant& plant_;
  int drive_[2] = {};
};

/// The module's memory as the image sensor hands it out: the stabiliser's calibration for the
/// plant's axes, naming the controller designed for a 60 Hz, Q 6 module.
class CCalibratedSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  CCalibratedSensor()
      : CSensorStub("Sensor", vrm::CRoot::Instance(), nullptr, nullptr, 0x10, nullptr, false) {
    calibration.zulpCoefA[0] = calibration.zulpCoefA[1] = 60.0f;  // resonance, Hz
    calibration.zulpCoefB[0] = calibration.zulpCoefB[1] = 6.0f;   // Q
    calibration.hardStopPX = calibration.hardStopPY = CPlantStabiliser::kStop;
    calibration.hardStopNX = calibration.hardStopNY = -CPlantStabiliser::kStop;
    calibration.oisControllerVersion = 16;
    calibration.oisControllerVersionIL = 31;  // none
  }
  sOisCalData calibration{};

  int OisCalDataGet(sOisCalData* data) override {
    *data = calibration;
    return 0;
  }
};

/// The bench's attitude as the motion link carries it.
_sQuaternion Carried(const sim::Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

/// A turn about one body axis by `radians`.
sim::Quaternion Turn(int axis, double radians) {
  sim::Quaternion q;
  q.w = std::cos(radians / 2);
  (axis == 0 ? q.x : q.y) = std::sin(radians / 2);
  return q;
}

double Seconds(sim::Time t) { return static_cast<double>(t) / sim::kSecond; }

/// The module sits in the device turned half a turn about its optical axis from the bench's
/// default mounting, the one whose image shift the firmware's projection cancels: in the device's
/// axes its lens moves opposite to the plant's axes.
std::vector<sim::LensPlant::Sample> InDeviceAxes(std::vector<sim::LensPlant::Sample> log) {
  for (sim::LensPlant::Sample& sample : log) {
    sample.x = -sample.x;
    sample.y = -sample.y;
  }
  return log;
}

class OisLoopOnThePlant : public OnTheModels {
 protected:
  static constexpr int kFrameMs = 33;
  static constexpr int kMotionMs = 5;

  OisLoopOnThePlant() {
    {
      board_testing::CRegisterFile scratch;
      new CLoopTimeCode;  // the configurator takes it
      configurator_ = std::make_unique<CSystemConfigurator>("SysConfigurator", nullptr, false);
    }
    CMotionCaptureBase::noMotionData = 0;
    const CLensCtrlDrv::Semaphores semaphores{vrm::CSemaphorePool::instance->Acquire(),
                                              vrm::CSemaphorePool::instance->Acquire()};
    semaphores_ = semaphores;
    driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &ois_, &ois_,
                                             &sensor_, nullptr, semaphores, 0, 1000, nullptr);
    driver_->EnableOisMetaData(true);
    driver_->EnableStatsMetaData(true);
    host_.resize(256 * 1024);
    const uint64_t present = (1ull << kHostMetaInput) | (1ull << kHostMetaLensTsd) |
                             (1ull << kHostMetaOisSamples) |
                             (1ull << kHostMetaOrientationStatistics) |
                             (1ull << kHostMetaApsStatistics) | (1ull << kHostMetaOisStatistics);
    HostMetaLayOut(present, kHostMetaSectionBytes, host_.size(), Host());
  }
  ~OisLoopOnThePlant() override {
    driver_.reset();
    vrm::CSemaphorePool::instance->Return(semaphores_.driverEvent);
    vrm::CSemaphorePool::instance->Return(semaphores_.modeSwitchSettle);
    configurator_.reset();
  }

  sCIspMetaDataShared* Host() { return reinterpret_cast<sCIspMetaDataShared*>(host_.data()); }

  void Start(eLCOpticalImageStabilizationMode mode) {
    driver_->OisModeSet(mode);
    driver_->Start(false);
  }

  /// Runs `ms` milliseconds: the servo each millisecond, the attitude of `attitude(t)` every 5 ms
  /// unless `motion(t)` says that the link is silent, a frame every 33 ms.
  void Run(
      int ms, const std::function<sim::Quaternion(double)>& attitude,
      const std::function<bool(double)>& motion = [](double) { return true; }) {
    for (int i = 0; i < ms; ++i) {
      const double t = Seconds(machine_.clock.Now());
      if (KS_inqtime() % kMotionMs == 0 && motion(t)) {
        Motion(Carried(attitude(t)));
      }
      driver_->TimerEvent(nullptr, 0);
      driver_->I2CEvent(nullptr, 0);
      if (KS_inqtime() % kFrameMs == 0) {
        Frame();
      }
      vrm::os::TaskDelay(1);
    }
  }

  void Motion(const _sQuaternion& q) {
    sMotionDataMeta record{};
    record.ispTime = IspTimeCodeGet();
    record.lumoTime = static_cast<uint64_t>(KS_inqtime()) * 1000;
    record.kind = kMotionSampleConverted;
    record.sampleTag = 1;
    record.attitude = q;
    record.predictedAttitude = q;
    record.gravity = {0.0f, 0.0f, 1.0f};
    record.acceleration = {0.0f, 0.0f, 1.0f};
    record.rotation = {0.01f, 0.02f, 0.0f};
    driver_->MotionDataProcess(&record, true, true);
  }

  /// The frame's close and its host metadata, as the lens controller runs them.
  void Frame() {
    driver_->ProcessFVSync();
    ASSERT_EQ(driver_->UpdateHostMetaData(Host(), host_.size(), IspTimeCodeGet()), 0);
    driver_->NewFrame(nullptr);
    driver_->ProcessRVSync();
    ++frames_;
  }

  std::unique_ptr<CSystemConfigurator> configurator_;
  sim::LensPlant plant_{machine_.clock};
  CPlantStabiliser ois_{plant_};
  CCalibratedSensor sensor_;
  CLensCtrlDrv::Semaphores semaphores_{};
  std::unique_ptr<CLensCtrlDrv> driver_;
  std::vector<uint8_t> host_;
  int frames_ = 0;
};

// In the still mode the lens cancels most of the hand's shake: the picture moves far less than it
// would with the lens at rest. The camera lies still first, so that the still reference is the
// pose the shake is about.
TEST_F(OisLoopOnThePlant, StillModeCancelsHandShake) {
  const sim::HandMotion hand({.rest = 0.2, .turn = 0.1, .hold = 0.1, .shake = 1.5});
  plant_.Record(200 * sim::kMicrosecond);
  const sim::Time start = machine_.clock.Now();
  Start(OisModeStill);
  const auto attitude = [&](double t) { return hand.Attitude(t - Seconds(start)); };
  Run(static_cast<int>(hand.Duration() * 1000), attitude);
  const sim::ImageMotion motion = sim::MeasureImageMotion(
      InDeviceAxes(plant_.log()), [&](sim::Time t) { return attitude(Seconds(t)); },
      sim::Quaternion{}, kFocalUm,
      start + static_cast<sim::Time>((hand.ShakeStart() + 0.2) * sim::kSecond),
      machine_.clock.Now());
  EXPECT_GT(motion.uncompensated_rms_um, 10.0);  // µm: some 0.17 degrees at 6.6 mm
  EXPECT_LT(motion.Ratio(), 0.2) << motion.residual_rms_um << " against "
                                 << motion.uncompensated_rms_um;
}

// A steady tilt gives the target of the geometry: f·tan of the angle.
TEST_F(OisLoopOnThePlant, AStaticTiltGivesTheGeometricTarget) {
  Start(OisModeStill);
  Run(20, [](double) { return sim::Quaternion{}; });
  const sim::Quaternion tilt = Turn(0, 0.1 * kDegree);
  Run(300, [&](double) { return tilt; });
  const double expected = kFocalUm * std::tan(0.1 * kDegree);
  const sim::ImageShift shift = sim::TurnShift(sim::Quaternion{}, tilt, kFocalUm);
  EXPECT_NEAR(std::hypot(shift.x_um, shift.y_um), expected, 1e-6 * expected);
  // The lens stands where it cancels the turn's shift of the picture, in the device's axes.
  EXPECT_NEAR(-driver_->oisTarget[0] / 256.0, -shift.x_um, 0.01 * expected);
  EXPECT_NEAR(-driver_->oisTarget[1] / 256.0, -shift.y_um, 0.01 * expected);
  EXPECT_NEAR(-plant_.x.Position(), -shift.x_um, 0.05 * expected);
}

// When motion stops for more than 30 ms the target goes to the centre, and when it comes back the
// loop follows from where the camera then points: the turn made during the gap is not caught up
// in one jump. A gap of 30 ms does neither.
TEST_F(OisLoopOnThePlant, AMotionGapGivesNoJump) {
  Start(OisModeStill);
  const auto turning = [](double t) { return Turn(0, t * kDegree); };  // 1 degree a second
  Run(200, turning);
  const double before = std::abs(plant_.x.Position());
  EXPECT_GT(before, 15.0);
  // Samples come every 5 ms: 25 ms without one leaves 30 ms between two.
  Run(25, turning, [](double) { return false; });
  EXPECT_EQ(CMotionCaptureBase::noMotionData, 0u);
  Run(60, turning);
  EXPECT_GT(std::abs(plant_.x.Position()), before) << "the 30 ms gap restarted the reference";

  Run(55, turning, [](double) { return false; });
  EXPECT_GE(CMotionCaptureBase::noMotionData, 1u);
  EXPECT_EQ(driver_->oisTarget[0], 0);
  EXPECT_GE(driver_->oisMotionTimeouts, 1u);
  // The camera turned a further 0.06 degrees in the gap; after it the target starts again from
  // the centre and follows only the turn since: the lens does not jump out to the whole turn.
  plant_.ClearLog();
  plant_.Record(200 * sim::kMicrosecond);
  Run(20, turning);
  const double since = kFocalUm * std::tan(0.02 * kDegree);
  EXPECT_LT(std::abs(driver_->oisTarget[0] / 256.0), since + 1.0);
  double farthest = 0;
  for (const sim::LensPlant::Sample& sample : plant_.log()) {
    farthest = std::max(farthest, std::abs(sample.x));
  }
  EXPECT_LT(farthest, since + 1.5);
}

// The degraded still mode: during gravity-follow the estimator learns the rate; on the change to
// mode 8 with the same steady rate it holds the gravity offset and the target follows it, not
// the attitude.
TEST_F(OisLoopOnThePlant, TheDegradedModeLearnsInGravityFollowAndTracksInMode8) {
  Start(OisModeGravityFollowLimited);
  const auto drifting = [](double t) { return Turn(0, t * 0.5 * kDegree); };
  Run(2000, drifting);
  const DegradedOISMode* degraded = driver_->oisDegraded;
  ASSERT_NE(degraded, nullptr);
  EXPECT_EQ(degraded->State(), DegradedOISMode::kLearning);
  driver_->OisModeSet(OisModeStillDegraded);
  Run(200, drifting);
  EXPECT_EQ(degraded->State(), DegradedOISMode::kTrackingFiltered);
  EXPECT_NEAR(driver_->oisTarget[0], driver_->oisGravityOffset[0], 512);
}

// The frame's host metadata, decoded and its statistics recomputed by the outside judge from the
// samples of the same section.
TEST_F(OisLoopOnThePlant, TheHostStatisticsAgreeWithTheFramesSamples) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  Start(OisModeStill);
  const sim::HandMotion hand({.rest = 0.05, .turn = 0.05, .hold = 0.05, .shake = 1});
  const auto attitude = [&](double t) { return hand.Attitude(t); };
  Run(kFrameMs * 8, attitude);
  Run(kFrameMs - static_cast<int>(KS_inqtime() % kFrameMs), attitude);
  // The last frame's sections as the host got them.
  const std::string path = ::testing::TempDir() + "lens_statistics_host.bin";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(host_.data(), 1, host_.size(), out);
  std::fclose(out);
  judge::ExpectJudged(__FILE__, "lens_statistics_judge.py",
                      "{\"host\": \"" + path + "\", \"oisDevice\": true}");
}

// A thermal shutdown of the actuator's chip: the stabiliser lets the lens go from where it last
// stood, its drive falling by 1 % a sample, the host hears of it once, and any mode the host
// then asks for is the manual one.
TEST_F(OisLoopOnThePlant, AThermalShutdownReleasesTheLensGently) {
  Start(OisModeStill);
  Run(20, [](double) { return sim::Quaternion{}; });
  const sim::Quaternion tilt = Turn(0, 0.1 * kDegree);
  Run(200, [&](double) { return tilt; });
  driver_->SpecialFn(0, 0, 0, 0);  // the next sample behaves as a shutdown
  std::vector<int> drives;
  int reported = 0;  // frames whose host metadata tell of the shutdown
  const CHostMetaBuffer meta(host_.data(), host_.size());
  for (int i = 0; i < 3 * kFrameMs; ++i) {
    const int frames = frames_;
    Run(1, [&](double) { return tilt; });
    drives.push_back(ois_.Drive(0));
    uint8_t tsd = 0;
    if (frames_ != frames) {
      ASSERT_TRUE(meta.Get(kHostMetaLensTsd, kHostMetaLensTsdByte, &tsd));
      reported += tsd;
    }
  }
  EXPECT_EQ(driver_->oisSafeState, 1);
  EXPECT_EQ(reported, 1);
  ASSERT_GT(std::abs(drives[1]), 1000);
  for (size_t i = 1; i + 1 < drives.size(); ++i) {
    EXPECT_NEAR(drives[i + 1], 0.99 * drives[i], 2.0) << i;
  }
  driver_->OisModeSet(OisModeVideo);
  EXPECT_EQ(driver_->OisModeGet(), OisModeManual);
}

// The host's operations on the stabiliser.
TEST_F(OisLoopOnThePlant, HostOperationsKeepTheirLimits) {
  Start(OisModeStill);
  driver_->OisContactStopValueSet(100);
  EXPECT_EQ(driver_->OisContactStopValueGet(), 100u);
  driver_->OisContactStopValueSet(101);
  EXPECT_EQ(driver_->OisContactStopValueGet(), 100u);

  EXPECT_EQ(driver_->OisActivePreviewLimitSet(-1), -1);
  EXPECT_EQ(driver_->oisActivePreviewLimit, 12800);
  EXPECT_EQ(driver_->OisActivePreviewLimitSet(2560), 0);

  // A grown electrostatic buffer narrows every use of the window.
  driver_->oisEsBufferEnable = 1;
  driver_->oisEsBuffer.xPositive = 1000;
  sLCCmdOisEndstopGet stops{};
  driver_->OisEndstopGet(&stops);
  EXPECT_EQ(stops.px, CPlantStabiliser::kStop - 1000);
  EXPECT_EQ(stops.nx, -CPlantStabiliser::kStop);
  const sLCCmdOisPositionSet far{.head = {}, .x = 40000, .y = 0};
  driver_->OisPositionSet(&far);
  EXPECT_EQ(driver_->oisTarget[0], 25600);  // the still mode's ±100 µm lie inside the stops
  driver_->OisModeSet(OisModeHold);
  driver_->OisPositionSet(&far);
  EXPECT_EQ(driver_->oisTarget[0], CPlantStabiliser::kStop - 1000);
  driver_->oisEsBuffer = {};
  // Video asks the device for its limited stops, with the extended stroke.
  driver_->OisModeSet(OisModeVideo);
  driver_->OisPositionSet(&far);
  EXPECT_EQ(driver_->oisTarget[0], CPlantStabiliser::kLimitedStop);

  // Centring re-applies the centre even in the centring mode; another mode set again does nothing.
  driver_->OisModeSet(OisModeCentre);
  driver_->OisPositionSet(&far);
  driver_->OisModeSet(OisModeCentre);
  EXPECT_EQ(driver_->oisTarget[0], 0);
  driver_->OisModeSwitchEnter(OisModeVideo);
  EXPECT_EQ(driver_->OisModeGet(), OisModeCentre);
  EXPECT_EQ(driver_->oisSavedMode, OisModeCentre);

  // In the manual mode a host position moves the lens at once, limited by the device alone.
  driver_->OisModeSet(OisModeManual);
  const sLCCmdOisPositionSet manual{.head = {}, .x = 110 * 256, .y = -20 * 256};
  driver_->OisPositionSet(&manual);
  EXPECT_EQ(ois_.Drive(0), 110 * 256);
  EXPECT_EQ(driver_->oisTarget[0], 110 * 256);
}

// A stabiliser that refused the module's calibration reads no position, so no loop may close on
// it: every mode but off and the raw drive is refused and the host hears so, the lens is left at
// rest through a hand's shake and a still-mode switch, and the host's raw drive still reaches it.
TEST_F(OisLoopOnThePlant, ARefusedCalibrationKeepsEveryLoopOffTheLens) {
  driver_.reset();
  ois_.refuseCalibration = 1;
  driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &ois_, &ois_,
                                           &sensor_, nullptr, semaphores_, 0, 1000, nullptr);
  for (const eLCOpticalImageStabilizationMode mode :
       {OisModeStill, OisModeGravityFollow, OisModeCentre, OisModeVideo, OisModeHold,
        OisModeGravityFollowLimited, OisModeStillDegraded, OisModeActivePreview}) {
    EXPECT_EQ(driver_->OisModeSet(mode), -1) << mode;
    EXPECT_EQ(driver_->OisModeGet(), OisModeOff) << mode;
  }
  EXPECT_EQ(driver_->OisModeSet(OisModeOff), 0);
  driver_->Start(false);
  driver_->OisModeSwitchEnter(OisModeStill);
  EXPECT_EQ(driver_->OisModeGet(), OisModeOff);

  const sim::HandMotion hand({.rest = 0.1, .turn = 0.1, .hold = 0.1, .shake = 0.5});
  Run(static_cast<int>(hand.Duration() * 1000), [&](double t) { return hand.Attitude(t); });
  EXPECT_EQ(ois_.Drive(0), 0);
  EXPECT_EQ(ois_.Drive(1), 0);
  EXPECT_LT(std::hypot(plant_.x.Position(), plant_.y.Position()), 0.5);

  const sLCCmdOisActuator raw{.head = {}, .x = 100, .y = -50};
  driver_->OisActuatorSet(&raw);
  EXPECT_EQ(driver_->OisModeGet(), OisModeManual);
  EXPECT_EQ(ois_.Drive(0), 100 * 64);
  EXPECT_EQ(ois_.Drive(1), -50 * 64);
}

// The frame's samples are found by their time: a frame whose samples all came after it gets none
// and leaves them for the next; the search's edges.
TEST_F(OisLoopOnThePlant, SamplesGoToTheFrameTheyBelongTo) {
  Start(OisModeStill);
  Run(10, [](double) { return sim::Quaternion{}; });
  const auto& ring = *reinterpret_cast<const sLensOisSection*>(driver_->oisSampleRing);
  const uint16_t held = ring.oisCount;
  ASSERT_GT(held, 0);
  const uint64_t first = ring.ois[0].ispTime.Get();
  ASSERT_EQ(driver_->UpdateHostMetaData(Host(), host_.size(), first - 1), 0);
  const CHostMetaBuffer meta(host_.data(), host_.size());
  uint16_t count = 0xFFFF;
  ASSERT_TRUE(meta.Get(kHostMetaOisSamples, 2, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ring.oisCount, held);
  ASSERT_EQ(driver_->UpdateHostMetaData(Host(), host_.size(), ring.ois[2].ispTime.Get()), 0);
  ASSERT_TRUE(meta.Get(kHostMetaOisSamples, 2, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ring.oisCount, held - 3);
  EXPECT_EQ(driver_->UpdateHostMetaData(nullptr, 0, 0), 1);

  struct sCase {
    uint64_t time;
    int result;
    uint16_t index;
  };
  const uint64_t times[] = {10, 20, 30, 40, 50};
  constexpr sCase kCases[] = {{5, 1, 0},  {10, 0, 0}, {25, 0, 1},
                              {30, 0, 2}, {50, 0, 4}, {90, 0, 4}};
  for (const sCase& c : kCases) {
    uint16_t index = 0;
    EXPECT_EQ(driver_->FindLastSampleByTs(index, c.time, times, 5, sizeof(uint64_t)), c.result)
        << c.time;
    if (c.result == 0) {
      EXPECT_EQ(index, c.index) << c.time;
    }
  }
  uint16_t index = 0;
  EXPECT_EQ(driver_->FindLastSampleByTs(index, 10, times, 0, sizeof(uint64_t)), 1);
}

// Gravity-follow keeps the lens where the module's tilt lets it sag, as the loop's own estimate of
// the offset learns it, but never nearer than 73 µm to a stop of the ±100 µm window.
TEST_F(OisLoopOnThePlant, GravityFollowTakesTheSagInsideItsMargin) {
  struct sCase {
    double g;         // along the stabiliser's x
    double targetUm;  // where the lens is held
  };
  const double sag = plant_.x.SagUm();
  const sCase kCases[] = {{0.2, -0.2 * sag}, {0.5, -(100.0 - 73.0)}};
  for (const sCase& c : kCases) {
    plant_.SetGravity(c.g, 0, 1);
    Start(OisModeGravityFollowLimited);
    Run(2500, [](double) { return sim::Quaternion{}; });
    EXPECT_NEAR(driver_->oisGravityOffsetEstimate[0] / 256.0, -c.g * sag, 0.03 * c.g * sag) << c.g;
    EXPECT_NEAR(driver_->oisTarget[0] / 256.0, c.targetUm, 0.5) << c.g;
    EXPECT_NEAR(plant_.x.Position(), c.targetUm, 0.5) << c.g;
    driver_->Stop();
  }
}

// A stabiliser with its own inner position loop: enabled open at the start, closed once it says it
// has settled, opened again when the loop is switched off.
TEST_F(OisLoopOnThePlant, TheInnerLoopClosesOnceSettled) {
  driver_.reset();
  ois_.InnerLoopFlagSet(1);
  driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &ois_, &ois_,
                                           &sensor_, nullptr, semaphores_, 0, 1000, nullptr);
  EXPECT_EQ(driver_->InnerLoopState(driver_->oisInnerLoopFsm), OisLoopStoppedOn);
  Start(OisModeStill);
  EXPECT_EQ(driver_->InnerLoopState(driver_->oisInnerLoopFsm), OisLoopSettling);
  EXPECT_EQ(ois_.innerLoopEnabled, 1);
  Run(39, [](double) { return sim::Quaternion{}; });
  EXPECT_EQ(driver_->InnerLoopState(driver_->oisInnerLoopFsm), OisLoopSettling);
  Run(5, [](double) { return sim::Quaternion{}; });
  EXPECT_EQ(driver_->InnerLoopState(driver_->oisInnerLoopFsm), OisLoopClosed);
  EXPECT_EQ(ois_.innerLoopClosed, 1);
  driver_->OisInnerLoopSet(false);
  EXPECT_EQ(driver_->InnerLoopState(driver_->oisInnerLoopFsm), OisLoopOpen);
  EXPECT_EQ(ois_.innerLoopClosed, 0);
  EXPECT_EQ(ois_.innerLoopEnabled, 0);
}

// The lens fields of the frame description: the status word carries the settle bit in the host's
// copy only; with a focus actuator that took no focus sample the focus means are 0 and the marker
// is set; the section's other writers keep their bytes; a second record receives the same
// sections.
TEST_F(OisLoopOnThePlant, TheLensFieldsAndTheirCopies) {
  const CHostMetaBuffer meta(host_.data(), host_.size());
  auto* input = meta.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
  ASSERT_NE(input, nullptr);
  input->channel = 0x0102;
  input->captureFrameType = 7;
  input->requestedIndex = 0x0304;
  input->decimationScaleY = 0x05060708;
  Start(OisModeGravityFollow);
  Run(kFrameMs, [](double) { return sim::Quaternion{}; });
  driver_->OisModeSwitchEnter(OisModeStill);  // from gravity-follow: the settle status is on
  EXPECT_EQ(driver_->OisModeGet(), OisModeStill);
  Run(kFrameMs, [](double) { return sim::Quaternion{}; });
  EXPECT_EQ(input->channel, 0x0102);
  EXPECT_EQ(input->captureFrameType, 7);
  EXPECT_EQ(input->requestedIndex, 0x0304);
  EXPECT_EQ(input->decimationScaleY, 0x05060708u);
  uint32_t status = 0;
  ASSERT_TRUE(meta.Get(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, oisStatus), &status));
  EXPECT_EQ(status & 0x10, 0x10u);
  EXPECT_EQ(status & 0x1, 0x1u);  // the reads keep up
  EXPECT_EQ(driver_->lensFields->oisStatus & 0x30, 0u);
  uint8_t marker = 0;
  int32_t distance = -1;
  uint32_t mode = 0;
  ASSERT_TRUE(meta.Get(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, pinholeValid), &marker));
  ASSERT_TRUE(meta.Get(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, focusWord),
                       &distance));  // the mean distance
  ASSERT_TRUE(meta.Get(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, oisRunMode), &mode));
  EXPECT_EQ(marker, 1);
  EXPECT_EQ(distance, 0);
  EXPECT_EQ(mode, static_cast<uint32_t>(OisModeStill));

  std::vector<uint8_t> second(host_.size());
  auto* copy = reinterpret_cast<sCIspMetaDataShared*>(second.data());
  std::memcpy(second.data(), host_.data(), kHostMetaHeaderBytes);
  ASSERT_EQ(driver_->CopyHostMetaData(copy, second.size(), Host(), host_.size()), 0);
  const CHostMetaBuffer to(second.data(), second.size());
  for (unsigned section :
       {kHostMetaOisSamples, kHostMetaOisStatistics, kHostMetaOrientationStatistics}) {
    const uint8_t* a = meta.Locate(section, 0, kHostMetaSectionBytes[section]);
    const uint8_t* b = to.Locate(section, 0, kHostMetaSectionBytes[section]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a, b, kHostMetaSectionBytes[section]), 0) << section;
  }
  uint32_t copied = 0;
  ASSERT_TRUE(to.Get(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, oisStatus), &copied));
  EXPECT_EQ(copied, status);
  EXPECT_EQ(driver_->CopyHostMetaData(nullptr, 0, Host(), host_.size()), 1);
}

// The video modes follow a slow pan instead of fighting it, and the active preview never leaves
// its window, whatever the turn.
TEST_F(OisLoopOnThePlant, TheVideoModesLetPansThroughAndKeepTheirWindow) {
  const auto pan = [](double t) { return Turn(1, t * kDegree); };  // a degree a second
  Start(OisModeVideo);
  Run(20, [](double) { return sim::Quaternion{}; });
  Run(2000, pan);
  // Two degrees of pan would take the image 230 µm; the lens lags the pan by its filter's share.
  const double panned = kFocalUm * std::tan(2.0 * kDegree);
  EXPECT_LT(std::abs(driver_->oisTarget[1] / 256.0), 0.2 * panned);

  ASSERT_EQ(driver_->OisActivePreviewLimitSet(10 * 256), 0);
  driver_->OisModeSet(OisModeActivePreview);
  int widest = 0;
  for (int i = 0; i < 300; ++i) {
    Run(1,
        [](double t) { return Turn(0, 0.3 * kDegree * std::sin(2 * std::numbers::pi * 3 * t)); });
    widest = std::max({widest, std::abs(driver_->oisTarget[0]), std::abs(driver_->oisTarget[1])});
  }
  EXPECT_LE(widest, 10 * 256);
  EXPECT_GT(widest, 5 * 256);  // the shake would take it farther
}

}  // namespace
}  // namespace irisk
