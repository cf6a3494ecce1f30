// The AD5842's chip half: probe, bring-up, the focus code and its gravity window, biases and
// ringing control, the sensor stream, and the stabilisation side, which follows the AD5841.

#include "irisk/drivers/actuators/CAutoFocusAD5842.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// Turns focus codes, bias switches and calibration data into register writes, and turns the sensor
// stream into readings. RegisterQueue() collects writes and the next Send() triggers them, so
// queueing order matters. Members such as the bias flags, the hold code and the Hall trims hold
// the wanted state, and Reset() puts it back into the chip. OisCalibrationDataSet() takes the
// longest path: it takes a record, recomputes the focus window, runs Reset() and then derives the
// neutral position. The sensor readers share streamBuffer, filled by OisTriggerPositionRead() or
// by a call with readNow set.
constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";
constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint16_t kTestAccess = 0x7D2B;  // opens the test registers; 0 in 0xA0 closes them
// Two control register bits for each side. The masks do not overlap, so one bias can be switched
// without disturbing the other.
constexpr uint16_t kApsBias = 0x0110;
constexpr uint16_t kOisBias = 0x00A0;
constexpr uint8_t kOptionNoReconstruction = 1u << 0;

namespace reg {
constexpr uint8_t kIdentity = 0x00;
constexpr uint8_t kRevision = 0x01;
constexpr uint8_t kControl = 0x02;
constexpr uint8_t kStart = 0x03;
constexpr uint8_t kDriveX = 0x04;
constexpr uint8_t kFocus = 0x06;
constexpr uint8_t kArc = 0x0F;
constexpr uint8_t kCoilResistance = 0x1D;
constexpr uint8_t kTestAccess = 0xA0;
constexpr uint8_t kTestC5 = 0xC5;
}  // namespace reg

const CAutoFocusAD584x::sChip kAd5842Chip = {.address = CAutoFocusAD5842::kAddress,
                                             .streamAddress = CAutoFocusAD5842::kStreamAddress,
                                             .axisLimit = 784,
                                             .saturation = 783,
                                             .boost = true};

// Sign-extends a 12-bit two's complement field; higher bits are dropped first. 0x7FF gives 2047,
// 0x800 gives -2048 and 0xFFF gives -1.
int16_t Signed12(uint32_t bits) {
  bits &= 0xFFF;
  return static_cast<int16_t>(bits >= 0x800 ? static_cast<int32_t>(bits) - 0x1000
                                            : static_cast<int32_t>(bits));
}

}  // namespace

CDeviceDriverPeripheral* CAutoFocusAD5842::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*, uint32_t) {
  if (bus == nullptr) {
    return nullptr;
  }
  const uint8_t identity = reg::kIdentity;
  uint8_t bytes[2] = {};
  if (bus->Read(kAddress, &identity, 1, bytes, sizeof bytes, kTimeout) != 0) {
    // A module without this chip is what the probe expects, not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  if (bytes[1] < 2 || bytes[1] > 4) {
    return nullptr;
  }
  auto* driver = new CAutoFocusAD5842(name, parent, bus, kAddress);
  // A failed bring-up is only logged: the caller still receives the driver, so a non-null result
  // proves the identity, not a working setup.
  if (driver->Reset() != 0) {
    VRM_ERROR_AT(driver->DbgLevel(), "%s: Init failed\n", driver->Name());
  }
  driver->tempCoefficient = 1.07f;
  return driver;
}

// The address argument is ignored, since kAd5842Chip carries both bus addresses. Hardware
// positions are 10-bit codes, hence the full range of 0 to 1023.
CAutoFocusAD5842::CAutoFocusAD5842(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t)
    : CAutoFocusAD584x(name, parent, bus, kAd5842Chip) {
  minHWPos = 0;
  maxHWPos = 1023;
  arcRegister = 900;
  afSensitivity = 2.73f;
  dacToCurrent = kMaPerCode;
  sfrChartDistanceInf = 3600.0f;
  sfrChartDistanceMacro = 100.0f;
  peakInfDown = infDown = 0;
  peakMacroUp = macroUp = 1023;
  apsFlag = 1;
  // The AD5841's built-in stabilisation calibration, without its Hall scales.
  sOisCalData& c = oisCal;
  c.emCoupling[0] = c.emCoupling[1] = 61696;
  c.micronsToB[0] = 4330;
  c.micronsToB[1] = 4361;
  c.radiansFromXtoH[0] = 5 * kPi / 4;
  c.radiansFromXtoH[1] = 7 * kPi / 4;
  c.radiansFromXtoB[0] = 3 * kPi / 4;
  c.radiansFromXtoB[1] = 5 * kPi / 4;
  c.autofocusDampingGel = 1;
  c.hallScale = 5.2313e-6f;
  c.vcmSensitivity = 2.2f;
  c.oisFlags = 1u << 2;
  AxisDeterminantCompute();
}

