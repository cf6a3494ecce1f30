// The shared half of the AD5840-42 drivers: the focus code's window, landing and wake, and the
// stabilisation drive words, their budget and the end stops.

#include "irisk/drivers/actuators/CAutoFocusAD584x.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";
constexpr int32_t kStopInset = 8960;        // 35 um
constexpr int32_t kFarStop = 53760;         // 210 um
constexpr int32_t kFarStopLimit = 44800;    // 175 um
constexpr int32_t kVideoStopLimit = 23040;  // 90 um
constexpr float kMilliampsPerDrive = 0.0977f;

int16_t Signed12(uint32_t bits) {
  bits &= 0xFFF;
  return static_cast<int16_t>(bits >= 0x800 ? static_cast<int32_t>(bits) - 0x1000
                                            : static_cast<int32_t>(bits));
}

/// One step of a slow tracker toward 8 x |drive|.
int16_t Track(int16_t mean, int16_t drive) {
  const int32_t goal = 8 * std::abs(int32_t{drive});
  if (mean < goal) {
    return static_cast<int16_t>(mean + 1);
  }
  return mean >= 1 ? static_cast<int16_t>(mean - 1) : mean;
}

}  // namespace

CAutoFocusAD584x::CAutoFocusAD584x(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   const sChip& chipRow)
    : COisDevice(name, parent, bus, chipRow.address), chip(chipRow) {
  stepSize = 143;
  currentPosition = 0;
  softLandingStep = 3;
  bEnableFocusDACLimiting = 1;
  currentDac = kRestCode;
  oisVariant = 1;
}

void CAutoFocusAD584x::RegisterQueue(uint8_t reg, uint16_t value) {
  busController->EnqueueQuickWrite(chip.address, reg, 1, value, 2, kTimeout);
}

uint32_t CAutoFocusAD584x::Send() { return busController->Trigger(false, kI2CUpdateNone, 0); }

uint32_t CAutoFocusAD584x::RegisterRead(uint8_t reg, uint16_t* value) {
  uint8_t bytes[2] = {};
  const uint32_t status = busController->Read(chip.address, &reg, 1, bytes, sizeof bytes, kTimeout);
  if (status == 0) {
    *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  }
  return status;
}

void CAutoFocusAD584x::HallDecode(int16_t* h1, int16_t* h2) const {
  const uint8_t* b = streamBuffer;
  *h1 = Signed12(static_cast<uint32_t>(b[0]) << 4 | b[1] >> 4);
  *h2 = Signed12(static_cast<uint32_t>(b[1] & 0x0F) << 8 | b[2]);
}

uint16_t CAutoFocusAD584x::GravityClamped(int32_t code) const {
  return static_cast<uint16_t>(
      std::max<int32_t>(std::min<int32_t>(code, gravityLimitMac), gravityLimitInf));
}

int CAutoFocusAD584x::MoveToPosition(uint16_t position) {
  // Worked out in 32 bits: the window below holds any position to a code of the chip's field.
  targetDac = static_cast<uint16_t>(
      std::min<int32_t>(minHWPos + (((maxHWPos - minHWPos + 1) * int32_t{position}) >> 8), 0xFFFF));
  currentDac = focusEnabled != 0 ? GravityClamped(targetDac) : holdDac;
  FocusCodeSend(currentDac);
  currentPosition = position;
  return 0;
}

int CAutoFocusAD584x::FocusLimitsSet(uint16_t min, uint16_t max) {
  if (CAutoFocusDevice::FocusLimitsSet(min, max) != 0) {
    return 1;
  }
  gravityLimitInf = min;
  gravityLimitMac = max;
  BaseWindowCompute();
  return 0;
}

void CAutoFocusAD584x::FocusDACLimitingEnable(bool on) {
  bEnableFocusDACLimiting = on ? 1 : 0;
  BaseWindowCompute();
}

