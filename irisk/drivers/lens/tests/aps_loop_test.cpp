// The focus loop of the lens control driver on the simulator's lens: the driver runs its servo
// tick and its read's completion once a millisecond on the kernel's clock, with a focus actuator
// whose position sensor reads the plant's focus axis and whose coil drives it. The plant's true
// position judges the start-up (the bottom end stop found by the search), the steps of the closed
// loop (against the same controller on an exact discretisation of the calibrated actuator), the
// fall-back of a loop that turns unstable, and a module whose controller version has none.

#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsControllerKq.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/drivers/lens/tests/loop_time_code.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_commands.h"
#include "rtxc/rtxc.h"
#include "sim/devices/lens/lens_judge.h"
#include "sim/devices/lens/lens_plant.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

// The calibrated actuator: a 75 Hz resonance of Q 20, as the scheduled controllers expect, resting
// at 85 µm (the devices' neutral position) between stops at 0 and 200 µm.
constexpr double kResonanceHz = 75.0;
constexpr double kQ = 20.0;
constexpr double kUmPerMa = 2.5;
constexpr double kNeutralUm = 85.0;
constexpr double kMaPerCode = 0.1;       // the raw drive's codes
constexpr double kSensorOffsetUm = 3.0;  // what the position sensor reads above the true position
constexpr uint32_t kKq6x = 8;

/// A focus actuator with a position sensor on the plant's focus axis. Its drive is a position
/// relative to the neutral one, x 256, which its open-loop model turns into coil current with
/// the calibrated sensitivity; the raw drive is the coil current in codes of 0.1 mA. The sensor
/// reads the true position a little high, with a little noise, and so do its two raw signals.
template <typename Device>
class CPlantFocusOn : public Device {
 public:
  explicit CPlantFocusOn(sim::LensPlant& plant, const char* name = "PlantFocus")
      : Device(name, nullptr, nullptr, 0), plant_(plant) {
    this->ApsFlagSet(1);
    this->GcolFlagSet(1);
  }

  int Reset() override { return 0; }
  int Start() override { return 0; }
  int Standby(bool) override { return 0; }
  int MoveToPosition(uint16_t) override { return 0; }
  uint32_t ControllerVersionGet() override { return version; }
  uint32_t ControllerVersionILGet() override { return innerLoopVersion; }
  uint32_t ControllerVersionInverseDampGet() override { return backupVersion; }

