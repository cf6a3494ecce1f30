// The ROHM64293 focus driver: probe, command words, standby and the ramps, and the gravity-blended
// open-loop model with its optics.

#include "irisk/drivers/actuators/CAutoFocusROHM64293.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/image_sensor_records.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint16_t kMove = 0xD000;
constexpr uint16_t kPark = 0x5000;
constexpr uint16_t kResonance = 0xE002;
constexpr uint16_t kReference = 0xD800;
constexpr uint16_t kWake = 0xF821;
constexpr uint8_t kIdentity = 0x0C;           // what the chip reads back after the 0xC0 byte
constexpr int32_t kResonanceCodes = 1 << 10;  // bits 12-3 of the resonance word

int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

CDeviceDriverPeripheral* CAutoFocusROHM64293::IsAttached(CSMBusController* bus, const char* name,
                                                         vrm::CObject* parent, const void* info,
                                                         uint32_t) {
  const uint16_t module = ModuleActuatorCode(static_cast<const sCImageSensorInfo*>(info));
  if ((module != kModuleRingingOff && module != kModuleRingingOn) || bus == nullptr) {
    return nullptr;
  }
  const uint8_t start = 0xC0;
  if (bus->Write(kAddress, nullptr, 0, &start, 1, kTimeout) != 0) {
    return nullptr;
  }
  uint8_t bytes[2] = {};
  const bool answered = bus->Read(kAddress, nullptr, 0, bytes, sizeof bytes, kTimeout) == 0;
  const uint8_t end = 0x00;
  bus->Write(kAddress, nullptr, 0, &end, 1, kTimeout);
  if (!answered || bytes[1] != kIdentity) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64293(name, parent, bus);
  if (module == kModuleRingingOn) {
    // The module's own reference position and resonance are not in the sensor's information
    // record, so the values for a module that gives none apply.
    driver->referencePos = 0x80;
    driver->vcmResFreq = 83.0f;
    driver->FocusISRCEnableSet(true);
  } else {
    driver->referencePos = 0x60;
    driver->vcmResFreq = 80.0f;
    driver->FocusISRCEnableSet(false);
  }
  vrm::CLogger::Print("refPos set to 0x%x\n", unsigned{driver->referencePos});
  vrm::CLogger::Print("vcmResFreq set to %f\n", static_cast<double>(driver->vcmResFreq));
  return driver;
}

CAutoFocusROHM64293::CAutoFocusROHM64293(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus)
    : CAutoFocusDevice(name, parent, bus, kAddress) {
  stepSize = 143;
  minHWPos = 132;
  maxHWPos = 732;
  currentDac = 384;
  currentPosition = 0;
  softLandingStep = 2;
  afSensitivity = 3.2f;
  dacToCurrent = 0.11730205f;
  sfrChartDistanceInf = 2700.0f;
  sfrChartDistanceMacro = 120.0f;
  peakInfDown = 132;
  peakMacroUp = 732;
  infDown = 132;
  macroUp = 1023;
  driverFlag = 0;
  apsFlag = 1;
}

CAutoFocusROHM64293::~CAutoFocusROHM64293() { Standby(true); }

void CAutoFocusROHM64293::WordSend(uint16_t word) {
  busController->EnqueueQuickWrite(kAddress, 0, 0, word, 2, kTimeout);
  busController->Trigger(false, kI2CUpdateNone, 0);
}

void CAutoFocusROHM64293::MoveSend(uint16_t dac) {
  // A code past 10 bits would spill into the mode and command bits.
  WordSend(static_cast<uint16_t>(kMove | modeSelect << 8 | std::min(dac, kDacTop)));
}

int CAutoFocusROHM64293::FocusISRCEnableSet(bool on) {
  enableISRC = on ? 1 : 0;
  modeSelect = on ? 4 : 0;
  return 0;
}

