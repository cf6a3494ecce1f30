// The ROHM64305's chip half: probe, register set-up, logical and closed-loop moves, the gravity
// window and DAC limits, ringing suppression, standby, landing and wake.

#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// Turns logical positions and micrometre targets into 11-bit DAC codes and keeps them inside a
// window that follows gravity. Reset must run first: it stores revisionWord and supported, which
// gate DAC writes, and loads the registers. Logical moves scale into minHWPos..maxHWPosLimited,
// while micrometre moves meet in DriveTo. Setting limits runs updateAFDACLimits, whose deltaInfMax
// and deltaMacMax UpdateZGravity then blends into gravityLimitInf and gravityLimitMac. The move
// paths share lastDacWritten, which lets some of them skip a code already sent.
constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr int16_t kSupportedRevision = 0xB0;  // revisions above this one are supported
constexpr const char* kDeprecated =
    "CAutoFocusROHM64305 line %d ERROR: deprecated hardware.  This device is not supported \n";
// These two numbers fill the %d in kDeprecated, so the log tells a refusal in Reset from one in
// DacWrite.
constexpr int kDeprecatedResetLine = 383;
constexpr int kDeprecatedWriteLine = 797;

namespace reg {
constexpr uint8_t kIdentity = 0x00;
constexpr uint8_t kRevision = 0x01;
constexpr uint8_t kIsrc = 0x02;
constexpr uint8_t kDac = 0x03;
constexpr uint8_t kMode = 0x04;
constexpr uint8_t kResonance = 0x06;
constexpr uint8_t kAfeOffset = 0x10;
constexpr uint8_t kAfe11 = 0x11;
constexpr uint8_t kAfeOffsetC = 0x12;
constexpr uint8_t kSetup13 = 0x13;
constexpr uint8_t kSetup14 = 0x14;
constexpr uint8_t kSetup15 = 0x15;
constexpr uint8_t kSetup16 = 0x16;
constexpr uint8_t kSetup17 = 0x17;
constexpr uint8_t kSetup3D = 0x3D;
constexpr uint8_t kStandby3E = 0x3E;
constexpr uint8_t kSetup3F = 0x3F;
constexpr uint8_t kSetup40 = 0x40;
constexpr uint8_t kSetup41 = 0x41;
constexpr uint8_t kSetup42 = 0x42;
}  // namespace reg

constexpr uint16_t kIsrcOff = 0x0101;
constexpr uint16_t kIsrcOn = 0x0301;
constexpr uint16_t kModeSetup = 0x4000;
constexpr uint16_t kModeClosed = 0xC000;
// This is kResonanceFlag plus code 0x75, 117, which by the formula in Reset stands for 49.2 + 69 *
// 0.4 = 76.8 Hz.
constexpr uint16_t kResonanceDefault = 0x0275;
constexpr uint16_t kResonanceFlag = 0x200;
constexpr uint8_t kOptionCurrentMode = 0xF8;
constexpr uint8_t kModuleNoCurrentMode = 0x1A;

// The velocity filter of the open-loop moves: a first-order low pass, and the measured velocity's
// decay.
constexpr float kFilterInput = 0.11216024f;
// Twice the input factor plus this pole is 1, so a steady input comes out unchanged. Changing one
// without the other would make the output settle away from the target.
constexpr float kFilterPole = 0.7756795f;
constexpr float kVelocityDecay = 0.04321f;
constexpr int32_t kFilterSettle = 4;

// Limits instead of masking: -5 gives 0 and 2100 gives 2047, where the low 11 bits of 2100 would
// give 52.
uint16_t ClampDac(int32_t dac) { return static_cast<uint16_t>(std::clamp(dac, 0, 2047)); }

}  // namespace

