// The focus actuator's calibrations on the simulator's lens: the driver drives the plant's coil
// with raw codes and reads its true position through a position sensor, a kernel tick at a time,
// and the plant's own mechanics judge what the calibrations report. The module's record is the
// one a factory station writes for the plant as built; the plant is then retuned, as a module
// that drifted from its calibration, so that only a measurement can find its present values.

#include "sim/devices/lens/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/tests/loop_time_code.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/lens_calibration_results.h"
#include "sim/core/device.h"
#include "sim/devices/lens/hall_sensor.h"
#include "sim/devices/lens/lens_plant.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

constexpr double kMaPerCode = 0.137;   // the coil's current per raw code, bipolar about 0
constexpr double kCountsPerUm = 40.0;  // the position sensor's scale

/// A focus actuator with a position sensor whose coil drives the plant's focus axis and whose
/// sensor reads the lens's true position: W carries it, E reads 0.
class CPlantFocus final : public CAutoFocusDevice {
 public:
  explicit CPlantFocus(sim::LensPlant& plant)
      : CAutoFocusDevice("PlantFocus", nullptr, nullptr, 0), plant_(plant) {
    ApsFlagSet(1);
  }
  sApsCalData calibration{};
  int codes = 0;

  int MoveToPosition(uint16_t) override { return 0; }
  void ApsSetRawActuatorValue(int16_t code) override {
    codes = code;
    plant_.SetFocusCurrent(code * kMaPerCode);
  }
  // A reading is kept for the next position, as the chip's driver keeps it.
  void ApsGetRawSensorMeasurement(int16_t* w, int16_t* e, int*, bool) override {
    *w = static_cast<int16_t>(std::lround(plant_.focus.Position() * kCountsPerUm));
    *e = 0;
    w_ = *w;
  }
  void SetAPSRaw(int16_t w, int16_t, float) override { w_ = w; }
  void APSDeltaGetPosition(int* position, int, int, float, bool, bool) override {
    *position = static_cast<int>(std::lround(w_ / kCountsPerUm * 256.0));
  }
  void APSCalibrationDataGet(sApsCalData* record) override { *record = calibration; }
  void APSCalibrationDataSet(const sApsCalData* record) override { calibration = *record; }
  /// Static travel per code, µm.
  void APSGainGet(float* gain) override {
    *gain = static_cast<float>(kMaPerCode * plant_.parameters().focus.um_per_ma);
  }
  /// The code whose static travel puts the lens at `position` (x 256), facing up.
  void APSPositionToDAC(int position, int, int16_t* code) override {
    const sim::ResonantAxis::Parameters& p = plant_.parameters().focus;
    *code = static_cast<int16_t>(
        std::lround((position / 256.0 - p.neutral_um) / (kMaPerCode * p.um_per_ma)));
  }
  void ApsReferencePositionsGet(int32_t* first, int32_t* second) const override {
    *first = 60 * 256;
    *second = 140 * 256;
  }
  /// The temperature-corrected reading: the true position with the stabiliser's pull on the
  /// reading, `surface` over the stabiliser's position in µm.
  void APSDeltaGetTempCorrZ(int* z) override {
    const double x = stabiliser ? plant_.x.Position() : 0.0;
    const double y = stabiliser ? plant_.y.Position() : 0.0;
    const double pull = surface[0] * x + surface[1] * x * x + surface[2] * y + surface[3] * x * y +
                        surface[4] * y * y;
    *z = static_cast<int>(std::lround((plant_.focus.Position() + pull) * 256.0));
  }
  bool stabiliser = false;
  double surface[5] = {};

 private:
  sim::LensPlant& plant_;
  int16_t w_ = 0;
};

/// The module's sensor: its memory holds the calibration, its serial names the module.
class CModuleSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  CModuleSensor()
      : CSensorStub("Sensor", vrm::CRoot::Instance(), nullptr, nullptr, 0x10, nullptr, false) {}
  sApsCalData calibration{};
  float celsius = 30.0f;

  int ApsCalDataGet(sApsCalData* record) override {
    *record = calibration;
    return 0;
  }
  float SensorTemperatureReadGet() override { return celsius; }
  int InfoGet(sCImageSensorInfo* info) override {
    std::strncpy(info->module.serial, "MODULE0001", sizeof info->module.serial);
    return 0;
  }
};