  void ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int*, bool) override {
    const double z = plant_.focus.Position();
    *w = static_cast<int16_t>(std::lround(-400.0 + 4.0 * z) + Noise());
    *e = static_cast<int16_t>(std::lround(380.0 - 3.9 * z) + Noise());
  }
  void APSDeltaGetPosition(int* position, int, int, float, bool, bool) override {
    const double z = plant_.focus.Position() + kSensorOffsetUm + 0.1 * Noise();
    last_ = static_cast<int32_t>(std::lround(z * 256.0));
    *position = last_;
  }
  int32_t APSGetLastZFeedbackValue() const override { return last_; }
  int32_t APSGetZReading() const override { return last_; }
  int32_t APSGetSecondZReading() const override { return last_; }
  int32_t APSGetOpenLoopPosition() const override {
    return static_cast<int32_t>(kNeutralUm * 256.0) + command_;
  }
  void APSGetRawActuatorValue(int16_t* raw) override { *raw = raw_; }
  void APSMoveToPosition(int position, int* dac) override {
    Drive(position);
    *dac = command_;
  }
  void APSMoveToPositionOL(int target, int* dac) override {
    Drive(target - static_cast<int>(kNeutralUm * 256.0));
    *dac = command_;
  }
  void APSMoveToPositionVelOL(int target, int* dac) override { APSMoveToPositionOL(target, dac); }
  int GetZGCOLTarget() override { return APSGetOpenLoopPosition(); }
  void ApsSetRawActuatorValue(int16_t code) override {
    rawCodes.push_back(code);
    raw_ = code;
    command_ = static_cast<int32_t>(std::lround(code * kMaPerCode * kUmPerMa * 256.0));
    plant_.SetFocusCurrent(code * kMaPerCode);
    commands.push_back(command_);
  }
  void APSEndStopClampCompute(int target, int, int* clamped) override { *clamped = target; }
  // The drive that puts the lens on its bottom stop, from the calibration: 85 µm below neutral,
  // and the first command a little beyond it.
  int ApsGetBzNearEndStop(int16_t* command, int16_t* endStop, bool) override {
    *endStop = -340;
    *command = -360;
    return 1;
  }
  void ApsSetZOffsetBottomStop(float z) override { learntBottom = z; }
  void ApsGetZOffsetEst(float* a, float* b, float* c) override {
    *a = learntBottom - calibratedBottomUm;
    *b = 0.0f;
    *c = 0.0f;
  }
  // The inner loop, as a chip that settles in 40 samples has it: 0 when done.
  void ApsInnerLoopGainSet(float gain) override { innerLoopGains.push_back(gain); }
  void ApsInnerLoopParamSet(const sInnerLoopParams* p) override {
    innerLoopGains.push_back(p->gain);
  }
  int ApsInnerLoopEnable(bool on) override {
    innerLoopEnabled = on;
    return 0;
  }
  int ApsInnerLoopSettled(uint32_t count) override { return count >= 40 ? 1 : 0; }
  int ApsInnerLoopClose(bool on) override {
    innerLoopClosed = on;
    return 0;
  }
  void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float t, int16_t drive, int x, int y,
                                        bool) override {
    recalibrations.push_back({w, e, t, drive, x, y});
  }

  struct sRecalibration {
    int16_t w, e;
    float temperature;
    int16_t drive;
    int x, y;
  };
  uint32_t version = kKq6x;
  uint32_t innerLoopVersion = kApsNoController;
  uint32_t backupVersion = kApsNoController;
  float learntBottom = -1.0f;
  float calibratedBottomUm = 0.0f;
  bool innerLoopEnabled = false;
  bool innerLoopClosed = false;
  std::vector<float> innerLoopGains;
  std::vector<int32_t> commands;  // every drive written, in the drive's units
  std::vector<int16_t> rawCodes;  // every raw drive written
  std::vector<sRecalibration> recalibrations;

 private:
  void Drive(int position) {
    command_ = position;
    plant_.SetFocusCurrent(position / 256.0 / kUmPerMa);
    raw_ = static_cast<int16_t>(std::lround(plant_.focus_ma() / kMaPerCode));
    commands.push_back(command_);
  }
  // A deterministic flicker of a code or so.
  int Noise() {
    noise_ = noise_ * 1103515245u + 12345u;
    return static_cast<int>((noise_ >> 16) % 3) - 1;
  }

  sim::LensPlant& plant_;
  int32_t last_ = 0;
  int32_t command_ = 0;
  int16_t raw_ = 0;
  uint32_t noise_ = 1;
};

using CPlantFocus = CPlantFocusOn<CAutoFocusDevice>;

/// The same focus actuator in a three-axis chip whose stabiliser carries the focus sensor and
/// reads it with its own: the stabilisation axes stay at rest, and their sensors read mid-range.
class CPlantThreeAxis final : public CPlantFocusOn<COisDevice> {
 public:
  explicit CPlantThreeAxis(sim::LensPlant& plant) : CPlantFocusOn(plant, "PlantThreeAxis") {}