void CAutoFocusAD584x::SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                                        bool up) {
  if (config != nullptr) {
    *config = RingingFreeSlew(up, 16667, SlewMaxStep());
  }
}

void CAutoFocusAD584x::Rest() {
  if (PowerStateGet() != kPowerStandby && focusEnabled != 0) {
    if (currentDac != kRestCode) {
      FocusCodeSend(kRestCode);
    }
    // The target goes to rest with the coil, as the landing leaves it: a wake that found the
    // target still at the lower end would report the lens awake while it rests at no current.
    currentDac = targetDac = kRestCode;
  }
  PowerStateSet(kPowerStandby);
}

int CAutoFocusAD584x::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kLandingNs;
  }
  if (focusEnabled == 0) {
    FocusCodeSend(holdDac);
    Standby(true);
    return 1;
  }
  if (currentDac == kRestCode) {
    Standby(true);
    currentDac = targetDac = kRestCode;
  } else {
    currentDac = targetDac = kRestCode;
    FocusCodeSend(kRestCode);
  }
  return 1;
}

int CAutoFocusAD584x::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kLandingNs;
  }
  if (focusEnabled == 0) {
    FocusCodeSend(holdDac);
    return 1;
  }
  if (targetDac == minHWPos) {
    return 1;
  }
  targetDac = minHWPos;
  currentDac = GravityClamped(minHWPos);
  FocusCodeSend(currentDac);
  return 0;
}

int CAutoFocusAD584x::UpdateZGravity(float gravityZ, bool apply) {
  float gz = gravityZOverride != 0 ? gravityZOverrideValue : gravityZ;
  if (std::isnan(gz)) {
    return 0;  // the last gravity stays
  }
  // An accelerating module reads more than 1 g; the window stays within the limits.
  gz = std::clamp(gz, -1.0f, 1.0f);
  if (!GravityFollows(gz)) {
    return 0;
  }
  gravityUpdate = 0;
  gravityLimitInf = gravityBaseInf < minHWPos
                        ? minHWPos
                        : base::ClampedCast<uint16_t>((gravityBaseInf + minHWPos) * 0.5f +
                                                          gz * (gravityBaseInf - minHWPos) * 0.5f,
                                                      minHWPos, maxHWPos, minHWPos);
  gravityLimitMac = gravityBaseMac > maxHWPos
                        ? maxHWPos
                        : base::ClampedCast<uint16_t>((gravityBaseMac + maxHWPos) * 0.5f +
                                                          gz * (maxHWPos - gravityBaseMac) * 0.5f,
                                                      minHWPos, maxHWPos, maxHWPos);
  const uint16_t code = GravityClamped(targetDac);
  if (apply && code != currentDac) {
    FocusCodeSend(code);
    currentDac = code;
  }
  currentGravityZ = gz;
  return 0;
}

int CAutoFocusAD584x::OisSetRawActuatorValue(int16_t x, int16_t y) {
  x = std::clamp<int16_t>(x, -kDriveLimit, kDriveLimit);
  y = std::clamp<int16_t>(y, -kDriveLimit, kDriveLimit);
  rawDriveX = x;
  rawDriveY = y;
  uint32_t status = 0;
  if (!DriveWritable()) {
    vrm::CLogger::Print(kDeprecated);
  } else {
    const auto ux = static_cast<uint16_t>(x);
    const auto uy = static_cast<uint16_t>(y);
    // The three bytes travel in the queued request itself, most significant first.
    const uint32_t word =
        static_cast<uint32_t>((DriveModeBits() & 3) << 6 | ((ux >> 8) & 7) << 3 | ((uy >> 8) & 7))
            << 16 |
        static_cast<uint32_t>(ux & 0xFF) << 8 | (uy & 0xFF);
    busController->EnqueueQuickWrite(chip.streamAddress, 0, 0, word, 3, kTimeout);
    status = Send();
  }
  meanDriveX = Track(meanDriveX, x);
  meanDriveY = Track(meanDriveY, y);
  return static_cast<int>(status);
}