// Requires the Hall port to answer, then an identity of 00 05 or 00 09. The low byte becomes
// chipId, which selects the register set in Reset. Reset has not run when the driver is returned,
// so the caller still has to bring the chip up.
CDeviceDriverPeripheral* CAutoFocusROHM64305::IsAttached(CSMBusController* bus, const char* name,
                                                         vrm::CObject* parent, const void*,
                                                         uint32_t) {
  if (bus == nullptr) {
    return nullptr;
  }
  const uint8_t identity = reg::kIdentity;
  uint8_t bytes[2] = {};
  if (bus->Read(kHallAddress, &identity, 1, bytes, sizeof bytes, kTimeout) != 0) {
    // A module without this chip is what the probe expects, not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  // The second read's status is ignored; bytes still at 0xFF match neither identity.
  bytes[0] = bytes[1] = 0xFF;
  bus->Read(kAddress, &identity, 1, bytes, sizeof bytes, kTimeout);
  if (bytes[0] != 0 || (bytes[1] != 5 && bytes[1] != 9)) {
    return nullptr;
  }
  return new CAutoFocusROHM64305(name, parent, bus, kAddress, bytes[1]);
}

CAutoFocusROHM64305::CAutoFocusROHM64305(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus, uint64_t id, uint16_t chip)
    : CAutoFocusROHMHall(name, parent, bus, static_cast<uint32_t>(id), kLandingNs), chipId(chip) {
  minHWPos = 0;
  maxHWPos = kDacTop;
  stepSize = 143;
  currentDac = kDacZero;
  // The word is stored low byte first: 1024 is 0x0400, so the bytes are 00 and 04.
  deviceInfo[0] = kDacZero & 0xFF;  // the device-information word, 1024
  deviceInfo[1] = kDacZero >> 8;
  bEnableFocusDACLimiting = 1;
  currentPosition = 0;
  softLandingStep = 3;
  softLandingStepNext = 10;
  driverFlag = 1;
  tempCoefficient = 2.55f;
  afSensitivity = 2.3f;
  dacToCurrent = 0.13678554f;
  sfrChartDistanceInf = 7800.0f;
  sfrChartDistanceMacro = 400.0f;
  peakInfDown = 0;
  peakMacroUp = kDacTop;
  infDown = 0;
  macroUp = kDacTop;
  apsFlag = 1;
}

CAutoFocusROHM64305::~CAutoFocusROHM64305() { Standby(true); }

// Only queues the write. Nothing is triggered until Send, which lets Reset group its registers
// into batches.
void CAutoFocusROHM64305::RegisterQueue(uint8_t reg, uint16_t value) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, 2, kTimeout);
}

uint32_t CAutoFocusROHM64305::Send() { return busController->Trigger(false, kI2CUpdateNone, 0); }

void CAutoFocusROHM64305::DacWrite(uint16_t dac) {
  if (revisionWord != 0) {
    // The mask wraps instead of limiting, so 2050 would go out as 2. Callers have to bring the
    // code into 0..2047 first.
    RegisterQueue(reg::kDac, dac & 0x7FF);
  } else {
    vrm::CLogger::Print(kDeprecated, kDeprecatedWriteLine);
  }
  Send();
}