  int OisMoveToPosition(int x, int y, int* ax, int* ay) override {
    *ax = x;
    *ay = y;
    return 0;
  }
  int OisTriggerPositionRead() override { return 0; }
  int OisGetPosition(int* x, int* y, bool) override {
    *x = 0;
    *y = 0;
    return 0;
  }
  int OisGetLastDriveValue(int* x, int* y) override { return OisGetPosition(x, y, false); }
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override {
    *x = 0;
    *y = 0;
    return 0;
  }
  int OisGetActuatorIsSaturated() override { return 0; }
  uint16_t OisGetMeanTorviCurrent() override { return 0; }
  int OisStandby() override { return 0; }
  int OisSetRawActuatorValue(int16_t, int16_t) override { return 0; }
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool, int16_t* w, int16_t* e) override {
    *h1 = 100;
    *h2 = 100;
    int word = 0;
    ApsGetRawSensorMeasurement(w, e, &word, false);
    return 0;
  }
  int OisTemperatureGet(uint16_t* celsius) override {
    *celsius = 25;
    return 0;
  }
  int OisCalibrationDataGet(sOisCalData*) override { return 0; }
  int OisCalibrationDataSet(const sOisCalData*) override { return 0; }
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool, bool) override {
    *px = *py = 25600;
    *nx = *ny = -25600;
  }
};

/// The module's memory as the image sensor hands it out: the actuator's resonance and its
/// controller versions.
class CCalibratedSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  CCalibratedSensor()
      : CSensorStub("Sensor", vrm::CRoot::Instance(), nullptr, nullptr, 0x10, nullptr, false) {
    calibration.afResFreq = static_cast<float>(kResonanceHz);
    calibration.afResFreqQ = static_cast<float>(kQ);
    calibration.controllerVersion = kKq6x;
    calibration.controllerVersionIL = kApsNoController;
    calibration.controllerVersionInverseDamp = kApsNoController;
  }
  sApsCalData calibration{};
  uint32_t project = 0;

  int ApsCalDataGet(sApsCalData* data) override {
    *data = calibration;
    return 0;
  }
  uint32_t GetProjectID() override { return project; }
};

sim::LensPlant::Parameters Module() {
  sim::LensPlant::Parameters p;
  p.focus = {.resonance_hz = kResonanceHz,
             .q = kQ,
             .um_per_ma = kUmPerMa,
             .neutral_um = kNeutralUm,
             .lower_stop_um = 0,
             .upper_stop_um = 200};
  return p;
}

/// The calibrated actuator discretised exactly over a millisecond with the command held, and the
/// same controller version around it: where a step of `size` from rest stands after each sample.
std::vector<double> ReferenceStep(uint32_t version, double size, int samples,
                                  double f0 = kResonanceHz, double q = kQ) {
  const double w = 2.0 * M_PI * f0;
  Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
  m(0, 1) = 1.0;
  m(1, 0) = -w * w;
  m(1, 2) = w * w;
  m(1, 1) = -w / q;
  const Eigen::Matrix3d e = (m * 0.001).exp();
  const Eigen::Matrix2d a = e.topLeftCorner<2, 2>();
  const Eigen::Vector2d b = e.topRightCorner<2, 1>();
  std::unique_ptr<CApsController> controller(CreateApsScheduledController(version));
  controller->setF0(static_cast<float>(f0));
  Eigen::Vector2d x = Eigen::Vector2d::Zero();
  std::vector<double> positions;
  for (int k = 0; k < samples; ++k) {
    float feedForward = 0.0f;
    const float v = controller->run(static_cast<float>(size * 256.0),
                                    static_cast<float>(x(0) * 256.0), &feedForward);
    x = a * x + b * ((v + feedForward) / 256.0);
    positions.push_back(x(0));
  }
  return positions;
}

/// Overshoot (a fraction of the step) and the settling time (ms) of a step from 0 to `size`.
struct sReferenceFigures {
  double overshoot;
  double settlingMs;
};
sReferenceFigures Figures(const std::vector<double>& positions, double size, double band) {
  double peak = 0.0;
  size_t settled = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    peak = std::max(peak, positions[k] / size);
    if (std::fabs(positions[k] - size) > band * std::fabs(size)) {
      settled = k + 1;
    }
  }
  return {std::max(peak - 1.0, 0.0), static_cast<double>(settled)};
}