int CAutoFocusROHM64293::Standby(bool enter) {
  if (!enter) {
    int32_t code = Trunc(vcmResFreq * 20 / 100 - 9 + 0.5f);
    if (code < 0 || code >= kResonanceCodes) {
      // A resonance outside the word's field would set its command bits: the module's default.
      const float fallback = enableISRC != 0 ? 83.0f : 80.0f;
      code = Trunc(fallback * 20 / 100 - 9 + 0.5f);
    }
    WordSend(static_cast<uint16_t>(kResonance | code << 3));
    WordSend(static_cast<uint16_t>(kReference | referencePos));
    WordSend(kWake);
    PowerStateSet(kPowerActive);
    return 0;
  }
  const uint16_t park = static_cast<uint16_t>(referencePos * 4);
  if (PowerStateGet() != kPowerStandby) {
    if (currentDac != park) {
      MoveSend(park);
    }
    currentDac = park;
    PowerStateSet(kPowerStandby);
  }
  WordSend(static_cast<uint16_t>(kPark | modeSelect << 8 | (referencePos << 2)));
  return 0;
}

void CAutoFocusROHM64293::MoveToPosition(uint16_t position, uint16_t) {
  const uint16_t dac =
      static_cast<uint16_t>(minHWPos + ((uint32_t{maxHWPos} - minHWPos + 1) * position >> 8));
  MoveSend(dac);
  currentPosition = position;
  currentDac = std::min(dac, kDacTop);
}

int CAutoFocusROHM64293::GetLogicalOLPosFromCurrentDAC() {
  const int32_t low = nativeMin;
  const int32_t high = std::max<int32_t>(nativeMax, low);
  const int32_t d = std::clamp<int32_t>(lastDacWritten, low, high);
  return static_cast<uint16_t>(base::DivideOrZero((d - low) * 256, high - low + 1));
}

int CAutoFocusROHM64293::NativeFocusLimitsSet(uint16_t min, uint16_t max) {
  const int refused = FocusLimitsSet(min, max);
  infDown = minHWPos;
  macroUp = maxHWPos;
  nativeMin = minHWPos;
  nativeMax = maxHWPos;
  CalculateSearchRange();
  return refused;
}

float CAutoFocusROHM64293::Cubic(const float* c, float x) {
  return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
}

float CAutoFocusROHM64293::CubicSlope(const float* c, float x) {
  return c[1] + 2 * c[2] * x + 3 * c[3] * x * x;
}

void CAutoFocusROHM64293::GetInterpolatedVCMGravity(float gz) {
  const float u = (gz + 1) / 2;
  const float d = (1 - gz) / 2;
  for (int i = 0; i < 4; ++i) {
    blend.ummA[i] = u * up.ummA[i] + d * down.ummA[i];
    blend.mAum[i] = u * up.mAum[i] + d * down.mAum[i];
  }
  blend.linearLow = u * up.linearLow + d * down.linearLow;
  blend.linearHigh = u * up.linearHigh + d * down.linearHigh;
  blend.zLow = u * up.zLow + d * down.zLow;
  blend.zHigh = u * up.zHigh + d * down.zHigh;
  blend.stopBottom = u * up.stopBottom + d * down.stopBottom;
  blend.stopTop = u * up.stopTop + d * down.stopTop;
}

void CAutoFocusROHM64293::GetOLTargetPosition(int16_t dac, int* z, float) {
  const float d = dac;
  const float lo = blend.linearLow;
  const float hi = blend.linearHigh;
  float position;
  if (d > hi) {
    position = blend.zHigh + (d - hi) / kDacPerMa * CubicSlope(blend.ummA, hi / kDacPerMa) * 256;
  } else if (d < lo) {
    position = blend.zLow + (d - lo) / kDacPerMa * CubicSlope(blend.ummA, lo / kDacPerMa) * 256;
  } else {
    position = Cubic(blend.ummA, d / kDacPerMa) * 256;
  }
  position =
      std::clamp(position, blend.stopBottom * 256, std::max(blend.stopBottom, blend.stopTop) * 256);
  if (z != nullptr) {
    *z = Trunc(position);
  }
}