// Brings the chip up in batches: mode and analog registers first, then bias and offsets, then the
// no-current DAC code with the chip's own set-up values, and the resonance code last.
int CAutoFocusROHM64305::Reset() {
  if (chipId == 5) {
    // Writes back the suppression state the driver holds, so a reset keeps the last setting on
    // this chip.
    RegisterSend(reg::kIsrc, isrcActive != 0 ? kIsrcOn : kIsrcOff);
  }
  vrm::os::TaskDelay(10);
  const uint8_t revision = reg::kRevision;
  uint8_t bytes[2] = {};
  busController->Read(kAddress, &revision, 1, bytes, sizeof bytes, kTimeout);
  revisionWord = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
  // The bound itself is refused: 0xB1 is the lowest revision that passes. The word is signed, so
  // one with its top bit set is negative and is refused as well. A supported of 0 also stops
  // UpdateZGravity from writing.
  if (revisionWord <= kSupportedRevision) {
    supported = 0;
    vrm::CLogger::Print(kDeprecated, kDeprecatedResetLine);
  } else {
    supported = 1;
    if (chipId != 5) {
      RegisterQueue(reg::kSetup3D, 0x0400);
    }
    RegisterQueue(reg::kMode, kModeSetup);
    RegisterQueue(reg::kSetup17, 0x4316);
    RegisterQueue(reg::kAfe11, 0);
    Send();
    // This reads the record as it stands now, so the calibration held when Reset runs decides the
    // mode. Both conditions must be met for the closed mode word.
    const bool currentMode = record.apsCalibrationOption == kOptionCurrentMode &&
                             record.cameraModule != kModuleNoCurrentMode;
    RegisterQueue(reg::kSetup13, 0x0505);
    // The bias shares this register with the mode bits, so it is merged in and not written
    // separately.
    RegisterQueue(reg::kMode, (currentMode ? kModeClosed : kModeSetup) | apsCurrentBiasReg);
    RegisterQueue(reg::kAfeOffset, afeOffsetReg);
    RegisterQueue(reg::kAfeOffsetC, afeOffsetRegC);
    Send();
    RegisterQueue(reg::kDac, kDacZero);
    if (chipId == 5) {
      RegisterQueue(reg::kSetup14, 0x0133);
      RegisterQueue(reg::kSetup15, 0x0155);
      RegisterQueue(reg::kSetup16, 0);
      RegisterQueue(reg::kStandby3E, 0);
      RegisterQueue(reg::kSetup3F, 5);
      RegisterQueue(reg::kSetup40, 3);
      RegisterQueue(reg::kSetup41, 0x0428);
    } else {
      RegisterQueue(reg::kSetup14, 0x0115);
      RegisterQueue(reg::kSetup15, 0x0155);
      RegisterQueue(reg::kSetup16, 0x0115);
      RegisterQueue(reg::kSetup3F, 5);
      RegisterQueue(reg::kSetup40, 1);
      RegisterQueue(reg::kSetup41, 0x00FF);
    }
    RegisterQueue(reg::kSetup42, 1);
    RegisterQueue(reg::kResonance, kResonanceDefault);
    Send();
    // The resonance code; one outside its field (no calibrated frequency, or below 30 Hz) would
    // spill into the register's other bits, so the default stays.
    const int32_t code = base::SaturatingCast<int32_t>((record.afResFreq - 49.2f) / 0.4f + 48.0f);
    // A frequency of 0 gives -123 + 48 = -75 and is skipped, and 75 Hz gives 112.5. From about
    // 234.8 Hz the code would reach 512, which is the flag bit itself.
    if (code >= 0 && code < kResonanceFlag) {
      RegisterQueue(reg::kResonance, static_cast<uint16_t>(code | kResonanceFlag));
    }
  }
  // Sends the resonance code if one was queued. The result is this last trigger's status; those of
  // the earlier batches are not kept.
  const uint32_t status = Send();
  vrm::os::TaskDelay(1);
  coilReadCount = 0;
  return static_cast<int>(status);
}

void CAutoFocusROHM64305::MoveToPosition(uint16_t position, uint16_t fraction) {
  const float span = static_cast<float>(maxHWPosLimited - minHWPos + 1);
  const float logical = static_cast<float>(fraction) / 65536.0f + static_cast<float>(position);
  // The fraction adds 65536ths of a position step. In a window of 0..2047, position 128 with
  // fraction 32768 is 128.5, which gives 128.5 * 2048 / 256 = 1028.
  targetDac = static_cast<uint16_t>(minHWPos + base::SaturatingCast<int32_t>(logical * span / 256));
  // targetDac keeps the code as asked for, before the gravity window is applied, so UpdateZGravity
  // can clamp it afresh when the window moves. With focus disabled the hold code goes out, but the
  // target is still remembered.
  const uint16_t dac = focusEnabled != 0 ? GravityClamped(targetDac) : holdDac;
  currentDac = dac;
  lastDacWritten = static_cast<int16_t>(dac);
  DacWrite(dac);
  currentPosition = position;
}

uint16_t CAutoFocusROHM64305::GravityClamped(uint16_t dac) const {
  if (dac < gravityLimitInf) {
    return gravityLimitInf;
  }
  return dac > gravityLimitMac ? gravityLimitMac : dac;
}

int CAutoFocusROHM64305::GetLogicalOLPosFromCurrentDAC() {
  const int32_t low = minHWPos;
  const int32_t high = maxHWPosLimited;
  // std::clamp needs ordered bounds, hence the max for a limited top that lies below the minimum.
  const int32_t d = std::clamp<int32_t>(lastDacWritten, low, std::max(low, high));
  // The inverse of the scaling in MoveToPosition, rounded down: in 0..2047, code 1024 gives 128
  // and 2047 gives 255. A span of zero gives 0.
  return static_cast<uint16_t>(base::DivideOrZero((d - low) * 256, high - low + 1));
}