class ApsLoopOnThePlant : public OnTheModels {
 protected:
  ApsLoopOnThePlant() {
    {
      board_testing::CRegisterFile scratch;
      new CLoopTimeCode;  // the configurator takes it
      configurator_ = std::make_unique<CSystemConfigurator>("SysConfigurator", nullptr, false);
    }
    semaphores_ = {vrm::CSemaphorePool::instance->Acquire(),
                   vrm::CSemaphorePool::instance->Acquire()};
  }
  ~ApsLoopOnThePlant() override {
    driver_.reset();
    vrm::CSemaphorePool::instance->Return(semaphores_.driverEvent);
    vrm::CSemaphorePool::instance->Return(semaphores_.modeSwitchSettle);
    configurator_.reset();
  }

  /// The driver, made once the module's memory is as the test wants it.
  CLensCtrlDrv& Driver() {
    if (driver_ == nullptr) {
      driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &focus_, nullptr,
                                               &sensor_, nullptr, semaphores_, 0, 1000, nullptr);
    }
    return *driver_;
  }

  void Start(eLCAbsolutePositionSystemMode mode) {
    Driver().ApsModeSet(mode);
    Driver().Start(false);
  }

  /// Runs `ms` milliseconds of the servo; `acceleration` (in g) is the motion link's reading,
  /// every 5 ms, when it is not 0.
  void Run(int ms, float acceleration = 0.0f) {
    for (int i = 0; i < ms; ++i) {
      if (acceleration != 0.0f && KS_inqtime() % 5 == 0) {
        sMotionDataMeta record{};
        record.ispTime = IspTimeCodeGet();
        record.kind = kMotionSampleConverted;
        record.acceleration = {acceleration, 0.0f, 0.0f};
        record.gravity = {0.0f, 0.0f, 1.0f};
        Driver().ApsMotionDataProcess(&record);
      }
      Driver().TimerEvent(nullptr, 0);
      Driver().I2CEvent(nullptr, 0);
      vrm::os::TaskDelay(1);
    }
  }

  void Target(double um) {
    sLCCmdApsPositionSet command{};
    command.position = static_cast<int32_t>(std::lround(um * 256.0));
    Driver().ApsPositionSet(&command);
  }

  /// A step of `size` µm from where the lens stands, judged by the plant's true position against
  /// the figures of `expected`: its overshoot, its settling into 2 % and its steady error.
  void ExpectStepAs(double size, int ms, const sReferenceFigures& expected) {
    SCOPED_TRACE(size);
    const double from = plant_.focus.Position();
    const sim::StepResponse step = sim::RunStep(
        plant_, sim::LensAxis::kFocus, from + size, 0.02, ms * sim::kMillisecond,
        [&] { Target(from + size + kSensorOffsetUm); },
        [&](sim::Time t) { Run(static_cast<int>(t / sim::kMillisecond)); });
    ASSERT_TRUE(step.settling.has_value());
    EXPECT_NEAR(step.overshoot, expected.overshoot, 0.005);
    EXPECT_NEAR(static_cast<double>(*step.settling) / sim::kMillisecond, expected.settlingMs, 2.0);
    EXPECT_LT(std::fabs(step.steady_error_um), 0.25);
  }

  /// The true position's spread about its mean over the next `ms`.
  double Spread(int ms) {
    plant_.Record(100 * sim::kMicrosecond);
    Run(ms);
    plant_.Record(0);
    double sum = 0.0;
    double squares = 0.0;
    for (const sim::LensPlant::Sample& s : plant_.log()) {
      sum += s.z;
      squares += s.z * s.z;
    }
    const double n = static_cast<double>(plant_.log().size());
    plant_.ClearLog();
    return std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0));
  }

  std::unique_ptr<CSystemConfigurator> configurator_;
  sim::LensPlant plant_{machine_.clock, Module()};
  CPlantFocus focus_{plant_};
  CPlantThreeAxis threeAxis_{plant_};
  CCalibratedSensor sensor_;
  CLensCtrlDrv::Semaphores semaphores_{};
  std::unique_ptr<CLensCtrlDrv> driver_;
};