int CAutoFocusAD584x::OisStandby() {
  const int status = OisSetRawActuatorValue(0, 0);
  meanDriveX = meanDriveY = 0;
  return status;
}

int CAutoFocusAD584x::OisGetRawActuatorValue(int16_t* x, int16_t* y) {
  if (x != nullptr) {
    *x = rawDriveX;
  }
  if (y != nullptr) {
    *y = rawDriveY;
  }
  return 0;
}

int CAutoFocusAD584x::OisGetLastDriveValue(int* x, int* y) {
  if (x != nullptr) {
    *x = lastDriveX;
  }
  if (y != nullptr) {
    *y = lastDriveY;
  }
  return 0;
}

uint16_t CAutoFocusAD584x::OisGetMeanTorviCurrent() {
  return base::SaturatingCast<uint16_t>(static_cast<float>((meanDriveX + meanDriveY) >> 3) *
                                        kMilliampsPerDrive);
}

int CAutoFocusAD584x::OisGetActuatorIsSaturated() {
  const int32_t ax = std::abs(int32_t{rawDriveX});
  const int32_t ay = std::abs(int32_t{rawDriveY});
  if (ax > 1022 || ay > 1022 || ax + ay >= driveLimit) {
    return 1;
  }
  return boostEnabled == 0 && (ax > chip.saturation || ay > chip.saturation) ? 1 : 0;
}

int CAutoFocusAD584x::OisMoveToPosition(int x, int y, int* appliedX, int* appliedY) {
  const float t0 = oisCal.radiansFromXtoB[0];
  const float t1 = oisCal.radiansFromXtoB[1];
  const float m0 = micronsToBScaled[0];
  const float m1 = micronsToBScaled[1];
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  int32_t d1 = base::SaturatingCast<int32_t>((std::cos(t1) * fy - std::sin(t1) * fx) * m0 /
                                             axisDeterminant / 256.0f);
  int32_t d2 = base::SaturatingCast<int32_t>((std::sin(t0) * fx - std::cos(t0) * fy) * m1 /
                                             axisDeterminant / 256.0f);
  const int32_t limit = chip.boost && boostEnabled != 0 ? kDriveLimit : chip.axisLimit;
  d1 = std::clamp(d1, -limit, limit);
  d2 = std::clamp(d2, -limit, limit);
  const int32_t sum = std::abs(d1) + std::abs(d2);
  if (sum > driveLimit) {
    const float scale = static_cast<float>(driveLimit) / static_cast<float>(sum);
    d1 = base::SaturatingCast<int32_t>(static_cast<float>(d1) * scale);
    d2 = base::SaturatingCast<int32_t>(static_cast<float>(d2) * scale);
  }
  OisSetRawActuatorValue(static_cast<int16_t>(d1), static_cast<int16_t>(d2));
  const auto f1 = static_cast<float>(d1);
  const auto f2 = static_cast<float>(d2);
  lastDriveX =
      base::SaturatingCast<int32_t>(65536.0f * (std::cos(t0) * f1 / m0 + std::cos(t1) * f2 / m1));
  lastDriveY =
      base::SaturatingCast<int32_t>(65536.0f * (std::sin(t0) * f1 / m0 + std::sin(t1) * f2 / m1));
  if (appliedX != nullptr) {
    *appliedX = lastDriveX;
  }
  if (appliedY != nullptr) {
    *appliedY = lastDriveY;
  }
  return 0;
}

int CAutoFocusAD584x::OisCalibrationDataGet(sOisCalData* data) {
  if (data != nullptr) {
    std::memcpy(data, &oisCal, sizeof oisCal);
  }
  return 0;
}

void CAutoFocusAD584x::AxisDeterminantCompute() {
  const float t0 = oisCal.radiansFromXtoB[0];
  const float t1 = oisCal.radiansFromXtoB[1];
  axisDeterminant = 256.0f * (std::sin(t0) * std::cos(t1) - std::cos(t0) * std::sin(t1));
}