void CAutoFocusROHM64293::CalculateSearchRange() {
  const sApsCalData& r = record;
  up.linearLow = static_cast<float>(r.linear_Bottom_Delta_DAC - kDacZero);
  up.linearHigh = static_cast<float>(r.linear_Top_Delta_DAC - kDacZero);
  down.linearLow = static_cast<float>(r.linear_Bottom_Delta_down_DAC - kDacZero);
  down.linearHigh = static_cast<float>(r.linear_Top_Delta_down_DAC - kDacZero);
  up.zLow = Cubic(up.ummA, up.linearLow / kDacPerMa) * 256;
  up.zHigh = Cubic(up.ummA, up.linearHigh / kDacPerMa) * 256;
  down.zLow = Cubic(down.ummA, down.linearLow / kDacPerMa) * 256;
  down.zHigh = Cubic(down.ummA, down.linearHigh / kDacPerMa) * 256;
  const auto codes = [](uint16_t dac) { return (static_cast<float>(dac) - kDacZero) / kDacPerMa; };
  zMacroUp = Cubic(up.ummA, codes(macroUp)) * 256;
  zInfDown = Cubic(down.ummA, codes(infDown)) * 256;
  zMacroUpPeak = Cubic(up.ummA, codes(peakMacroUp)) * 256;
  zInfDownPeak = Cubic(down.ummA, codes(peakInfDown)) * 256;
  // Face up until the next change of gravity.
  GetInterpolatedVCMGravity(1.0f);
  int a = 0;
  int b = 0;
  GetOLTargetPosition(static_cast<int16_t>(r.Bottom_endStop_DAC - kDacZero), &a, 1.0f);
  GetOLTargetPosition(static_cast<int16_t>(r.Top_endStop_DAC - kDacZero), &b, 1.0f);
  calculatedBottom = a;
  calculatedTop = b;
  const float infDownUm = zInfDown / 256;
  const float macroUpUm = zMacroUp / 256;
  const float bottom = std::max(
      infDownUm - 30,
      std::min(std::max(static_cast<float>(a) / 256 + 10, std::min(up.zLow, down.zLow) / 256),
               infDownUm));
  const float top = std::min(macroUpUm + 30, std::min(static_cast<float>(b) / 256 - 10,
                                                      std::max(up.zHigh, down.zHigh) / 256));
  linearBottom = linearEnds[1] = Trunc(bottom * 256);
  linearTop = linearEnds[0] = Trunc(top * 256);
}

int CAutoFocusROHM64293::UpdateZGravity(float gz, bool) {
  if (gravityZOverride != 0) {
    gz = gravityZOverrideValue;
  }
  if (std::isnan(gz)) {
    return 0;
  }
  gz = std::clamp(gz, -1.0f, 1.0f);
  if (gz != currentGravityZ || gravityUpdate != 0) {
    gravityUpdate = 0;
    currentGravityZ = gz;
    GetInterpolatedVCMGravity(gz);
  }
  return 0;
}

void CAutoFocusROHM64293::MoveToPositionInternal(float position, int* z, bool force) {
  const float current = Cubic(blend.mAum, position / 256);
  const int16_t raw = static_cast<int16_t>(Trunc(current * kDacPerMa) + kDacZero);
  const uint16_t dac = static_cast<uint16_t>(std::clamp<int32_t>(raw, 0, kDacTop));
  currentDac = dac;
  if (dac != lastDacWritten || force) {
    MoveSend(dac);
  }
  lastDacWritten = dac;
  GetOLTargetPosition(static_cast<int16_t>(dac - kDacZero), z, currentGravityZ);
}

void CAutoFocusROHM64293::APSMoveToPositionOL(int position, int* z) {
  MoveToPositionInternal(static_cast<float>(position), z, false);
}

void CAutoFocusROHM64293::ApsSetRawActuatorValue(int16_t value) {
  const uint16_t dac = static_cast<uint16_t>(std::clamp<int32_t>(value, 0, kDacTop));
  if (dac != lastDacWritten) {
    MoveSend(dac);
  }
  lastDacWritten = dac;
}

void CAutoFocusROHM64293::ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coil, bool) {
  if (s1 != nullptr) {
    *s1 = 0;
  }
  if (s2 != nullptr) {
    *s2 = 0;
  }
  if (coil != nullptr) {
    *coil = 0;
  }
}

void CAutoFocusROHM64293::APSGetRawActuatorValue(int16_t* value) {
  if (value != nullptr) {
    *value = static_cast<int16_t>(lastDacWritten);
  }
}