CAutoFocusAD5842::~CAutoFocusAD5842() { Rest(); }

// Registers.

uint32_t CAutoFocusAD5842::CodeWrite(int16_t s) {
  // The clamp keeps s within the 11-bit field, and lastAfCode remembers the clamped value so that
  // SetPWM() can send it again. Bits 0 to 10 take the code in two's complement and bits 11 and 12
  // the mode: s = -1 with mode 2 gives 0x17FF.
  s = std::clamp<int16_t>(s, -1023, 1023);
  lastAfCode = s;
  RegisterQueue(reg::kFocus, static_cast<uint16_t>((s & 0x7FF) | (pwmMode2 & 3) << 11));
  return Send();
}

// Maps a 10-bit code to a signed one: 512 becomes 0 (no current), 1023 becomes 1022, and 0 would
// be -1024 but is clamped to -1023.
void CAutoFocusAD5842::FocusCodeSend(uint16_t code) {
  CodeWrite(static_cast<int16_t>(std::clamp(2 * int32_t{code} - 1024, -1023, 1023)));
}

// `keep` is an AND mask: its one bits survive and its zero bits are cleared, then `set` is ORed
// in. Pass 0xFFFF to clear nothing.
uint32_t CAutoFocusAD5842::ControlRewrite(uint16_t keep, uint16_t set) {
  uint16_t value = 0;
  // A control word that could not be read is not written back from a stale buffer.
  if (const uint32_t status = RegisterRead(reg::kControl, &value); status != 0) {
    return status;
  }
  RegisterQueue(reg::kControl, static_cast<uint16_t>((value & keep) | set));
  return Send();
}

// Only queues the access word, so it takes its place among the caller's other writes and needs the
// caller's Send().
void CAutoFocusAD5842::TestRegistersOpen(uint16_t value) { RegisterQueue(reg::kTestAccess, value); }

void CAutoFocusAD5842::BringUpRegisters() {
  RegisterQueue(reg::kArc, arcEnabled != 0 ? arcRegister : 0);
  Send();
  RegisterQueue(0x0E, afeGainReg);
  RegisterQueue(0x09, apsCurrentBiasReg);
  // The revision decides which of registers 0x07 and 0x08 takes this offset. Reset() writes the
  // Hall trims to the other one, so the two tests must change together.
  RegisterQueue(chipRevision > 1 ? 0x08 : 0x07, afeOffsetReg);
  Send();
  RegisterQueue(0x0A, 0x1B1B);
  RegisterQueue(0x0D, 0x0019);
  RegisterQueue(0x10, 0x1DDB);
  RegisterQueue(0x13, 0x1DE7);
  Send();
  vrm::os::TaskDelay(2);
  // 0x05BF has the bits of both biases set, so bring-up turns both on whatever the flags say;
  // Reset() clears the unwanted ones afterwards.
  RegisterQueue(reg::kControl, 0x05BF);
  RegisterQueue(0x16, 0x0111);
  RegisterQueue(reg::kDriveX, 0x1000);
  RegisterQueue(0x05, 0);
  RegisterQueue(reg::kFocus, 0x1000);
  RegisterQueue(0x0B, 0);
  Send();
}