bool CAutoFocusAD584x::OisRecordUsable(const sOisCalData& cal, bool firstFormula) const {
  bool usable = std::isfinite(cal.calFudgeFactor);
  for (int i = 0; i < 2; ++i) {
    usable = usable && std::isfinite(cal.radiansFromXtoH[i]) &&
             std::isfinite(cal.radiansFromXtoB[i]) && cal.micronsToB[i] != 0 &&
             cal.hToMicrons[i] != 0 && (!firstFormula || cal.emCoupling[i] != 0);
  }
  // Coil axes at one angle leave no inverse of the drive matrix.
  usable = usable && std::fabs(std::sin(cal.radiansFromXtoB[0] - cal.radiansFromXtoB[1])) > 1e-3f;
  if (!usable) {
    VRM_ERROR("%s: stabilisation calibration refused: a scale is zero or no number\n", Name());
  }
  return usable;
}

bool CAutoFocusAD584x::LaterCalibrationTake(const sOisCalData* data, float boostScale,
                                            uint8_t actuator, uint16_t arc1, uint16_t arc2) {
  const bool first = data != nullptr && (data->oisFlags & kOisCalSecondFormula) == 0;
  if (data == nullptr || !OisRecordUsable(*data, first)) {
    return false;
  }
  std::memcpy(&oisCal, data, sizeof oisCal);
  AxisDeterminantCompute();
  for (int i = 0; i < 2; ++i) {
    micronsToBScaled[i] = oisCal.micronsToB[i];
  }
  if (first) {
    for (int i = 0; i < 2; ++i) {
      posScale[i] = static_cast<float>(oisCal.hToMicrons[i]) / (oisCal.emCoupling[i] / 256.0f);
      micronsToBScaled[i] =
          base::SaturatingCast<int16_t>(static_cast<float>(oisCal.micronsToB[i]) * boostScale);
    }
    // Each drive's field in the other axis's reading, in that reading's counts.
    couplingScale[0] =
        (256.0f / oisCal.micronsToB[1]) / (oisCal.hToMicrons[0] / 256.0f) * boostScale;
    couplingScale[1] =
        (256.0f / oisCal.micronsToB[0]) / (oisCal.hToMicrons[1] / 256.0f) * boostScale;
  }
  for (int i = 0; i < 4; ++i) {
    rawStops[i] = oisCal.hardStops[i];
  }
  StopsLimit();
  switch (actuator) {
    case 1:
      arcRegister = arc1;
      break;
    case 2:
      arcRegister = arc2;
      break;
    default:
      VRM_ERROR_AT(DbgLevel(), "%s: Invalid Actuator\n", Name());
      arcRegister = 0;
      break;
  }
  return true;
}

void CAutoFocusAD584x::StopsLimit() {
  for (int i = 0; i < 4; ++i) {
    const int32_t raw = rawStops[i];
    const int32_t sign = raw < 0 ? -1 : 1;
    if (std::abs(raw) > kFarStop) {
      limitedStops[i] = sign * kFarStopLimit;
    } else {
      // A stop inside the inset would cross zero and swap the sides of the stroke.
      limitedStops[i] = sign * std::max(std::abs(raw) - kStopInset, 0);
    }
  }
}

void CAutoFocusAD584x::OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited,
                                           bool video) {
  int32_t stops[4];
  for (int i = 0; i < 4; ++i) {
    stops[i] = limited ? limitedStops[i] : rawStops[i];
    if (limited && !video) {
      stops[i] = std::clamp(stops[i], -kVideoStopLimit, kVideoStopLimit);
    }
  }
  int* out[4] = {px, nx, py, ny};
  for (int i = 0; i < 4; ++i) {
    if (out[i] != nullptr) {
      *out[i] = stops[i];
    }
  }
}

