// The calibrations' shared frame and sample reads.

#include "irisk/drivers/lens/lens_calibration_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

// The chip whose actuators take their device power from the supply around a calibration.
constexpr uint32_t kSwitchedPowerChip = 9;
constexpr uint32_t kActuatorPowerBits = 3;
constexpr int kPowerOnTicks = 20;
constexpr int kTemperatureSettleTicks = 10;
constexpr float kMotionLimit = 1.2f;  // g on any axis
constexpr float kHottest = 65.0f;     // °C
// The limit itself passes: CommonModeFlag compares strictly, so a common mode of 10001 or -10001
// is accepted and 10002 is flagged.
constexpr int32_t kCommonModeLimit = 10001;

// Tested afresh by PowerOn and PowerOff; on other chips, or without a supply instance, both do
// nothing and PowerOn skips its wait.
bool SwitchesPower() {
  return ChipIDGet() == kSwitchedPowerChip && CPowerSupply::instance != nullptr;
}

}  // namespace

void CLensCalibrationRun::PowerOn() {
  if (SwitchesPower()) {
    CPowerSupply::instance->TurnOnDevicePower(kActuatorPowerBits);
    vrm::os::TaskDelay(kPowerOnTicks);
  }
}

void CLensCalibrationRun::PowerOff() {
  if (SwitchesPower()) {
    CPowerSupply::instance->TurnOffDevicePower(kActuatorPowerBits);
  }
}

// Without a sensor the temperature stays 0 and the serial all zeros, and a temperature of 0 passes
// both limits of TemperatureFlag.
void CLensCalibrationRun::ReadModule() {
  CImageSensor* sensor = driver_.imageSensor;
  temperature = 0.0f;
  std::memset(serial_, 0, sizeof(serial_));
  if (sensor == nullptr) {
    return;
  }
  // The first read after the forced-read flag may still be the sensor's old value.
  sensor->TemperatureForceReadSet(true);
  static_cast<void>(sensor->SensorTemperatureReadGet());
  vrm::os::TaskDelay(kTemperatureSettleTicks);
  temperature = sensor->SensorTemperatureReadGet();
  // Cleared only after the second read, so that both reads and the wait between them happen with
  // forcing on.
  sensor->TemperatureForceReadSet(false);
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  std::memcpy(serial_, info.module.serial, sizeof(serial_));
}

void CLensCalibrationRun::EnterRawMode() {
  if (CLensService::instance != nullptr) {
    CLensService::instance->SetApsRunMode(driver_.channel, kApsModeRaw);
  }
  // Set even when there is no lens service, so the driver's own mode is raw either way.
  driver_.apsMode = kApsModeRaw;
}

// StabiliserSample uses the stabiliser without a null check, so a calibration that calls it has to
// ask with needsStabiliser true.
bool CLensCalibrationRun::Measurable(bool needsStabiliser) const {
  return driver_.ApsPresent() && (!needsStabiliser || driver_.oisDevice != nullptr);
}

void CLensCalibrationRun::BiasesOn() {
  driver_.focusDevice->SetAPSBias(true);
  if (driver_.oisDevice != nullptr) {
    driver_.oisDevice->SetOISBias(true);
  }
}

void CLensCalibrationRun::BiasesOff() {
  driver_.focusDevice->SetAPSBias(false);
  if (driver_.oisDevice != nullptr) {
    driver_.oisDevice->SetOISBias(false);
  }
}

// The callback runs after the reset and before the start, for settings that belong between the
// two; null goes straight to the start.
void CLensCalibrationRun::ResetAndStart(void (*between)(CLensCtrlDrv&)) {
  driver_.focusDevice->Reset();
  if (between != nullptr) {
    between(driver_);
  }
  driver_.focusDevice->Start();
}