void CAutoFocusROHM64293::APSDeltaGetPosition(int* z, int, int, float, bool, bool) {
  int position = 0;
  GetOLTargetPosition(static_cast<int16_t>(lastDacWritten - kDacZero), &position, currentGravityZ);
  olPosition = linearPosition = measuredPosition = position;
  meta[4] = meta[5] = position;
  meta[8] = Trunc(currentGravityZ * 256);
  meta[9] = meta[11] = 0;
  if (z != nullptr) {
    *z = position;
  }
}

void CAutoFocusROHM64293::APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) {
  if (sample != nullptr) {
    std::memcpy(sample->words, meta, sizeof meta);
  }
}

void CAutoFocusROHM64293::APSCalibrationDataSet(const sApsCalData* incoming) {
  if (incoming == nullptr) {
    return;
  }
  std::memcpy(&record, incoming, sizeof record);
  sApsCalData& r = record;
  up = {.ummA = {r.aps_vcm_c0_ummA, r.aps_vcm_c1_ummA, r.aps_vcm_c2_ummA, r.aps_vcm_c3_ummA},
        .mAum = {r.aps_vcm_c0_mAum, r.aps_vcm_c1_mAum, r.aps_vcm_c2_mAum, r.aps_vcm_c3_mAum},
        .stopBottom = r.aps_bottomEndStop_zPos,
        .stopTop = r.aps_topEndStop_zPos};
  down = {.ummA = {r.aps_vcm_down_c0_ummA, r.aps_vcm_down_c1_ummA, r.aps_vcm_down_c2_ummA,
                   r.aps_vcm_down_c3_ummA},
          .mAum = {r.aps_vcm_down_c0_mAum, r.aps_vcm_down_c1_mAum, r.aps_vcm_down_c2_mAum,
                   r.aps_vcm_down_c3_mAum},
          .stopBottom = r.aps_down_bottomEndStop_zPos,
          .stopTop = r.aps_down_topEndStop_zPos};
  peakInfDown = r.infdPeak;
  peakMacroUp = r.mcupPeak;
  neutralPosition = static_cast<uint32_t>(Trunc(r.aps_vcm_c0_ummA * 256));
  gravitySag = static_cast<uint32_t>(
      Trunc(std::fabs(r.aps_vcm_c0_ummA - r.aps_vcm_down_c0_ummA) * 0.5f * 256));
  // The face-up current polynomial about the neutral position.
  const float n = r.aps_vcm_c0_ummA;
  const float c0 = r.aps_vcm_c0_mAum;
  const float c1 = r.aps_vcm_c1_mAum;
  const float c2 = r.aps_vcm_c2_mAum;
  const float c3 = r.aps_vcm_c3_mAum;
  r.aps_vcm_d3_Delta = c3;
  r.aps_vcm_d2_Delta = c2 + 3 * c3 * n;
  r.aps_vcm_d1_Delta = c1 + 2 * c2 * n + 3 * c3 * n * n;
  r.aps_vcm_d0_Delta = c0 + c1 * n + c2 * n * n + c3 * n * n * n;
  tempCoefficient = r.EFL_Model_Temp_COE;
  sfrChartDistanceInf = r.chartDistanceA;
  sfrChartDistanceMacro = r.chartDistanceB;
  CalculateSearchRange();
  APSGetFocusOffset();
  nativeMin = minHWPos;
  nativeMax = maxHWPos;
}

void CAutoFocusROHM64293::APSGetFocusOffset() {
  focusOffset = Trunc(record.apsOpticalOffset * 256 * 1000);
}

int CAutoFocusROHM64293::APSGetOpticalFocusPosition(int di) {
  lastOpticalPosition = Trunc(static_cast<float>(focusOffset + di) * 256 * 0.001f);
  return lastOpticalPosition;
}

uint32_t CAutoFocusROHM64293::ApsGetEFL() {
  const sApsCalData& r = record;
  return static_cast<uint32_t>(
      Trunc(((sensorTemperature - r.EFL_Temp_Delta) - r.EFL_Temp_Delta_Offset) * tempCoefficient *
                65536 / 1000 +
            static_cast<float>(r.EFL)));
}

int CAutoFocusROHM64293::APSGetObjectDistance(int position) {
  const float e = static_cast<float>(ApsGetEFL());
  const float x = std::max(256 / e - 256 / static_cast<float>(position), -0.0001f);
  lastObjectDistance = x < 0.0001f ? Trunc(0.1f / x) : 1000;
  return lastObjectDistance;
}