uint16_t CAutoFocusROHM64305::DoZtoOLMapping(uint16_t z) {
  const float span = static_cast<float>(maxHWPosLimited - minHWPos + 1);
  const float g = currentGravityZ + 1.0f;
  const int32_t a =
      base::SaturatingCast<int32_t>(static_cast<float>(deltaInfMax - minHWPos) * 256 / span);
  const int32_t b =
      base::SaturatingCast<int32_t>(static_cast<float>(deltaMacMax - minHWPos) * 256 / span);
  const int32_t lower = base::SaturatingCast<int32_t>(g * static_cast<float>(a) * 0.5f);
  const int32_t upper =
      base::SaturatingCast<int32_t>(g * static_cast<float>(255 - a) * 0.5f + static_cast<float>(b));
  if (z <= lower) {
    return 0;
  }
  if (z >= upper) {
    return 255;
  }
  return static_cast<uint16_t>(z - lower);
}

int CAutoFocusROHM64305::UpdateZGravity(float gz, bool apply) {
  if (gravityZOverride != 0) {
    gz = gravityZOverrideValue;
  }
  // An accelerating module reads more than one g, which would push the window past the DAC's
  // range; a gravity that is no number leaves the window where it is.
  if (std::isnan(gz)) {
    return 0;
  }
  gz = std::clamp(gz, -1.0f, 1.0f);
  // A non-zero gravityUpdate forces the window to be worked out again even when gravity has not
  // changed.
  if (focusEnabled == 0 || (gz == currentGravityZ && gravityUpdate == 0)) {
    return 0;
  }
  gravityUpdate = 0;
  const float inf = deltaInfMax;
  const float low = minHWPos;
  // The lower limit runs linearly from minHWPos at gz = -1 to deltaInfMax at gz = 1. With 0 and
  // 200 it is 0, 100 and 200 for gz of -1, 0 and 1. A deltaInfMax below the window pins it to
  // minHWPos.
  gravityLimitInf =
      deltaInfMax < minHWPos
          ? minHWPos
          : base::SaturatingCast<uint16_t>((inf + low) * 0.5f + gz * (inf - low) * 0.5f);
  const float mac = deltaMacMax;
  const float high = maxHWPosLimited;
  // The upper limit runs from deltaMacMax at gz = -1 to maxHWPosLimited at gz = 1, so both limits
  // rise together. With 1800 and 2047 it goes from 1800 to 2047.
  gravityLimitMac =
      deltaMacMax > maxHWPosLimited
          ? maxHWPosLimited
          : base::SaturatingCast<uint16_t>((mac + high) * 0.5f + gz * (high - mac) * 0.5f);
  if (apply && PowerStateGet() == kPowerActive && supported != 0) {
    // Clamping starts from targetDac and not from the code in use, so a lens held back by the
    // window moves on towards its target when the window opens.
    const uint16_t dac = GravityClamped(targetDac);
    if (dac != currentDac) {
      DacWrite(dac);
      currentDac = dac;
    }
  }
  currentGravityZ = gz;
  BreakpointsReset(gz);
  return 0;
}