// The automatic start: the saturation check and the search for the bottom stop run first, the
// search learns the stop where the plant has it, and the loop then closes on the neutral target.
// Steps of 50 µm either way then go as the same controller takes the calibrated actuator in an
// exact discretisation, judged by where the plant's lens really is.
TEST_F(ApsLoopOnThePlant, AnAutomaticStartFindsTheStopAndStepsSettleAsTheController) {
  Start(kApsModeAutomatic);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeClosedLoop);
  EXPECT_EQ(Driver().ApsRequestedModeGet(), kApsModeAutomatic);
  Run(149);
  EXPECT_EQ(Driver().apsEndStopSearchDone, 0);
  EXPECT_EQ(Driver().apsSaturationCheckDone, 1);
  EXPECT_TRUE(plant_.focus.OnStop());
  Run(1);
  ASSERT_EQ(Driver().apsEndStopSearchDone, 1);
  EXPECT_EQ(Driver().apsStatus, 0u);
  // What the search learnt is the sensor's reading of the true stop.
  EXPECT_NEAR(focus_.learntBottom, plant_.parameters().focus.lower_stop_um + kSensorOffsetUm, 2.0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("ApsEndStopCalibration: ch0 #149: endstop detected"));
  // The host's record of the start-up: the offset the device estimated, and the largest sensor
  // signal of the saturation check, W with the lens coming down onto the stop (-400 codes).
  const sLCApsStartupCalStats& stats = Driver().apsStartupStats;
  EXPECT_EQ(stats.endStopFound, 1);
  EXPECT_EQ(stats.status, 0u);
  EXPECT_EQ(stats.runMode, kApsModeClosedLoop);
  const float offset = focus_.learntBottom - focus_.calibratedBottomUm;
  EXPECT_THAT(stats.offsetEstimate, testing::ElementsAre(offset, offset, 0.0f, 0.0f));
  EXPECT_NEAR(stats.amplitude[1], 400, 2);
  EXPECT_EQ(stats.amplitude[2], std::max(stats.amplitude[0], stats.amplitude[1]));

  Run(300);
  const double neutral = kNeutralUm - kSensorOffsetUm;  // the target is the sensor's 85 µm
  EXPECT_NEAR(plant_.focus.Position(), neutral, 0.25);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeClosedLoop);

  const std::vector<double> reference = ReferenceStep(kKq6x, 50.0, 200);
  const sReferenceFigures expected = Figures(reference, 50.0, 0.02);
  // The controller's own figures on its design plant: quick and without ringing.
  EXPECT_LT(expected.overshoot, 0.01);
  EXPECT_LT(expected.settlingMs, 30.0);
  for (double size : {50.0, -50.0}) {
    ExpectStepAs(size, 200, expected);
  }
}

// A three-axis module, whose stabiliser carries the focus sensor: the automatic start holds the
// stabiliser centred while the search feels for the stop and gives it its mode back after, and
// the loop then takes a step as on a focus actuator of its own.
TEST_F(ApsLoopOnThePlant, AThreeAxisModuleHoldsItsStabiliserForTheSearch) {
  driver_ =
      std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &threeAxis_, &threeAxis_,
                                     &sensor_, nullptr, semaphores_, 0, 1000, nullptr);
  ASSERT_EQ(Driver().deviceClass, kLensDeviceApsOis);
  Driver().OisModeSet(OisModeStill);
  Start(kApsModeAutomatic);
  EXPECT_EQ(Driver().oisMode, OisModeCentre);
  Run(150);
  EXPECT_EQ(Driver().apsEndStopSearchDone, 1);
  EXPECT_EQ(Driver().apsStatus, 0u);
  EXPECT_NEAR(threeAxis_.learntBottom, plant_.parameters().focus.lower_stop_um + kSensorOffsetUm,
              2.0);
  EXPECT_EQ(Driver().oisMode, OisModeStill);
  Run(300);
  const sReferenceFigures expected = Figures(ReferenceStep(kKq6x, 50.0, 200), 50.0, 0.02);
  ExpectStepAs(50.0, 200, expected);
}