class CalibrationOnThePlant : public OnTheModels {
 protected:
  CalibrationOnThePlant() {
    // The chip's identity register, which names no generation that switches device power.
    machine_.bus.Map(kTopLevelRegisters, 0x1000, topLevel_);
    sim::LensPlant::Parameters p;
    // A bipolar focus actuator that rests mid-travel without current.
    p.focus.neutral_um = 100;
    p.focus.lower_stop_um = 0;
    p.focus.upper_stop_um = 200;
    plant_ = std::make_unique<sim::LensPlant>(machine_.clock, p);
    // The focus sensor's two sides, on either side of the magnet.
    const sim::HallSensor west{.offset = -800, .gain = 8};
    const sim::HallSensor east{.offset = 780, .gain = -8};
    sensor_.calibration = sim::GenerateApsCalibration({.plant = plant_->parameters(),
                                                       .west = west,
                                                       .east = east,
                                                       .ma_per_code = kMaPerCode,
                                                       .per_side = false});
    focus_ = std::make_unique<CPlantFocus>(*plant_);
    focus_->calibration = sensor_.calibration;
    driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), focus_.get(),
                                             nullptr, &sensor_, nullptr, CLensCtrlDrv::Semaphores{},
                                             0, 1000, nullptr);
  }
  ~CalibrationOnThePlant() override { driver_.reset(); }

  /// The module drifted from its record: another resonance and Q.
  void Retune(double hz, double q) {
    sim::ResonantAxis::Parameters focus = plant_->parameters().focus;
    focus.resonance_hz = hz;
    focus.q = q;
    plant_->focus.Retune(focus);
  }

  static constexpr uint64_t kTopLevelRegisters = 0x2'2B80'0000;
  sim::RegisterFile topLevel_;
  CModuleSensor sensor_;
  std::unique_ptr<sim::LensPlant> plant_;
  std::unique_ptr<CPlantFocus> focus_;
  std::unique_ptr<CLensCtrlDrv> driver_;
};

// The identification steps the lens and finds the plant's present resonance and Q, not the
// record's, and flags how far they lie from it; its sine gain is the plant's over the static
// gain at 10 Hz, 1 / (1 - (10/f)^2).
TEST_F(CalibrationOnThePlant, PlantIdentificationFindsTheLensResonance) {
  const float nominalHz = sensor_.calibration.afResFreq;
  ASSERT_GT(nominalHz, 0.0f);
  Retune(62.0, 7.0);
  sLCAfIdentCalibration record{};
  sLCCmdChAfIdentCalibrationP command{};
  command.result = &record;
  driver_->AfIdentCalibration(&command);

  EXPECT_NEAR(record.fr / 256.0f, 62.0f, 1.0f);
  EXPECT_NEAR(record.q / 256.0f, 7.0f, 0.7f);
  EXPECT_NEAR(record.frDeviation / 256.0f, nominalHz - record.fr / 256.0f, 1e-3f);
  const double expectedGain = 1.0 / (1.0 - std::pow(10.0 / 62.0, 2));
  EXPECT_NEAR(record.gainRatio / 256.0f, expectedGain, 0.05);
  EXPECT_EQ(record.gelIdentified, 0);
  EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(record.serial), "MODULE0001", 18), 0);
  EXPECT_EQ(record.flags & 0x80u, 0u);
  EXPECT_EQ((record.flags & 0x8u) != 0, std::fabs(nominalHz - 62.0f) > 10.0f);
  // The driver is left in the manual raw mode until the host sets another.
  EXPECT_EQ(driver_->ApsModeGet(), kApsModeRaw);
}

// A lens that does not move reports the record's nominal values, finite, with no deviation.
TEST_F(CalibrationOnThePlant, AStuckLensReportsTheNominalResonance) {
  sim::ResonantAxis::Parameters stuck = plant_->parameters().focus;
  stuck.um_per_ma = 0.0;
  plant_->focus.Retune(stuck);
  sLCAfIdentCalibration record{};
  sLCCmdChAfIdentCalibrationP command{};
  command.result = &record;
  driver_->AfIdentCalibration(&command);
  EXPECT_FLOAT_EQ(record.fr / 256.0f, sensor_.calibration.afResFreq);
  EXPECT_FLOAT_EQ(record.q / 256.0f, sensor_.calibration.afResFreqQ);
  EXPECT_EQ(record.frDeviation, 0.0f);
  EXPECT_EQ(record.qDeviation, 0.0f);
  EXPECT_TRUE(std::isfinite(record.gainRatio));
}