int CAutoFocusROHM64293::APSGetPositionFromObjectDistance(int distance) {
  const float e = static_cast<float>(ApsGetEFL()) / 65536;
  return Trunc(65536000 / (256 / e + (static_cast<float>(distance) / 65536) / -10)) - focusOffset;
}

void CAutoFocusROHM64293::GetHyperFocalObjectDistance(int efl, float* k, int* distance) {
  constexpr float kCircle = 0.00324f;
  const float f = static_cast<float>(efl) / 65536;
  if (k != nullptr) {
    *k = kCircle;
  }
  if (distance != nullptr) {
    *distance = static_cast<int>(static_cast<uint32_t>(Trunc((f + f * f / kCircle) * 0.1f)) << 8);
  }
}

uint32_t CAutoFocusROHM64293::ApsGetDDF() {
  return static_cast<uint32_t>(
      Trunc(record.dynamicDistortionFactor_m * static_cast<float>(measuredPosition) * 1000 +
            record.dynamicDistortionFactor_b * 1000 * 256));
}

int CAutoFocusROHM64293::InfinityToStandby(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kStepNs;
  }
  const uint16_t target = static_cast<uint16_t>(referencePos * 4);
  if (currentDac == target) {
    Standby(true);
    return 1;
  }
  uint16_t next = target;
  if (enableISRC == 0) {
    // One step toward the parking code, landing on it rather than past it.
    next = target > currentDac
               ? static_cast<uint16_t>(std::min<uint32_t>(currentDac + softLandingStep, target))
               : static_cast<uint16_t>(std::max<int32_t>(currentDac - softLandingStep, target));
  }
  currentDac = next;
  MoveSend(next);
  return currentDac == target ? 1 : 0;
}

int CAutoFocusROHM64293::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kStepNs;
  }
  if (currentDac == minHWPos) {
    return 1;
  }
  uint16_t next = minHWPos;
  const uint32_t away = currentDac > minHWPos ? currentDac - minHWPos : minHWPos - currentDac;
  if (enableISRC == 0 && away >= softLandingStep && softLandingStep != 0) {
    next = currentDac > minHWPos ? static_cast<uint16_t>(currentDac - softLandingStep)
                                 : static_cast<uint16_t>(currentDac + softLandingStep);
  }
  currentDac = next;
  MoveSend(next);
  return 0;
}

uint32_t CAutoFocusROHM64293::InfinityToStandbyDelayGet() {
  if (enableISRC != 0) {
    return kRingingNs;
  }
  return softLandingStep != 0 ? uint32_t{minHWPos} / softLandingStep * kStepNs : 0;
}

void CAutoFocusROHM64293::SoftwareSlewRateControlConfigGet(
    CAutoFocusSoftwareSlewRateConfigGet* config, bool enable) {
  if (config == nullptr) {
    return;
  }
  if (enableISRC != 0) {
    *config = {.limit = static_cast<uint16_t>(enable ? 0xFF : 0),
               .stepSize = 1,
               .stepDelay = 16667,
               .slrLimit = static_cast<uint16_t>(enable ? 0 : 0xFF),
               .slrStepSize = 1,
               .slrStepDelay = 1000,
               .stepControl = 0,
               .rate = 1,
               .maxStep = 170,
               .buffer = 0};
  } else {
    *config = {.limit = static_cast<uint16_t>(enable ? 0xFF : 0),
               .stepSize = 4,
               .stepDelay = 1900,
               .slrLimit = static_cast<uint16_t>(enable ? 80 : 200),
               .slrStepSize = 1,
               .slrStepDelay = 700,
               .stepControl = 1,
               .rate = 4,
               .maxStep = 6,
               .buffer = 0};
  }
}