// The scheduled kinds on actuators of their own resonance and Q, the closed loop asked for
// directly: each step goes as the version's controller takes the actuator in the exact
// discretisation.
TEST_F(ApsLoopOnThePlant, StepsOfEachScheduledKindSettleAsItsController) {
  struct Case {
    uint32_t version;
    double hz, q;
  };
  for (const Case& c : {Case{8, 60.0, 20.0}, Case{12, 55.0, 0.9}, Case{13, 100.0, 0.6}}) {
    SCOPED_TRACE(c.version);
    driver_.reset();
    sim::ResonantAxis::Parameters axis = Module().focus;
    axis.resonance_hz = c.hz;
    axis.q = c.q;
    plant_.focus.Retune(axis);
    sensor_.calibration.controllerVersion = static_cast<int32_t>(c.version);
    sensor_.calibration.afResFreq = static_cast<float>(c.hz);
    sensor_.calibration.afResFreqQ = static_cast<float>(c.q);
    focus_.version = c.version;
    Start(kApsModeClosedLoop);
    Run(400);
    const sReferenceFigures expected =
        Figures(ReferenceStep(c.version, 50.0, 300, c.hz, c.q), 50.0, 0.02);
    ExpectStepAs(50.0, 300, expected);
  }
}

// A camera that is being shaken while it searches never sees a still reading: the search times
// out with the moving flag and the loop hands the lens to the open-loop backup.
TEST_F(ApsLoopOnThePlant, AShakenSearchTimesOutIntoTheBackup) {
  Start(kApsModeAutomatic);
  Run(160, 3.0f);
  EXPECT_EQ(Driver().apsStatus & 0xCu, 0xCu);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeGcol);
  EXPECT_EQ(Driver().apsOffsetBackup, 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("#150: endstop timeout"));
  // The backup holds the lens where the target asks, open loop, and still once it has rung out.
  Run(1000);
  EXPECT_LT(Spread(50), 0.05);
  EXPECT_NEAR(plant_.focus.Position(), kNeutralUm, 0.5);
}

// A camera shaken just at the quiet limits (a mean of 2 and a peak below 2.5) still sees no still
// reading, so the search times out, but it is not moving: the time-out carries no moving flag.
TEST_F(ApsLoopOnThePlant, ASearchShakenAtTheQuietLimitTimesOutWithoutTheMovingFlag) {
  Start(kApsModeAutomatic);
  Run(160, 2.0f);
  EXPECT_EQ(Driver().apsStatus & 0xCu, 0x4u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("#150: endstop timeout"));
}

// A calibration that runs the search without the ringing control and with the large step: the
// first command goes out at the first sample, the walk jumps to the drive's limit, and
// the stop is found all the same.
TEST_F(ApsLoopOnThePlant, TheCalibrationChoosesHowTheSearchWalks) {
  sensor_.calibration.endStopArcDisable = 1;
  sensor_.calibration.endStopLargeStep = 1;
  Start(kApsModeAutomatic);
  Run(150);
  EXPECT_EQ(Driver().apsEndStopSearchDone, 1);
  EXPECT_EQ(Driver().apsStatus, 0u);
  EXPECT_NEAR(focus_.learntBottom, plant_.parameters().focus.lower_stop_um + kSensorOffsetUm, 2.0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("ch0 #0: sent first command -360\n"));
  EXPECT_THAT(log, testing::Not(HasSubstr("ARC turned")));
  ASSERT_FALSE(focus_.rawCodes.empty());
  EXPECT_EQ(focus_.rawCodes.front(), -360);
  EXPECT_EQ(*std::min_element(focus_.rawCodes.begin(), focus_.rawCodes.end()), -1022);
}