// The field calibration walks the drive down from 0 and takes the end stop where the edge search
// puts it, ten sweep steps after the lens has come to rest on its stop: the reading there is the
// stop's. The first fit of the gravity sag starts from the record's own sag and counts three
// samples, and a record of another module is not applied.
TEST_F(CalibrationOnThePlant, FieldEndStopFindsWhereTheLensMeetsItsStop) {
  sLCApsFieldCalibration record{};
  driver_->ApsFieldCalibration(&record);
  // Facing up, as calibrated, the lens rests at neutral; each code moves it by the static gain.
  const sim::ResonantAxis::Parameters& p = plant_->parameters().focus;
  const double umPerCode = kMaPerCode * p.um_per_ma;
  const double contact = -(p.neutral_um - p.lower_stop_um) / umPerCode;
  EXPECT_LE(record.drive, contact);
  EXPECT_GE(record.drive, contact - 13 * 5);
  EXPECT_NEAR(record.w / kCountsPerUm, p.lower_stop_um, 0.5);
  // The end stop that the record reports, before and after the new offsets, is the plant's true
  // stop within 2 µm.
  for (const int32_t stop : {record.endStopBefore, record.endStopNew}) {
    EXPECT_NEAR(stop / 256.0, p.lower_stop_um, 2.0);
  }
  EXPECT_EQ(record.version, 2);
  EXPECT_EQ(record.fitCount, 3u);
  EXPECT_EQ(record.gravityZ, 0);  // no motion history
  EXPECT_EQ(record.sensorTemperature, 30 * 256);
  EXPECT_EQ(record.flags & 0x10u, 0u);

  // Applied with another serial, nothing changes; with the module's, the next run goes on.
  sLCCmdChApsFieldCalibration apply{};
  apply.record = record;
  std::memcpy(apply.record.serial, "OTHER00001", 10);
  driver_->ApsFieldCalibrationSet(&apply);
  EXPECT_EQ(driver_->fieldCalibration.fitCount, 0u);
  apply.record = record;
  driver_->ApsFieldCalibrationSet(&apply);
  EXPECT_EQ(driver_->fieldCalibration.fitCount, 3u);
  sLCApsFieldCalibration again{};
  driver_->ApsFieldCalibration(&again);
  EXPECT_EQ(again.fitCount, 4u);
}

// The start-up checks' parameters as the host sets and reads them: thresholds x 256 in, whole
// units out, margins of 600 giving limits of -1446 and 1446.
TEST_F(CalibrationOnThePlant, OffsetEstimationParametersRoundTrip) {
  sLCCmdChApsOffsetEstCal set{};
  set.record = {.scheme = 1,
                .forcedBackup = 0,
                .endStopSearchRequested = 0,
                .window = 3000,
                .offsetThreshold = 10240,
                .upperMargin = 600,
                .lowerMargin = 600,
                .searchLimit = 120,
                .firstCommandSample = 10,
                .firstCommandWait = 25,
                .stepSize = 1200,
                .varianceThreshold = 1024};
  driver_->ApsOffsetCalParamSet(&set);
  EXPECT_EQ(driver_->ApsSaturationLower(), -1446);
  EXPECT_EQ(driver_->ApsSaturationUpper(), 1446);
  EXPECT_EQ(driver_->apsEndStopSearchRequested, 0);
  sLCApsOffsetEstCal read{};
  sLCCmdChApsOffsetEstCalP get{};
  get.result = &read;
  driver_->ApsOffsetCalParamGet(&get);
  EXPECT_EQ(read.offsetThreshold, 40);
  EXPECT_EQ(read.varianceThreshold, 4u);
  EXPECT_EQ(read.window, 3000u);
  EXPECT_EQ(read.searchLimit, 120u);
  EXPECT_EQ(read.stepSize, 1200u);
  EXPECT_EQ(read.scheme, 1u);

  driver_->ApsILGainSetManual(768);
  EXPECT_EQ(driver_->apsGainOverrideValue, 768);
  driver_->EnableOffsetCorrection(true);
  EXPECT_EQ(driver_->apsOffsetCalculation, 1);
  driver_->EnableOffsetCorrection(false);
  EXPECT_EQ(driver_->apsOffsetCalculation, 1);
}

/// A stabiliser on the plant's two axes: a drive asks for its static travel, and its raw actuator
/// value grows with the current that asks for, saturating at 1023 a little beyond the stops.
class CPlantTorvi final : public COisDevice {
 public:
  static constexpr int kCodesPerUm = 8;