// The revision must be read first, because it selects the test register writes and the offset
// registers. Runs at probe time and again for each accepted calibration record, since the trims
// written here come from that record.
int CAutoFocusAD5842::Reset() {
  RegisterQueue(reg::kControl, 0x0800);
  Send();
  RegisterRead(reg::kRevision, &chipRevision);
  if (chipRevision == 2) {
    TestRegistersOpen(kTestAccess);
    RegisterQueue(0xB0, 0x2000);
    TestRegistersOpen(0);
    Send();
  }
  uint32_t failed = 0;
  // Revision 0 gets the message and no bring-up, but the steps after this block still run and the
  // result still comes from the bus status.
  if (chipRevision == 0) {
    vrm::CLogger::Print(kDeprecated);
  } else {
    BringUpRegisters();
    if (chipRevision > 1) {
      TestRegistersOpen(kTestAccess);
      RegisterQueue(0xE0, 0x00E5);
      Send();
      uint16_t value = 0;
      failed = RegisterRead(reg::kTestC5, &value);
      // Bit 7 is added to the value just read, so nothing is written when the read fails. The test
      // registers are closed on either path.
      if (failed == 0) {
        RegisterQueue(reg::kTestC5, static_cast<uint16_t>(value | 0x80));
        Send();
      }
      TestRegistersOpen(0);
      Send();
    }
  }
  readCount = 0;
  // Packs two trims into one word. The mask stops the sign bits of a negative trim[0] from
  // overwriting the high byte: trim[1] = 2 and trim[0] = -1 give 0x02FF.
  RegisterQueue(
      chipRevision >= 2 ? 0x07 : 0x08,
      static_cast<uint16_t>(oisCal.hallOffsetTrim[1] << 8 | (oisCal.hallOffsetTrim[0] & 0xFF)));
  // Replaces the 0x1B1B that bring-up put in this register, so it has to come after
  // BringUpRegisters().
  RegisterQueue(0x0A, oisBiasReg);
  uint32_t status = Send();
  vrm::os::TaskDelay(1);
  if (focusEnabled == 0) {
    FocusCodeSend(holdDac);
  }
  // Clears the bias bits whose flag is off. With both off, clear is 0x01B0 and the bring-up word
  // 0x05BF becomes 0x040F.
  if (oisBiasOn == 0 || apsBiasOn == 0) {
    const uint16_t clear =
        static_cast<uint16_t>((apsBiasOn == 0 ? kApsBias : 0) | (oisBiasOn == 0 ? kOisBias : 0));
    status = ControlRewrite(static_cast<uint16_t>(~clear), 0);
  }
  return static_cast<int>(status != 0 ? status : failed);
}

int CAutoFocusAD5842::Standby(bool enter) {
  if (enter) {
    Rest();
  } else {
    PowerStateSet(kPowerActive);
  }
  return 0;
}

int CAutoFocusAD5842::Start() {
  RegisterQueue(reg::kStart, 0x0703);
  return static_cast<int>(Send());
}

// Only stores the value. It reaches the chip at the next bring-up with arcEnabled set, or when
// ARCOnOff() switches from off to on; ARCOnOff(true) while already on writes nothing.
int CAutoFocusAD5842::FocusARCControlSet(uint32_t value) {
  arcRegister = static_cast<uint16_t>(value);
  return 0;
}

// Outside the active state only the flag changes, and BringUpRegisters() applies it later.
int CAutoFocusAD5842::ARCOnOff(bool on) {
  uint32_t status = 0;
  if (PowerStateGet() == kPowerActive && on != (arcEnabled != 0)) {
    RegisterQueue(reg::kArc, on ? arcRegister : 0);
    status = Send();
  }
  arcEnabled = on ? 1 : 0;
  return static_cast<int>(status);
}

// The hold code is kept even in standby, where nothing is written, because Reset() sends holdDac
// whenever focus is disabled.
int CAutoFocusAD5842::FocusEnable(bool on, uint16_t hold) {
  focusEnabled = on ? 1 : 0;
  holdDac = hold;
  if (!on) {
    currentDac = hold;
    if (PowerStateGet() != kPowerStandby) {
      FocusCodeSend(hold);
    }
  }
  return 0;
}

// The off mask 0x1F5F clears the bias bits and also bits 13 to 15. The flag follows only a
// successful write, so after a failure the same call tries again instead of returning early.
void CAutoFocusAD5842::SetOISBias(bool on) {
  if ((oisBiasOn != 0) == on) {
    return;
  }
  if (ControlRewrite(on ? 0xFFFF : 0x1F5F, on ? kOisBias : 0) == 0) {
    oisBiasOn = on ? 1 : 0;
  }
}

void CAutoFocusAD5842::SetAPSBias(bool on) {
  if ((apsBiasOn != 0) == on) {
    return;
  }
  if (ControlRewrite(on ? 0xFFFF : 0x1EEF, on ? kApsBias : 0) == 0) {
    apsBiasOn = on ? 1 : 0;
  }
}

// Both modes share a register with a drive code, so the last focus code and X drive are sent again
// with the new mode bits and the drive stays the same. Only the two low bits of each argument
// count: -1 selects mode 3.
void CAutoFocusAD5842::SetPWM(int8_t stabilisation, int8_t focus) {
  pwmMode1 = static_cast<uint16_t>(stabilisation & 3);
  pwmMode2 = static_cast<uint16_t>(focus & 3);
  ApsSetRawActuatorValue(lastAfCode);
  RegisterQueue(reg::kDriveX, static_cast<uint16_t>((rawDriveX & 0x7FF) | pwmMode1 << 11));
  Send();
}

// The gravity window.