// An actuator two and a half times as strong as its calibration says is beyond the loop's gain
// margin. The stability monitor counts its marks, reports the instability and, with mode
// switching on, hands the lens to the backup, which holds it still; with switching off the loop
// stays in its mode and only reports.
TEST_F(ApsLoopOnThePlant, AnUnstableLoopFallsBackToTheOpenLoop) {
  for (const bool switching : {true, false}) {
    SCOPED_TRACE(switching);
    driver_.reset();
    plant_.focus.Retune(Module().focus);
    Driver().apsModeSwitchEnable = switching ? 1 : 0;
    Driver().apsStabilityVerbose = 1;
    Start(kApsModeClosedLoop);
    Run(300);
    EXPECT_LT(Spread(50), 0.05);  // the loop holds the calibrated actuator

    sim::ResonantAxis::Parameters strong = Module().focus;
    strong.um_per_ma *= 2.5;
    plant_.focus.Retune(strong);
    vrm::CNativeRig::LogTake();
    Run(1000);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_THAT(log, HasSubstr("ch 0 DEGRADED DETECTED"));
    EXPECT_THAT(log, HasSubstr("ch 0 INSTABILITY DETECTED"));
    EXPECT_EQ(Driver().stabilityInstability, 1);
    if (switching) {
      EXPECT_THAT(log, HasSubstr("ch 0 SWITHCHING MODES"));
      EXPECT_EQ(Driver().ApsModeGet(), kApsModeGcol);
      EXPECT_EQ(Driver().apsStatus & 0x110u, 0x110u);
      EXPECT_LE(std::abs(Driver().apsBackupBump), 5120);
      EXPECT_LT(Spread(100), 0.05);
    } else {
      EXPECT_THAT(log, testing::Not(HasSubstr("SWITHCHING MODES")));
      EXPECT_EQ(Driver().ApsModeGet(), kApsModeClosedLoop);
      EXPECT_EQ(Driver().apsStatus & 0x110u, 0x10u);
    }
  }
}

// A module whose controller version has no controller in this image: the automatic mode takes
// the open-loop backup, and a closed loop asked for directly holds the drive where it stands,
// writing nothing that no controller computed.
TEST_F(ApsLoopOnThePlant, AVersionWithoutAControllerRunsTheBackupWithoutAStrayDrive) {
  sensor_.calibration.controllerVersion = 3;
  focus_.version = 3;
  Start(kApsModeAutomatic);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeGcol);
  Run(300);
  EXPECT_NEAR(plant_.focus.Position(), kNeutralUm, 0.5);
  EXPECT_LT(Spread(50), 0.05);

  driver_.reset();
  focus_.commands.clear();
  Start(kApsModeClosedLoop);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeClosedLoop);
  Run(300);
  ASSERT_FALSE(focus_.commands.empty());
  EXPECT_THAT(focus_.commands, testing::Each(0));
  EXPECT_NEAR(plant_.focus.Position(), kNeutralUm, 0.5);
}