void CAutoFocusROHM64305::updateAFDACLimits() {
  // With the deltas at the window's own ends, the blend in UpdateZGravity gives the same limits
  // for every gravity.
  if (bEnableFocusDACLimiting == 0 || record.apsControllerParam == 0.0f) {
    deltaInfMax = minHWPos;
    deltaMacMax = maxHWPosLimited;
    return;
  }
  // The focal length in mm. The record holds it in 65536ths, so 0x30000 means 3.0; without one the
  // value depends on the camera module.
  float f = 6.6f;
  if (record.EFL != 0) {
    f = static_cast<float>(record.EFL) / 65536.0f;
  } else if (record.cameraModule == 23 || record.cameraModule == 25) {
    f = 4.0f;
  }
  const float distance = record.apsControllerParam;
  // The thin-lens extension from infinity focus to focus at this distance: with f = 4 and a
  // distance of 404 it is 404 * 4 / 400 - 4 = 0.04 mm.
  const float extension = std::fabs(distance * f / (distance - f) - f);
  const float sensitivity = Sensitivity();
  if (macroLimitingMode == 1) {
    // Stops short of the top end stop by the codes that 10 um of travel take.
    const int32_t top =
        record.topEndStopZDAC - base::SaturatingCast<int32_t>(DAC_PER_mA * 10 / sensitivity + 0.5f);
    maxHWPosLimited = ClampDac(std::min<int32_t>(maxHWPos, top));
  } else if (record.vcmEndStepValid != 0) {
    // Without the flag the limit stays 60 codes below the recorded step, so 1900 becomes 1840. In
    // either case it cannot exceed maxHWPos, and ClampDac keeps it in the DAC's range.
    const int32_t end =
        record.vcmEndStepFlag != 0 ? record.vcmEndStepDAC : record.vcmEndStepDAC - 60;
    maxHWPosLimited = ClampDac(std::min<int32_t>(maxHWPos, end));
  } else {
    maxHWPosLimited = maxHWPos;
  }
  const float bottom = static_cast<float>(
      record.linear_zLaser_BottomLin != 0 ? record.linear_zLaser_BottomLin : linearBottom);
  // A point 25 um below the bottom of the linear range; the stored bottom is um x 256.
  const float x = bottom / 256 - 25;
  float current = DAC_PER_mA * PolyMaPerUm(x);
  if (record.linear_Bottom_Delta_DAC != 0) {
    // The current is counted in codes from the no-current code, so the recorded DAC code loses
    // 1024 before the comparison: 900 becomes -124.
    current = std::min(current, static_cast<float>(record.linear_Bottom_Delta_DAC - 1024));
  }
  // Adding 1024 turns the current back into a DAC code, and the max keeps the result from falling
  // below minHWPos.
  deltaInfMax = ClampDac(
      minHWPos + std::max(0, base::SaturatingCast<int32_t>(current + 0.5f + 1024) - minHWPos));
  // The codes between the two recorded peaks that the focus travel does not use; extension * 1000
  // is in um. With peaks at 700 and 1700 and a travel of 320 codes the margin is 680, which takes
  // a top of 2047 down to 1367.
  const float margin = static_cast<float>(record.mcupPeak) -
                       extension * 1000 * DAC_PER_mA / sensitivity -
                       static_cast<float>(record.infdPeak) + 0.5f;
  deltaMacMax = ClampDac(maxHWPosLimited - base::SaturatingCast<int32_t>(margin));
}

int CAutoFocusROHM64305::FocusLimitsSet(uint16_t min, uint16_t max) {
  // The mask drops the top bit so that doubling stays within 16 bits. NativeFocusLimitsSet then
  // checks the result: 0..1023 becomes 0..2046, while a maximum of 1024 becomes 2048 and is
  // refused.
  return NativeFocusLimitsSet(static_cast<uint16_t>((min & 0x7FFF) * 2),
                              static_cast<uint16_t>((max & 0x7FFF) * 2));
}

void CAutoFocusROHM64305::FocusLimitsGet(uint16_t* min, uint16_t* max) const {
  if (min != nullptr) {
    *min = minHWPos / 2;
  }
  if (max != nullptr) {
    *max = maxHWPos / 2;
  }
}

int CAutoFocusROHM64305::NativeFocusLimitsSet(uint16_t min, uint16_t max) {
  // An inverted window, or one past the 11-bit DAC, would give codes outside the chip's field;
  // the limits in use stay.
  if (min > max || max > kDacTop) {
    vrm::CLogger::Print("CAutoFocusROHM64305: focus limits %u..%u refused\n", unsigned{min},
                        unsigned{max});
    return 1;
  }
  minHWPos = min;
  maxHWPos = max;
  // The gravity window opens to the full new range here, and takes its gravity-dependent limits
  // when UpdateZGravity next works them out.
  gravityLimitInf = min;
  gravityLimitMac = max;
  // Must be set before updateAFDACLimits, which with limiting off copies it into deltaMacMax
  // without computing it.
  maxHWPosLimited = max;
  updateAFDACLimits();
  return 0;
}

void CAutoFocusROHM64305::NativeFocusLimitsGet(uint16_t* min, uint16_t* max,
                                               uint16_t* units) const {
  if (min != nullptr) {
    *min = minHWPos;
  }
  if (max != nullptr) {
    *max = maxHWPos;
  }
  if (units != nullptr) {
    *units = 11;
  }
}