void CAutoFocusROHM64293::Info() const {
  CAutoFocusDevice::Info();
  InfoPrint("  referencePos   = 0x%02x\n", unsigned{referencePos});
  InfoPrint("  vcmResFreq(Hz) = %f\n", static_cast<double>(vcmResFreq));
  InfoPrint("  enableISRC     = 0x%02x\n", unsigned{enableISRC});
  InfoPrint("  modeSelect     = 0x%02x\n", unsigned{modeSelect});
  InfoPrint("  camera project = 0x%02x\n", unsigned{cameraProject});
  InfoPrint("  sensitivity    = %f um/mA\n", static_cast<double>(afSensitivity));
  InfoPrint("  sfr chart distance inf, macro: %f, %f\n", static_cast<double>(sfrChartDistanceInf),
            static_cast<double>(sfrChartDistanceMacro));
  InfoPrint("  inf down, macro up:            %u, %u\n", unsigned{infDown}, unsigned{macroUp});
  InfoPrint("  peak inf down, macro up:       %u, %u\n", unsigned{peakInfDown},
            unsigned{peakMacroUp});
  InfoPrint("*****************************************\n");
  InfoPrint("CAutoFocusROHM64293::VCM Calibration Data: \n");
  InfoCalibration();
}

void CAutoFocusROHM64293::InfoCalibration() const {
  const auto f = [](float value) { return static_cast<double>(value); };
  const sApsCalData& r = record;
  InfoPrint("***** Face Up \n");
  InfoPrint("aps_vcm_c0..c3_ummA %f %f %f %f\n", f(up.ummA[0]), f(up.ummA[1]), f(up.ummA[2]),
            f(up.ummA[3]));
  InfoPrint("aps_vcm_c0..c3_mAum %f %f %f %f\n", f(up.mAum[0]), f(up.mAum[1]), f(up.mAum[2]),
            f(up.mAum[3]));
  InfoPrint("linear_Bottom_Delta_DAC %d linear_Top_Delta_DAC %d\n", int{r.linear_Bottom_Delta_DAC},
            int{r.linear_Top_Delta_DAC});
  InfoPrint("aps_bottomEndStop_zPos %f aps_topEndStop_zPos %f\n", f(r.aps_bottomEndStop_zPos),
            f(r.aps_topEndStop_zPos));
  InfoPrint("***** Face Down \n");
  InfoPrint("aps_vcm_down_c0..c3_ummA %f %f %f %f\n", f(down.ummA[0]), f(down.ummA[1]),
            f(down.ummA[2]), f(down.ummA[3]));
  InfoPrint("aps_vcm_down_c0..c3_mAum %f %f %f %f\n", f(down.mAum[0]), f(down.mAum[1]),
            f(down.mAum[2]), f(down.mAum[3]));
  InfoPrint("linear_Bottom_Delta_down_DAC %d linear_Top_Delta_down_DAC %d\n",
            int{r.linear_Bottom_Delta_down_DAC}, int{r.linear_Top_Delta_down_DAC});
  InfoPrint("aps_down_bottomEndStop_zPos %f aps_down_topEndStop_zPos %f\n",
            f(r.aps_down_bottomEndStop_zPos), f(r.aps_down_topEndStop_zPos));
  InfoPrint("***** Distortion \n");
  InfoPrint("dynamicDistortionFactor_m %f dynamicDistortionFactor_b %f\n",
            f(r.dynamicDistortionFactor_m), f(r.dynamicDistortionFactor_b));
  InfoPrint("***** Laser Measurements \n");
  InfoPrint("InfDownPeak zPos (NVM)    %f\n", f(r.infDownPeakZPos));
  InfoPrint("MacroUp  zPos (NVM)       %f\n", f(r.macroUpZPos));
  InfoPrint("***** Calculated Position \n");
  InfoPrint("m_zInfDown %f m_zMacroUp %f m_zInfDownPeak %f m_zMacroUpPeak %f\n", f(zInfDown / 256),
            f(zMacroUp / 256), f(zInfDownPeak / 256), f(zMacroUpPeak / 256));
  InfoPrint("calculated end stops %f %f\n", calculatedBottom / 256.0, calculatedTop / 256.0);
  InfoPrint("***** DAC Values \n");
  InfoPrint("infdPeak %u mcupPeak %u Bottom_endStop_DAC %d Top_endStop_DAC %d\n",
            unsigned{r.infdPeak}, unsigned{r.mcupPeak}, int{r.Bottom_endStop_DAC},
            int{r.Top_endStop_DAC});
  InfoPrint("***** Focus Search \n");
  InfoPrint("linearBottom %d linearTop %d\n", linearBottom, linearTop);
}

}  // namespace irisk