// The actuator's inner loop is enabled at the start, asked every 20 samples whether it settled,
// and closed at its full gain once it has: a third of the gain before, all of it after.
TEST_F(ApsLoopOnThePlant, TheInnerLoopIsEnabledAtTheStartAndClosedOnceSettled) {
  focus_.InnerLoopFlagSet(1);
  focus_.innerLoopVersion = 16;
  sensor_.calibration.controllerVersionIL = 16;
  Driver().ApsInnerLoopSet(true);
  EXPECT_EQ(Driver().InnerLoopState(Driver().apsInnerLoopFsm), ApsIlStoppedWanted);
  Start(kApsModeClosedLoop);
  EXPECT_EQ(Driver().InnerLoopState(Driver().apsInnerLoopFsm), ApsIlEnabled);
  EXPECT_TRUE(focus_.innerLoopEnabled);
  EXPECT_EQ(Driver().apsModel->SelectedControllerVer(), 16u);
  Run(39);
  EXPECT_EQ(Driver().InnerLoopState(Driver().apsInnerLoopFsm), ApsIlEnabled);
  Run(2);
  EXPECT_EQ(Driver().InnerLoopState(Driver().apsInnerLoopFsm), ApsIlClosed);
  EXPECT_TRUE(focus_.innerLoopClosed);
  const float full = 3.7737999f;
  ASSERT_FALSE(focus_.innerLoopGains.empty());
  EXPECT_FLOAT_EQ(focus_.innerLoopGains.front(), full / 3.0f);
  EXPECT_FLOAT_EQ(focus_.innerLoopGains.back(), full);
  EXPECT_FLOAT_EQ(Driver().apsInnerLoopGain, full);
}

// In the backup mode a module without a controller of its own for it takes the inner loop's
// controller while that loop is wanted, as outside it.
TEST_F(ApsLoopOnThePlant, TheBackupTakesTheInnerLoopsControllerWhenItHasNoneOfItsOwn) {
  focus_.InnerLoopFlagSet(1);
  focus_.innerLoopVersion = 16;
  sensor_.calibration.controllerVersionIL = 16;
  Driver().ApsInnerLoopSet(true);
  Start(kApsModeGcol);
  EXPECT_EQ(Driver().apsModel->SelectedControllerVer(), 16u);
}

// A backup that runs its own controller keeps it when the host asks for the automatic mode again
// while the backup is forced (after an instability or a thermal shutdown): asking whether the
// closed loop could run selects nothing.
TEST_F(ApsLoopOnThePlant, AnAutomaticRequestThatStaysInTheBackupKeepsItsController) {
  focus_.backupVersion = 12;
  Driver().apsUseModelInMode6 = 1;
  Driver().apsEndStopSearchDone = 1;
  Start(kApsModeGcol);
  Driver().ApsOffsetForceBackupMode(true);
  ASSERT_EQ(Driver().apsModel->SelectedControllerVer(), 12u);
  Driver().ApsModeSet(kApsModeAutomatic);
  EXPECT_EQ(Driver().ApsModeGet(), kApsModeGcol);
  EXPECT_EQ(Driver().apsModel->SelectedControllerVer(), 12u);
}

// The host's recalibration record reaches the device with its first value, the temperature of
// the raw offsets, as the record carries it.
TEST_F(ApsLoopOnThePlant, ARecalibrationHandsTheRecordsTemperatureToTheDevice) {
  sensor_.project = 25;  // the record's second layout
  uint8_t record[25] = {};
  record[4] = 3;  // raw offsets
  const uint8_t a[] = {0x01, 0x02};
  const uint8_t b[] = {0xFF, 0xFE};
  const uint8_t temperature[] = {0x19, 0x80};  // 25.5 degrees
  std::copy(std::begin(a), std::end(a), record + 7);
  std::copy(std::begin(b), std::end(b), record + 9);
  std::copy(std::begin(temperature), std::end(temperature), record + 13);
  ASSERT_EQ(Driver().ApsRecalibrationDataSet(
                reinterpret_cast<const sLCApsRecalibrationInfo*>(record), sizeof record),
            0);
  ASSERT_EQ(focus_.recalibrations.size(), 1u);
  const CPlantFocus::sRecalibration& r = focus_.recalibrations[0];
  EXPECT_EQ(r.w, -2);
  EXPECT_EQ(r.e, 0x0102);
  EXPECT_FLOAT_EQ(r.temperature, 25.5f);
}

}  // namespace
}  // namespace irisk