void CAutoFocusROHM64305::FocusDACLimitingEnable(bool on) {
  bEnableFocusDACLimiting = on ? 1 : 0;
  updateAFDACLimits();
}

void CAutoFocusROHM64305::FocusMacroLimitingMode(uint32_t mode) {
  macroLimitingMode = static_cast<int32_t>(mode);
  updateAFDACLimits();
}

int CAutoFocusROHM64305::FocusISRCEnableSet(bool on) {
  // While ringing control is disabled, suppression is forced off but the request is remembered, so
  // EnableAFRingingControlSet can apply it later.
  if (ringingControlEnabled == 0) {
    RegisterSend(reg::kIsrc, kIsrcOff);
    isrcActive = 0;
    isrcRequested = on ? 1 : 0;
    return 0;
  }
  // The register is written only when the state changes; a repeated request costs no bus traffic.
  if (isrcActive != 0 && !on) {
    RegisterSend(reg::kIsrc, kIsrcOff);
  } else if (isrcActive == 0 && on) {
    RegisterSend(reg::kIsrc, kIsrcOn);
  }
  isrcActive = isrcRequested = on ? 1 : 0;
  return 0;
}

int CAutoFocusROHM64305::EnableAFRingingControlSet(uint8_t on) {
  ringingControlEnabled = on != 0 ? 1 : 0;
  // Replays the remembered request under the new permission. A request for suppression made while
  // control was disabled takes effect here, with kIsrcOn written at this point.
  return FocusISRCEnableSet(isrcRequested != 0);
}

int CAutoFocusROHM64305::EnableAFRingingControlGet(uint8_t* on) {
  if (on != nullptr) {
    *on = ringingControlEnabled;
  }
  return 0;
}

void CAutoFocusROHM64305::StandbyRegisters() {
  // On this chip the coil goes to its no-current code before register 0x02 is cleared. Reset
  // writes that register again first.
  if (chipId == 5) {
    RegisterSend(reg::kDac, kDacZero);
    RegisterSend(reg::kIsrc, 0);
  }
  RegisterSend(reg::kStandby3E, 0);
}

int CAutoFocusROHM64305::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kWakeNs;
  }
  if (focusEnabled == 0) {
    lastDacWritten = static_cast<int16_t>(holdDac);
    DacWrite(holdDac);
    return 1;
  }
  // The caller repeats the call until it gets 1: the first call sends minHWPos and answers 0, the
  // next finds currentDac there and answers 1.
  if (currentDac == minHWPos) {
    return 1;
  }
  currentDac = minHWPos;
  lastDacWritten = static_cast<int16_t>(minHWPos);
  DacWrite(minHWPos);
  return 0;
}

void CAutoFocusROHM64305::SoftwareSlewRateControlConfigGet(
    CAutoFocusSoftwareSlewRateConfigGet* config, bool enable) {
  if (config == nullptr) {
    return;
  }
  *config = {.limit = static_cast<uint16_t>(enable ? 0xFF : 0),
             .stepSize = 1,
             .stepDelay = 16667,
             .slrLimit = static_cast<uint16_t>(enable ? 0 : 0xFF),
             .slrStepSize = 1,
             .slrStepDelay = 1000,
             .stepControl = 0,
             .rate = 1,
             .maxStep = 0xFF,
             .buffer = 0};
}

void CAutoFocusROHM64305::ApsSetRawActuatorValue(int16_t value) {
  const uint16_t dac = ClampDac(value);
  lastDacWritten = static_cast<int16_t>(dac);
  // Keeps the velocity loop on the same code, so the next APSMaintainDACVelOL steers towards this
  // value and not an older one. currentDac and targetDac do not change, and the gravity window is
  // not applied.
  velocityTargetDac = dac;
  RegisterSend(reg::kDac, dac);
}

void CAutoFocusROHM64305::ApsSetRawActuatorValueManual(int16_t value) {
  // Records the code without writing it. A following DriveTo to the same code then sends nothing,
  // unless it is told to write regardless.
  lastDacWritten = static_cast<int16_t>(ClampDac(value));
}

void CAutoFocusROHM64305::APSGetRawActuatorValue(int16_t* value) {
  if (value != nullptr) {
    *value = lastDacWritten;
  }
}