void CAutoFocusAD584x::LaterPosition(int16_t h1, int16_t h2, int16_t second1, int16_t second2,
                                     int* x, int* y) const {
  const sOisCalData& c = oisCal;
  float p[2];
  if ((c.oisFlags & kOisCalSecondFormula) == 0) {
    // The first formula always takes the Y drive into the first reading and -X into the second.
    const float k0 = std::trunc(256.0f - static_cast<float>(c.emCoupling[0]) / 256.0f);
    const float k1 = std::trunc(256.0f - static_cast<float>(c.emCoupling[1]) / 256.0f);
    p[0] =
        ((h1 - couplingScale[0] * rawDriveY * k0) - static_cast<float>(c.neutralHallPosition[0])) *
        posScale[0];
    p[1] =
        ((h2 - couplingScale[1] * -rawDriveX * k1) - static_cast<float>(c.neutralHallPosition[1])) *
        posScale[1];
  } else {
    const float first = (h1 - static_cast<float>(c.emCoupling[0]) / 65536.0f * second1) -
                        static_cast<float>(c.neutralHallPosition[0]) / 256.0f;
    const float second = (h2 - static_cast<float>(c.emCoupling[1]) / 65536.0f * second2) -
                         static_cast<float>(c.neutralHallPosition[1]) / 256.0f;
    p[0] = static_cast<float>(c.hToMicrons[0]) / 256.0f * first;
    p[1] = static_cast<float>(c.hToMicrons[1]) / 256.0f * second;
  }
  const float a0 = c.radiansFromXtoH[0];
  const float a1 = c.radiansFromXtoH[1];
  if (x != nullptr) {
    *x = PositionClamped(std::cos(a0) * p[0] + std::cos(a1) * p[1]);
  }
  if (y != nullptr) {
    *y = PositionClamped(std::sin(a0) * p[0] + std::sin(a1) * p[1]);
  }
}

int32_t CAutoFocusAD584x::PositionClamped(float value) {
  return base::ClampedCast<int32_t>(value, -kPositionLimit, kPositionLimit, 0);
}

void CAutoFocusAD584x::CalibrationLines() const {
  const auto f = [](float value) { return static_cast<double>(value); };
  const sOisCalData& c = oisCal;
  InfoPrint(" hToMicrons              %8.8f %8.8f\n", c.hToMicrons[0] / 256.0,
            c.hToMicrons[1] / 256.0);
  InfoPrint(" emCoupling:             %8.8f %8.8f\n", c.emCoupling[0] / 256.0,
            c.emCoupling[1] / 256.0);
  InfoPrint(" neutralHallPosition:    %8.8d %8.8d\n", c.neutralHallPosition[0],
            c.neutralHallPosition[1]);
  InfoPrint(" micronsToB:             %8.8f %8.8f\n", c.micronsToB[0] / 256.0,
            c.micronsToB[1] / 256.0);
  if (chip.boost) {
    InfoPrint(" micronsToBScaled:       %8.8f %8.8f\n", micronsToBScaled[0] / 256.0,
              micronsToBScaled[1] / 256.0);
  }
  InfoPrint(" radiansFromXtoH:        %8.8f %8.8f\n", f(c.radiansFromXtoH[0]),
            f(c.radiansFromXtoH[1]));
  InfoPrint(" radiansFromXtoB:        %8.8f %8.8f\n", f(c.radiansFromXtoB[0]),
            f(c.radiansFromXtoB[1]));
  InfoPrint(" hallOffsetTrim:         %8.8d %8.8d\n", int{c.hallOffsetTrim[0]},
            int{c.hallOffsetTrim[1]});
  InfoPrint(" autofocusDampingGel:    %16s\n",
            c.autofocusDampingGel != 0 ? "    PRESENT" : "NOT PRESENT");
  InfoPrint(" torviDampingGel:       %16s\n",
            c.torviDampingGel != 0 ? "    PRESENT" : "NOT PRESENT");
  InfoPrint(" vcmSensitivity:         %8.8f\n", f(c.vcmSensitivity));
}

}  // namespace irisk