void CAutoFocusAD5842::BaseWindowCompute() {
  // Starts from the full range, which stays in force if limiting is off, no macro distance is
  // known or the margin does not fit. Otherwise both ends move in by d. With f = 4, distance =
  // 100, vcmSensitivity = 2.225 and peaks 100 and 900, v is 4.167, m is about -667 and d is 67, so
  // a range of 0 to 1023 becomes 67 to 956.
  gravityBaseInf = minHWPos;
  gravityBaseMac = maxHWPos;
  const float distance = apsCal.apsControllerParam;  // the macro object distance, mm
  if (bEnableFocusDACLimiting == 0 || distance == 0.0f) {
    return;
  }
  const float f = apsCal.aps_EFL != 0 ? static_cast<float>(apsCal.aps_EFL) / 65536.0f : 4.0f;
  const float v = f * distance / (distance - f);  // image distance
  const float m = std::fabs(v - f) * -1000.0f / (apsCal.vcmSensitivity / kCodesPerMa);
  const int32_t d = base::SaturatingCast<int32_t>(
      ((static_cast<float>(apsCal.mcupPeak) + m) - static_cast<float>(apsCal.infdPeak)) * 0.5f +
      0.5f);
  // A margin that turns the window inside out (a chart inside the focal length, or peaks that
  // leave none) keeps the limits as the window.
  if (d >= 0 && minHWPos + d <= maxHWPos - d) {
    gravityBaseInf = static_cast<uint16_t>(minHWPos + d);
    gravityBaseMac = static_cast<uint16_t>(maxHWPos - d);
  }
}

// The comparison is exact, so any change in gravityZ counts; gravityUpdate forces a follow-up even
// with an unchanged value. With focus disabled the hold code must stay, so the answer is false.
bool CAutoFocusAD5842::GravityFollows(float gravityZ) const {
  return focusEnabled != 0 && (gravityZ != currentGravityZ || gravityUpdate != 0);
}

// The sensor stream.

int CAutoFocusAD5842::OisTriggerPositionRead() {
  // The target is a member buffer because the transfer may still be filling it after this call
  // returns.
  return static_cast<int>(busController->ReadAsync(
      kStreamAddress, nullptr, 0, streamBuffer, sizeof streamBuffer, asyncReadSemaphore, kTimeout));
}

int CAutoFocusAD5842::OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool readNow,
                                                 int16_t* west, int16_t* east) {
  // The coil is measured on a readNow call or after 1000 calls have been skipped, which spares
  // most calls the extra register read. A failed read keeps the previous resistance and
  // temperature.
  if (readCount <= 999 && !readNow) {
    ++readCount;
  } else {
    readCount = 0;
    uint16_t v = 0;
    if (RegisterRead(reg::kCoilResistance, &v) == 0) {
      coilResistance =
          base::SaturatingCast<int32_t>(65536.0 * (2.0 * v / 4095.0 / 14.389051) * 1000.0);
      const int32_t r0 = apsCal.coil_res;
      const int32_t t0 = apsCal.coil_init_temp;
      // A relative rise in resistance divided by 0.004 per degree, added to the reference
      // temperature. The references have 8 fraction bits and the result 16: 10 % above r0 adds 25
      // degrees, so t0 = 6400 (25 degrees) gives 3276800 (50 degrees). Without both references the
      // result is 0.
      coilTemperature =
          r0 >= 1 && t0 >= 1
              ? base::SaturatingCast<int32_t>(
                    ((static_cast<double>(coilResistance) - r0 * 256.0) / (r0 * 256.0)) / 0.004 *
                        65536.0 +
                    t0 * 256.0)
              : 0;
    }
  }
  oisTemperature = base::SaturatingCast<int16_t>(sensorTemperature);
  if (readNow) {
    // A failed read leaves the last bytes, which decode again.
    busController->Read(kStreamAddress, nullptr, 0, streamBuffer, sizeof streamBuffer, kTimeout);
  }
  int16_t a = 0;
  int16_t b = 0;
  HallDecode(&a, &b);
  if (h1 != nullptr) {
    *h1 = a;
  }
  if (h2 != nullptr) {
    *h2 = b;
  }
  // Bytes 3 to 5 hold two packed 12-bit readings: 0x12 0x3F 0xFE gives west 0x123 = 291 and east
  // 0xFFE = -2. Both pointers are needed; with one null, neither is written.
  if (west != nullptr && east != nullptr) {
    const uint8_t* s = streamBuffer;
    *west = Signed12(static_cast<uint32_t>(s[3]) << 4 | s[4] >> 4);
    *east = Signed12(static_cast<uint32_t>(s[4] & 0x0F) << 8 | s[5]);
  }
  return 0;
}