void CAutoFocusROHM64305::APSGetLastDriveValue(int* value) {
  if (value != nullptr) {
    *value = lastDrivePosition;
  }
}

// The common end of the micrometre moves. modelPosition sets the current, while position is what
// gets reported; the two differ when a caller has taken off the rest position or filtered the
// target.
void CAutoFocusROHM64305::DriveTo(int position, int modelPosition, bool openLoop, bool alwaysWrite,
                                  int* out) {
  const float sensitivity = Sensitivity();
  // Micrometres over sensitivity give mA, and DAC_PER_mA turns these into codes around the
  // no-current code. At 4 codes per um, a modelPosition of 25600, 100 um, gives 1024 + 400 = 1424.
  const int16_t raw =
      static_cast<int16_t>(base::SaturatingCast<int32_t>(DAC_PER_mA / sensitivity *
                                                         static_cast<float>(modelPosition) / 256) +
                           kDacZero);
  uint16_t dac = ClampDac(raw);
  if (gravityWindowFlag != 0) {
    // A closed-loop move gets 10 % of slack beyond each limit before it is pulled back, and then
    // goes to the limit itself. With a lower limit of 300, code 280 passes but 260 becomes 300.
    const int32_t low =
        openLoop ? gravityLimitInf : base::SaturatingCast<int32_t>(gravityLimitInf * 0.9f);
    const int32_t high =
        openLoop ? gravityLimitMac : base::SaturatingCast<int32_t>(gravityLimitMac * 1.1f);
    if (dac < low) {
      dac = gravityLimitInf;
    } else if (dac > high) {
      dac = gravityLimitMac;
    }
  }
  if (dac != raw) {
    // When a limit changed the code, the reported position is worked out from the code actually
    // used: 1424 at 4 codes per um gives 25600.
    position = base::SaturatingCast<int32_t>(static_cast<float>(dac - kDacZero) * 256 *
                                             sensitivity / DAC_PER_mA);
  }
  if (out != nullptr) {
    *out = position;
  }
  lastDrivePosition = position;
  currentDac = dac;
  // Closed-loop steps leave targetDac alone, so it keeps the last code requested by an open-loop
  // or logical move.
  if (openLoop) {
    targetDac = dac;
  }
  // The comparison needs the previous code, so lastDacWritten is updated only after it.
  if (alwaysWrite || dac != static_cast<uint16_t>(lastDacWritten)) {
    RegisterSend(reg::kDac, dac);
  }
  lastDacWritten = static_cast<int16_t>(dac);
}

int32_t CAutoFocusROHM64305::EndStopClamped(int32_t position) const {
  // A top end stop of zero means that none is calibrated, and the position passes unchanged.
  if (record.aps_topEndStop_zPos == 0.0f) {
    return position;
  }
  const int32_t bottom = base::SaturatingCast<int32_t>(record.aps_bottomEndStop_zPos * 256);
  const int32_t top = base::SaturatingCast<int32_t>(record.aps_topEndStop_zPos * 256);
  // Unlike std::clamp, this stays defined when the two stops are in the wrong order; the top one
  // then wins.
  return std::min(std::max(position, bottom), top);
}

int32_t CAutoFocusROHM64305::RestPosition() const {
  // Where the lens rests without current: neutralPosition at gz = 1, one sag more at gz = 0 and
  // two at gz = -1.
  return base::SaturatingCast<int32_t>((1.0f - currentGravityZ) * static_cast<float>(gravitySag) +
                                       static_cast<float>(neutralPosition));
}

void CAutoFocusROHM64305::APSMoveToPosition(int position, int* out) {
  // Without a calibration there is no sensitivity to turn a position into a current.
  if (recordSet == 0) {
    return;
  }
  DriveTo(position, position, false, false, out);
}

void CAutoFocusROHM64305::APSMoveToPositionOL(int position, int* out) {
  if (recordSet == 0) {
    return;
  }
  position = EndStopClamped(position);
  const int32_t rest = RestPosition();
  // Only the distance from rest needs current: a target of 200 um with rest at 150 um is driven as
  // 50 um, while 200 um is what gets reported.
  DriveTo(position, position - rest, true, false, out);
}