  explicit CPlantTorvi(sim::LensPlant& plant)
      : COisDevice("PlantTorvi", nullptr, nullptr, 0), plant_(plant) {}
  sOisCalData calibration{};

  int MoveToPosition(uint16_t) override { return 0; }
  int OisMoveToPosition(int x, int y, int* ax, int* ay) override {
    drive_[0] = x;
    drive_[1] = y;
    const double perMa = plant_.parameters().ois_x.um_per_ma;
    plant_.SetStabiliserCurrents(x / 256.0 / perMa, y / 256.0 / perMa);
    *ax = x;
    *ay = y;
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
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override {
    const auto raw = [](int drive) {
      return static_cast<int16_t>(std::clamp(drive * kCodesPerUm / 256, -1023, 1023));
    };
    *x = raw(drive_[0]);
    *y = raw(drive_[1]);
    return 0;
  }
  int OisGetActuatorIsSaturated() override { return 0; }
  uint16_t OisGetMeanTorviCurrent() override { return 0; }
  int OisStandby() override { return 0; }
  int OisSetRawActuatorValue(int16_t x, int16_t y) override {
    int ax = 0;
    int ay = 0;
    return OisMoveToPosition(x * 256 / kCodesPerUm, y * 256 / kCodesPerUm, &ax, &ay);
  }
  /// With `w` and `e`, the focus sensor's signals too, as the combined module reads them.
  int OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool, int16_t* w, int16_t* e) override {
    *h1 = static_cast<int16_t>(std::lround(plant_.x.Position() * 100.0));
    *h2 = static_cast<int16_t>(std::lround(plant_.y.Position() * 100.0));
    if (w != nullptr && e != nullptr) {
      *w = static_cast<int16_t>(std::lround(plant_.focus.Position() * kCountsPerUm));
      *e = 0;
    }
    return 0;
  }
  int OisTemperatureGet(uint16_t* celsius) override {
    *celsius = 25;
    return 0;
  }
  int OisCalibrationDataGet(sOisCalData* data) override {
    *data = calibration;
    return 0;
  }
  int OisCalibrationDataSet(const sOisCalData*) override { return 0; }
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool, bool) override {
    *px = calibration.hardStopPX;
    *nx = calibration.hardStopNX;
    *py = calibration.hardStopPY;
    *ny = calibration.hardStopNY;
  }

 private:
  sim::LensPlant& plant_;
  int drive_[2] = {};
};

/// The focus plant and a stabiliser on the same lens, with the module's stabiliser record.
class TorviCalibrationOnThePlant : public CalibrationOnThePlant {
 protected:
  TorviCalibrationOnThePlant() {
    driver_.reset();
    torvi_ = std::make_unique<CPlantTorvi>(*plant_);
    sOisCalData& cal = torvi_->calibration;
    cal.zulpCoefA[0] = cal.zulpCoefA[1] = 75.0f;  // as recorded; the plant is 60 Hz, Q 6
    cal.zulpCoefB[0] = cal.zulpCoefB[1] = 4.0f;
    const int stop = static_cast<int>(plant_->parameters().ois_x.upper_stop_um * 256);
    cal.hardStopPX = cal.hardStopPY = stop;
    cal.hardStopNX = cal.hardStopNY = -stop;
    driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), focus_.get(),
                                             torvi_.get(), &sensor_, nullptr,
                                             CLensCtrlDrv::Semaphores{}, 0, 1000, nullptr);
  }
  ~TorviCalibrationOnThePlant() override { driver_.reset(); }

  std::unique_ptr<CPlantTorvi> torvi_;
};

// Each axis' step finds the plant's stabiliser resonance and Q, not the record's, and the
// circular drive at 10 Hz its gain, 1 / (1 - (10/60)^2) of the static travel.
TEST_F(TorviCalibrationOnThePlant, PlantIdentificationFindsEachAxisResonance) {
  const sim::ResonantAxis::Parameters& axis = plant_->parameters().ois_x;
  sLCZulpIdentCalibration record{};
  sLCCmdChZulpIdentCalibrationP command{};
  command.result = &record;
  driver_->ZulpIdentCalibration(&command);
  const double gain = 1.0 / (1.0 - std::pow(10.0 / axis.resonance_hz, 2));
  for (const float fr : {record.frX, record.frY}) {
    EXPECT_NEAR(fr / 256.0f, axis.resonance_hz, 1.0);
  }
  for (const float q : {record.qX, record.qY}) {
    EXPECT_NEAR(q / 256.0f, axis.q, 0.1 * axis.q);
  }
  // The axes couple a little (2 % of the travel), which the circle feels.
  EXPECT_NEAR(record.gainX / 256.0f, gain, 0.06);
  EXPECT_NEAR(record.gainY / 256.0f, gain, 0.06);
  EXPECT_NEAR(record.frXDeviation / 256.0f, 75.0f - record.frX / 256.0f, 1e-3f);
  EXPECT_NE(record.flags & 0x8u, 0u);  // 75 Hz recorded, 60 found
  EXPECT_EQ(record.flags & 0x10u, 0u);
}