// On motion this sets the flag and has already switched the power off when it returns false; on
// quiet, flags is left untouched.
bool CLensCalibrationRun::MotionQuiet(uint32_t* flags) {
  CMotionService* motion = CMotionService::instance;
  uint64_t latest = 0;
  if (motion == nullptr || !motion->GetLatestIndex(latest)) {
    return true;
  }
  // A reference into the driver, so the place reached in the history outlasts this run.
  uint64_t& index = driver_.motionCheckIndex;
  if (latest < index) {
    // The history started again: look from its newest sample on.
    index = latest;
    return true;
  }
  float largest = 0.0f;
  // Both ends are included: from index 100 with latest 104 five samples are examined, and the next
  // call starts at 104 again.
  for (uint64_t i = index; i <= latest; ++i) {
    const sMotionDataMeta* sample = motion->GetRawMotionDataByIndex(i);
    if (sample == nullptr) {
      continue;
    }
    const sVector3d& a = sample->acceleration;
    // Each axis is judged alone, not the vector's length: (1.0, 1.0, 0) g passes although its
    // length is about 1.41.
    largest = std::max({largest, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  }
  index = latest;
  if (!(largest > kMotionLimit)) {
    return true;
  }
  *flags = kLensCalMotion;
  PowerOff();
  return false;
}

// With a stabiliser the w and e readings come through it; without one the focus device supplies
// them and oisX and oisY stay 0.
CLensCalibrationRun::sPositionReading CLensCalibrationRun::PositionRead(int16_t drive) {
  sPositionReading r{};
  if (COisDevice* ois = driver_.oisDevice) {
    int16_t hall[2] = {};
    int16_t raw[2] = {};
    ois->OisGetRawSensorMeasurement(&hall[0], &hall[1], true, &r.w, &r.e);
    ois->OisGetPosition(&r.oisX, &r.oisY, false);
    // Given the same pair as the call before, so what it stores there is what PositionOf receives.
    ois->OisGetLastPositionWoFudge(&r.oisX, &r.oisY);
    ois->OisGetRawActuatorValue(&raw[0], &raw[1]);
  } else {
    int resistance = 0;
    driver_.focusDevice->ApsGetRawSensorMeasurement(&r.w, &r.e, &resistance, true);
  }
  r.position = PositionOf(r.w, r.e, drive, r.oisX, r.oisY);
  return r;
}

int32_t CLensCalibrationRun::PositionSample(int16_t drive, int16_t* w, int16_t* e) {
  vrm::os::TaskDelay(1);
  const sPositionReading r = PositionRead(drive);
  if (w != nullptr) {
    *w = r.w;
  }
  if (e != nullptr) {
    *e = r.e;
  }
  return r.position;
}

CLensCalibrationRun::sStabiliserSample CLensCalibrationRun::StabiliserSample() {
  vrm::os::TaskDelay(1);
  sStabiliserSample s{};
  COisDevice* ois = driver_.oisDevice;
  int16_t hall[2] = {};
  ois->OisGetRawSensorMeasurement(&hall[0], &hall[1], true, &s.w, &s.e);
  int x = 0;
  int y = 0;
  ois->OisGetPosition(&x, &y, false);
  s.x = x;
  s.y = y;
  ois->OisGetRawActuatorValue(&s.driveX, &s.driveY);
  return s;
}

// The raw pair, the temperature and the drive are handed to the focus device before the position
// is asked for, so this changes the device's state.
int32_t CLensCalibrationRun::PositionOf(int16_t w, int16_t e, int16_t drive, int oisX, int oisY) {
  CAutoFocusDevice* focus = driver_.focusDevice;
  focus->SetAPSRaw(w, e, temperature);
  focus->ApsSetRawActuatorValueManual(drive);
  int position = 0;
  focus->APSDeltaGetPosition(&position, oisX, oisY, 0.0f, false, true);
  return position;
}

void CLensCalibrationRun::SetOffsetAside() {
  CAutoFocusDevice* focus = driver_.focusDevice;
  // The estimate must be saved before the next line zeroes it.
  focus->ApsSavedOffsetEstimateSet(focus->ApsOffsetEstimateGet());
  focus->ApsOffsetEstimateSet(0.0f);
}

int32_t CLensCalibrationRun::PositionSignal(int16_t w, int16_t e) const {
  return driver_.focusDevice->ApsSensorPolarityGet() != 0 ? int32_t{w} + e : int32_t{w} - e;
}

// The opposite sign to PositionSignal: with nonzero polarity, w = 6000 and e = -4002 give a signal
// of 1998 and a common mode of 10002, which is flagged.
int32_t CLensCalibrationRun::CommonModeSignal(int16_t w, int16_t e) const {
  return driver_.focusDevice->ApsSensorPolarityGet() != 0 ? int32_t{w} - e : int32_t{w} + e;
}

uint32_t CLensCalibrationRun::CommonModeFlag(int16_t w, int16_t e) const {
  const int32_t common = CommonModeSignal(w, e);
  return common < -kCommonModeLimit || common > kCommonModeLimit ? kLensCalCommonMode : 0;
}

uint32_t CLensCalibrationRun::TemperatureFlag(bool lowLimit) const {
  if (temperature > kHottest) {
    return kLensCalTemperature;
  }
  // Written as a negated comparison so that a NaN temperature is also flagged when the low limit
  // applies; exactly 0 passes.
  return lowLimit && !(temperature >= 0.0f) ? kLensCalTemperature : 0;
}

void CLensCalibrationRun::SerialCopy(uint8_t (&serial)[kLensModuleSerialBytes]) const {
  std::memcpy(serial, serial_, sizeof(serial));
}

}  // namespace irisk