void CAutoFocusROHM64305::APSMoveToPositionVelOL(int position, int* out) {
  if (recordSet == 0) {
    return;
  }
  position = EndStopClamped(position);
  const float p = static_cast<float>(position);
  // After a calibration the output starts from the target, the input from rest.
  const float previousOutput = velocity.counter == 0 ? p : velocity.previousOutput;
  // From a cleared state a first target of 1000 gives 112.2 + 775.7, about 888, and later calls
  // close the rest of the gap.
  float y = kFilterInput * (p + velocity.previousInput) + kFilterPole * previousOutput;
  velocity.previousInput = p;
  velocity.previousOutput = y;
  if (velocity.counter < kFilterSettle) {
    ++velocity.counter;
  } else {
    velocity.velocity = kVelocityDecay * velocity.velocity;
    // Added after previousOutput was stored, so the velocity share does not feed back into the
    // filter. The first four calls leave it out.
    y += velocity.velocity;
  }
  velocity.previousMeasured = static_cast<float>(linearPosition);
  const int32_t rest = RestPosition();
  // The filtered value sets the current, but the unfiltered target is reported. The code is
  // written on each call, even when it repeats.
  DriveTo(position, base::SaturatingCast<int32_t>(y) - rest, true, true, out);
}

void CAutoFocusROHM64305::APSMaintainDACVelOL() {
  if (recordSet == 0) {
    return;
  }
  // The same filter as in APSMoveToPositionVelOL, but run on DAC codes and not on um x 256. Both
  // keep their history in velocity, and a counter of 0 starts the output from the present target.
  const float t = velocityTargetDac;
  const float previousOutput = velocity.counter == 0 ? t : velocity.previousOutput;
  const float y = kFilterInput * (t + velocity.previousInput) + kFilterPole * previousOutput;
  velocity.previousInput = t;
  velocity.previousOutput = y;
  const float r = static_cast<float>(olExpected) / 256;
  const float s = record.vcmSensitivityInverse;
  // The slope from the calibration polynomial is held within 20 % of the nominal inverse
  // sensitivity. The min and max keep the bounds ordered when s is negative: -0.5 gives
  // -0.6..-0.4.
  const float k =
      std::clamp(velocityFilter[0] * (record.aps_vcm_d1_Delta + record.aps_vcm_d2_Delta * r +
                                      record.aps_vcm_d3_Delta * r * r),
                 std::min(0.8f * s, 1.2f * s), std::max(0.8f * s, 1.2f * s));
  const float m = static_cast<float>(linearPosition);
  if (velocity.counter < kFilterSettle) {
    // During settling the measured difference is thus zero, so a stale position cannot show up as
    // a burst of speed.
    velocity.previousMeasured = m;
  }
  velocity.velocity =
      velocityFilter[1] * (m - velocity.previousMeasured) + kVelocityDecay * velocity.velocity;
  velocity.previousMeasured = m;
  uint16_t dac = kDacZero;
  if (velocity.counter < kFilterSettle) {
    ++velocity.counter;
  }
  // The counter was just raised, so from a start at 0 the first three calls give the no-current
  // code and the fourth already gives the filtered one.
  if (velocity.counter >= kFilterSettle) {
    // The velocity, um x 256 per call, times k becomes a current and then codes: 512 with k = 0.5
    // adds 2 * 0.5 = 1 mA, or DAC_PER_mA codes.
    dac = ClampDac(base::SaturatingCast<int32_t>(velocity.velocity * k * DAC_PER_mA / 256 + y));
  }
  if (dac != static_cast<uint16_t>(lastDacWritten)) {
    RegisterSend(reg::kDac, dac & 0x7FF);
  }
  lastDacWritten = static_cast<int16_t>(dac);
}

// Sends nothing itself: it only sets the target, and the code goes out when APSMaintainDACVelOL
// next runs.
void CAutoFocusROHM64305::MoveToPositionVelOL(uint16_t position) {
  // In a window of 0..2047, position 64 gives 2048 * 64 / 256 = 512.
  const uint16_t d =
      static_cast<uint16_t>(minHWPos + ((maxHWPosLimited - minHWPos + 1) * position >> 8));
  targetDac = d;
  const uint16_t dac = focusEnabled != 0 ? GravityClamped(d) : holdDac;
  currentDac = dac;
  velocityTargetDac = dac;
  currentPosition = position;
}

}  // namespace irisk