// Decodes what streamBuffer already holds, since readNow is passed as false and the last argument
// is ignored. Each call also counts towards the next coil measurement.
void CAutoFocusAD5842::ApsGetRawSensorMeasurement(int16_t* west, int16_t* east, int* coilRes,
                                                  bool) {
  int16_t w = 0;
  int16_t e = 0;
  OisGetRawSensorMeasurement(nullptr, nullptr, false, &w, &e);
  if (west != nullptr) {
    *west = w;
  }
  if (east != nullptr) {
    *east = e;
  }
  if (coilRes != nullptr) {
    *coilRes = coilResistance;
  }
}

// Negative temperatures come out in two's complement: -5 is stored as 65531, so the caller must
// cast back to int16_t.
int CAutoFocusAD5842::OisTemperatureGet(uint16_t* celsius) {
  if (celsius != nullptr) {
    *celsius = static_cast<uint16_t>(base::SaturatingCast<int16_t>(sensorTemperature));
  }
  return 0;
}

// Stabilisation.

int CAutoFocusAD5842::OisGetPosition(int* x, int* y, bool readNow) {
  int16_t h[2] = {};
  OisGetRawSensorMeasurement(&h[0], &h[1], readNow, nullptr, nullptr);
  // With the second formula each coil's own drive couples into its reading.
  LaterPosition(h[0], h[1], rawDriveX, rawDriveY, x, y);
  return 0;
}

// The control word also carries the focus side's bias bits, so it is zeroed only while focus is
// disabled. The result is the base class's status alone.
int CAutoFocusAD5842::OisStandby() {
  const int status = CAutoFocusAD584x::OisStandby();
  if (focusEnabled == 0) {
    RegisterQueue(reg::kControl, 0);
    Send();
  }
  return status;
}

int CAutoFocusAD5842::OisCalibrationDataSet(const sOisCalData* data) {
  // No boost factor in either formula. The record's actuator identifier is already the three
  // upper bits of the module's actuator byte, as the module readers store it: 1 and 2 name the
  // two actuators.
  if (!LaterCalibrationTake(data, 1.0f, data != nullptr ? data->focusActuatorId : 0, 0x374,
                            0x384)) {
    return 1;
  }
  // From here on the new record is in use. The order matters: Reset() writes the record's Hall
  // trims, and the neutral position is computed from the same record.
  BaseWindowCompute();
  const int status = Reset();
  OisStandby();
  CalculateOisNeutralPosition(&oisNeutralX, &oisNeutralY);
  if ((apsCal.apsCalibrationOption & kOptionNoReconstruction) == 0) {
    APSInteractionEMCoefficientReconstruct();
  }
  return status;
}

// Negates each neutral Hall reading, scales it and projects it through its coil's angle. For a
// reading of 25600, hToMicrons of 512 and an angle of 5 pi / 4, with the other coil at 0, nx is 2
// * -0.7071 * -100 = 141.4, or 0.552 um after the division. The clamp works before that division,
// so kPositionLimit is in 1/256 um.
void CAutoFocusAD5842::CalculateOisNeutralPosition(float* x, float* y) const {
  const sOisCalData& c = oisCal;
  const float cx = -static_cast<float>(c.neutralHallPosition[0]) / 256.0f;
  const float cy = -static_cast<float>(c.neutralHallPosition[1]) / 256.0f;
  const float k0 = static_cast<float>(c.hToMicrons[0]) / 256.0f;
  const float k1 = static_cast<float>(c.hToMicrons[1]) / 256.0f;
  const float a0 = c.radiansFromXtoH[0];
  const float a1 = c.radiansFromXtoH[1];
  const float limit = static_cast<float>(kPositionLimit);
  const float nx = std::clamp(k0 * std::cos(a0) * cx + k1 * std::cos(a1) * cy, -limit, limit);
  const float ny = std::clamp(k0 * std::sin(a0) * cx + k1 * std::sin(a1) * cy, -limit, limit);
  if (x != nullptr) {
    *x = nx / 256.0f;
  }
  if (y != nullptr) {
    *y = ny / 256.0f;
  }
}

// Returns the values stored by the last accepted calibration, in micrometres; both are 0 before
// that.
void CAutoFocusAD5842::GetNeutralOisPosition(float* x, float* y) {
  if (x != nullptr) {
    *x = oisNeutralX;
  }
  if (y != nullptr) {
    *y = oisNeutralY;
  }
}

}  // namespace irisk