// The sweeps find the four stops where the plant has them: each is read with the lens held on its
// stop, so it lies within 2 µm of the stop, however coarse the sweep; their distance from the
// module's record is small enough that no flag is raised.
TEST_F(TorviCalibrationOnThePlant, EndStopsAreThePlantsStops) {
  sLCZulpEndStopCalibration record{};
  sLCCmdChZulpEndStopCalibrationP command{};
  command.result = &record;
  driver_->ZulpEndStopCalibration(&command);
  const double stop = plant_->parameters().ois_x.upper_stop_um * 256;
  const double expected[4] = {stop, -stop, stop, -stop};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(record.measured[i], expected[i], 2 * 256) << i;
    EXPECT_LE(std::abs(record.difference[i]), 1280) << i;
  }
  EXPECT_EQ(record.flags & 0x8u, 0u);
  EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(record.serial), "MODULE0001", 18), 0);
}

// Without a stabiliser the stabiliser's calibrations measure nothing: the records carry only the
// serial, and the differences to the record's stops are 0.
TEST_F(CalibrationOnThePlant, StabiliserCalibrationsWithoutAStabiliserMeasureNothing) {
  sLCZulpEndStopCalibration stops{};
  sLCCmdChZulpEndStopCalibrationP command{};
  command.result = &stops;
  driver_->ZulpEndStopCalibration(&command);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stops.measured[i], 0);
    EXPECT_EQ(stops.difference[i], 0);
  }
  EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(stops.serial), "MODULE0001", 18), 0);
}

// The interaction calibration visits its nine points at two focus positions and fits the pull of
// the stabiliser on the focus reading: a pull that is the same at both positions comes back as
// the coefficients at each.
TEST_F(TorviCalibrationOnThePlant, InteractionFitsTheStabilisersPullOnTheFocusReading) {
  const double surface[5] = {0.02, -3e-4, -0.015, 2e-4, 5e-5};
  focus_->stabiliser = true;
  std::copy(std::begin(surface), std::end(surface), focus_->surface);
  sLCApsZulpIntrCalibration record{};
  sLCCmdChApsZulpIntrCalibrationP command{};
  command.result = &record;
  driver_->ApsZulpIntrCalibration(&command);
  for (int k = 0; k < 5; ++k) {
    const double tolerance = 0.02 * std::fabs(surface[k]) + 2e-6;
    EXPECT_NEAR(record.coefficients[0][k], surface[k], tolerance) << "c" << k + 1 << " at p1";
    EXPECT_NEAR(record.coefficients[1][k], surface[k], tolerance) << "c" << k + 1 << " at p2";
  }
  EXPECT_EQ(record.flags & 0x80u, 0u);
}

// With the gel model switched on by the module's flag the window is centred on the nominal
// resonance, and the four gel words are the fit's or 9999 each; none is NaN.
TEST_F(CalibrationOnThePlant, GelModelFillsItsWordsOrMarksThemFailed) {
  driver_->apsArcDisable = 1;
  sLCAfIdentCalibration record{};
  sLCCmdChAfIdentCalibrationP command{};
  command.result = &record;
  driver_->AfIdentCalibration(&command);
  EXPECT_EQ(record.gelIdentified, 1);
  EXPECT_NEAR(record.fr / 256.0f, plant_->parameters().focus.resonance_hz, 8.0);
  const float words[4] = {record.gelResidues[0], record.gelResidues[1], record.gelZeros[0],
                          record.gelZeros[1]};
  const bool failed = words[0] == 9999.0f;
  for (float w : words) {
    EXPECT_TRUE(std::isfinite(w));
    EXPECT_EQ(w == 9999.0f, failed);
  }
}

// The focus loop's frames as the host gets them: in the raw mode the lens walks across its travel
// while the driver keeps its servo log, its statistics and its lens fields, and the outside judge
// recomputes the statistics and the mean position from the log of the same record.
class ApsFramesOnThePlant : public CalibrationOnThePlant {
 protected:
  static constexpr int kFrameMs = 33;

  ApsFramesOnThePlant() {
    driver_->EnableApsMetaData(true);
    driver_->EnableStatsMetaData(true);
    host_.resize(256 * 1024);
    const uint64_t present = (1ull << kHostMetaInput) | (1ull << kHostMetaLensTsd) |
                             (1ull << kHostMetaApsSamples) | (1ull << kHostMetaApsStatistics);
    HostMetaLayOut(present, kHostMetaSectionBytes, host_.size(), Host());
  }

  sCIspMetaDataShared* Host() { return reinterpret_cast<sCIspMetaDataShared*>(host_.data()); }

  /// Runs `ms` milliseconds with the raw drive `code(t)` at kernel tick t: the servo tick and its
  /// sample each millisecond, a frame every 33 ms.
  template <typename Code>
  void Run(int ms, Code code) {
    for (int i = 0; i < ms; ++i) {
      const sLCCmdApsActuator drive{{.channel = 0, .posted = 1, .reserved = {}},
                                    static_cast<int16_t>(code(KS_inqtime()))};
      driver_->ApsActuatorSet(&drive);
      driver_->TimerEvent(nullptr, 0);
      driver_->I2CEvent(nullptr, 0);
      if (KS_inqtime() % kFrameMs == 0) {
        driver_->ProcessFVSync();
        ASSERT_EQ(driver_->UpdateHostMetaData(Host(), host_.size(), IspTimeCodeGet()), 0);
        driver_->NewFrame(nullptr);
        driver_->ProcessRVSync();
      }
      vrm::os::TaskDelay(1);
    }
  }

  CLoopTimeCode timeCode_;
  std::vector<uint8_t> host_;
};

TEST_F(ApsFramesOnThePlant, TheHostStatisticsAgreeWithTheFramesServoLog) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ASSERT_EQ(driver_->Start(false), 0);
  // A sweep of some 70 um either side of the lens's rest, so that each frame sees the lens move.
  const auto sweep = [](int64_t t) { return std::lround(200.0 * std::sin(t * 0.02)); };
  Run(kFrameMs * 6, sweep);
  Run(kFrameMs - static_cast<int>(KS_inqtime() % kFrameMs), sweep);
  const std::string path = ::testing::TempDir() + "aps_statistics_host.bin";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(host_.data(), 1, host_.size(), out);
  std::fclose(out);
  judge::ExpectJudged(__FILE__, "lens_statistics_judge.py",
                      "{\"host\": \"" + path + "\", \"apsDevice\": true, \"motion\": false}");
}

// A frame that had no focus sample after frames that had: its means are 0, not the last frame's
// and not the quotient of an empty sum, while the modes and the marker are still written.
TEST_F(ApsFramesOnThePlant, AFrameWithoutFocusSamplesHasZeroMeans) {
  ASSERT_EQ(driver_->Start(false), 0);
  Run(kFrameMs * 2, [](int64_t t) { return std::lround(200.0 * std::sin(t * 0.02)); });
  ASSERT_NE(driver_->lensFields->meanStatisticsPosition, 0);
  for (int close = 0; close < 2; ++close) {  // the second closes a frame without samples
    driver_->ProcessRVSync();
    driver_->ProcessFVSync();
  }
  const sCIspMetaDataSharedInput& fields = *driver_->lensFields;
  for (int32_t mean :
       {fields.meanStatisticsPosition, static_cast<int32_t>(fields.focusWord), fields.meanEfl,
        fields.meanOpticalPosition, fields.meanTemperature, fields.meanDdf,
        fields.pinholeFocalLength, fields.meanOpenLoopPosition, fields.meanSecondZ}) {
    EXPECT_EQ(mean, 0);
  }
  EXPECT_EQ(fields.apsMode, uint32_t{kApsModeRaw});
  EXPECT_EQ(fields.pinholeValid, 1);
  const auto& statistics = *reinterpret_cast<const sLensApsStatistics*>(driver_->apsStatistics);
  for (float value :
       {statistics.positionDeviation, statistics.errorDeviation, statistics.meanMeasured,
        statistics.meanW, statistics.meanE, statistics.meanCoilCurrent}) {
    EXPECT_EQ(value, 0.0f);
  }
}

}  // namespace
}  // namespace irisk
