// The AD5840 and AD5841 drivers: probes, bring-up, focus codes, the sensor frame and the
// stabilisation model of each chip.

#include "irisk/drivers/actuators/CAutoFocusAD5840.h"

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

// Drives a focus coil and two stabilisation coils, and turns Hall readings back into lens
// positions. Probes build a driver and run Reset, which writes the register set and then the Hall
// trims from oisCal; a new calibration record replaces oisCal, recomputes what derives from it and
// runs Reset again. Reads fill streamBuffer, from which the position and temperature methods
// decode. On the AD5840 each focus move also sets driveLimit, which OisPositionConstrained then
// applies to the stabilisation drives, so focus and stabilisation share one current budget.
constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";
constexpr uint32_t kLongReadEvery = 1000;
constexpr uint8_t kSwapCoupling = 1u << 2;  // AD5840: coil X couples into Hall 2
constexpr float kPi = std::numbers::pi_v<float>;

const CAutoFocusAD584x::sChip kAd5840Chip = {
    .address = CAutoFocusAD584xStream::kAddress,
    .streamAddress = CAutoFocusAD584xStream::kStreamAddress,
    .axisLimit = 1023,
    .saturation = 1022,
    .boost = false};
// The axis limit is two thirds of the AD5840's, 1023 * 2 / 3 = 682, the same factor that
// OisCalibrationDataSet passes on for the boost.
const CAutoFocusAD584x::sChip kAd5841Chip = {
    .address = CAutoFocusAD584xStream::kAddress,
    .streamAddress = CAutoFocusAD584xStream::kStreamAddress,
    .axisLimit = 682,
    .saturation = 681,
    .boost = true};

/// A two-byte register of 0x0E, first byte high; false when the read fails.
bool ProbeRead(CSMBusController* bus, uint8_t reg, uint8_t bytes[2]) {
  if (bus->Read(CAutoFocusAD584xStream::kAddress, &reg, 1, bytes, 2, kTimeout) != 0) {
    // A module without this chip is what the probe expects, not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

/// The built-in stabilisation calibration, in use until the module's.
void Defaults(sOisCalData& cal, bool later) {
  // Fields not set below stay zero, among them the Hall trims, the neutral positions and the
  // start-step flag, so BaseWindowCompute works from the minimum code until a record brings a
  // start step.
  std::memset(&cal, 0, sizeof cal);
  // The later chip's record holds the same two figures with eight more fraction bits: 41 becomes
  // 10496 and 241 becomes 61696.
  const int32_t scale = later ? 256 : 1;
  cal.hToMicrons[0] = cal.hToMicrons[1] = 41 * scale;
  cal.emCoupling[0] = cal.emCoupling[1] = 241 * scale;
  cal.micronsToB[0] = 4330;
  cal.micronsToB[1] = 4361;
  cal.radiansFromXtoH[0] = later ? 5 * kPi / 4 : 7 * kPi / 4;
  cal.radiansFromXtoH[1] = later ? 7 * kPi / 4 : 5 * kPi / 4;
  cal.radiansFromXtoB[0] = 3 * kPi / 4;
  cal.radiansFromXtoB[1] = 5 * kPi / 4;
  cal.autofocusDampingGel = 1;
  cal.hallScale = 5.2313e-6f;  // the float before the sensitivity; not used here
  cal.vcmSensitivity = 2.2f;
  cal.oisFlags = later ? kSwapCoupling : 0;
}

/// The driver's own message on a failed bring-up.
void Constructed(CAutoFocusAD584x* driver) {
  // Runs after construction has finished, so the virtual Reset reaches the chip's own version. A
  // failure is only logged, and the probe still returns the driver.
  if (driver->Reset() != 0) {
    VRM_ERROR_AT(driver->DbgLevel(), "%s: Init failed\n", driver->Name());
  }
}

}  // namespace

// The shared sensor frame.

int CAutoFocusAD584xStream::OisTriggerPositionRead() {
  uint64_t bytes = 3;
  if (readCount >= kLongReadEvery) {
    readCount = 0;
    // Only a long read reaches bytes 3 and 4, which hold the temperature; a 3-byte read leaves
    // there what the last long one brought.
    bytes = 5;
  } else {
    ++readCount;
  }
  return static_cast<int>(busController->ReadAsync(chip.streamAddress, nullptr, 0, streamBuffer,
                                                   bytes, asyncReadSemaphore, kTimeout));
}

uint32_t CAutoFocusAD584xStream::TemperatureField() const {
  // Twelve bits, the upper four from the low half of byte 3: bytes 0x08 and 0x56 give 0x856, or
  // 2134.
  return static_cast<uint32_t>(streamBuffer[3] & 0x0F) << 8 | streamBuffer[4];
}

int CAutoFocusAD584xStream::OisGetRawSensorMeasurement(int16_t* h1, int16_t* h2, bool readNow,
                                                       int16_t*, int16_t*) {
  const bool longForm = readCount > kLongReadEvery - 1 || readNow;
  readCount = longForm ? 0 : readCount + 1;
  if (readNow) {
    // A failed read leaves the last bytes, which decode again.
    busController->Read(chip.streamAddress, nullptr, 0, streamBuffer, 5, kTimeout);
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
  if (longForm) {
    oisTemperature = TemperatureOf(TemperatureField());
  }
  return 0;
}

int CAutoFocusAD584xStream::OisTemperatureGet(uint16_t* celsius) {
  uint16_t scratch = 0;
  RegisterRead(TemperatureRegister(), &scratch);
  const auto field = static_cast<float>(TemperatureField());
  // Field 2134 gives (2134 - 1953.76) / 7.1917, about 25 degrees. Below zero the signed result is
  // kept in oisTemperature, while the caller's unsigned value wraps: -5 arrives as 65531.
  oisTemperature = base::SaturatingCast<int16_t>((field - 1953.76f) / 7.1917f);
  if (celsius != nullptr) {
    *celsius = static_cast<uint16_t>(oisTemperature);
  }
  return 0;
}

void CAutoFocusAD584xStream::BaseWindowCompute() {
  // The full hardware range is set first, so it stands both when limiting is off and when the
  // computed window is rejected below.
  gravityBaseInf = minHWPos;
  gravityBaseMac = maxHWPos;
  if (bEnableFocusDACLimiting == 0) {
    return;
  }
  const float sensitivity = oisCal.vcmSensitivity;
  // With the built-in sensitivity of 2.2 this is 116 codes, so the AD5840's range of 267 to 792
  // narrows to 383 to 676. A valid start step replaces the lower end by itself plus 128 / 2.2 / 2,
  // or 29 codes.
  const int32_t d = base::SaturatingCast<int32_t>(512.0f / sensitivity) / 2;
  const int32_t inf =
      oisCal.vcmStartStepValid != 0
          ? oisCal.vcmStartStepDAC + base::SaturatingCast<int32_t>(128.0f / sensitivity) / 2
          : minHWPos + d;
  const int32_t mac = maxHWPos - d;
  // A sensitivity of zero or no number would put the window's ends past each other: the limits
  // stay the window. A start step below the minimum is kept: the gravity window then opens from
  // the minimum at that end.
  if (d >= 0 && inf <= mac) {
    gravityBaseInf = static_cast<uint16_t>(inf);
    gravityBaseMac = static_cast<uint16_t>(mac);
  }
}

void CAutoFocusAD584xStream::GravityLines() const {
  InfoPrint(" vcmStartStepDAC/valid:  %8d %8d\n", int{oisCal.vcmStartStepDAC},
            int{oisCal.vcmStartStepValid});
  InfoPrint(" gravity DAC limits inf/mac: %6d %6d\n", int{gravityLimitInf}, int{gravityLimitMac});
  InfoPrint(" torvi drive limit in DAC counts: 0x%x\n", static_cast<unsigned>(driveLimit));
  // Stops are held in 1/256 um, so a stored 25600 prints as 100.0.
  InfoPrint(" hardStopPX/NX           %8.8f %8.8f\n", rawStops[0] / 256.0, rawStops[1] / 256.0);
  InfoPrint(" hardStopPY/NY           %8.8f %8.8f\n", rawStops[2] / 256.0, rawStops[3] / 256.0);
}

// AD5840.

CDeviceDriverPeripheral* CAutoFocusAD5840::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*, uint32_t) {
  uint8_t bytes[2] = {};
  // Only the low byte is compared. The AD5841's probe wants 2 in the same byte, so one reading
  // cannot satisfy both probes.
  if (bus == nullptr || !ProbeRead(bus, 0x00, bytes) || bytes[1] != 1) {
    return nullptr;
  }
  auto* driver = new CAutoFocusAD5840(name, parent, bus, kAddress);
  Constructed(driver);
  return driver;
}

CAutoFocusAD5840::CAutoFocusAD5840(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t)
    : CAutoFocusAD584xStream(name, parent, bus, kAd5840Chip) {
  minHWPos = 267;
  maxHWPos = 792;
  gravityLimitInf = gravityBaseInf = 267;
  gravityLimitMac = gravityBaseMac = 792;
  // The built-in record has to be in place before the scales below are copied from it, and before
  // the Reset that follows construction writes its Hall trims.
  Defaults(oisCal, false);
  micronsToBScaled[0] = oisCal.micronsToB[0];
  micronsToBScaled[1] = oisCal.micronsToB[1];
  AxisDeterminantCompute();
}

// Called here and not from a base destructor, because virtual calls made during this body still
// reach this class's overrides.
CAutoFocusAD5840::~CAutoFocusAD5840() { Rest(); }

void CAutoFocusAD5840::sendBiDirPosition(uint16_t code) {
  // Code 512 is zero current; codes below it drive one way and codes above it the other. The range
  // ends 267 and 792 become -490 and 560.
  const int32_t s = std::clamp(2 * int32_t{code} - 1024, -1024, 1023);
  // What the focus current leaves of the 262 mA, in stabilisation codes of 100/1024 mA.
  driveLimit = static_cast<int16_t>(std::min(
      base::SaturatingCast<int32_t>((262.0f - static_cast<float>(std::abs(s)) * 80.0f / 1023.0f) *
                                    10.24f),
      2046));
  // The step size is measured against currentDac, so this only works while currentDac still holds
  // the code before the move. From 420 to 500 is 80 codes and gives 0x268; from 420 to 300 is 120
  // and gives 0x368, the low byte being kept.
  const uint16_t mode = std::abs(int32_t{code} - currentDac) < 100 ? 0x200 : 0x300;
  modeRegister = static_cast<uint16_t>((modeRegister & 0xFF) | mode);
  RegisterQueue(0x0A, modeRegister);
  // Early revisions take the sign in a register of its own and ten bits of magnitude field; later
  // ones take eleven bits in two's complement. A drive of -490 goes out as 0xFF with 0x216, or as
  // 0x616 alone.
  if (chipRevision <= 1) {
    RegisterQueue(0x0F, s < 0 ? 0xFF : 0);
    RegisterQueue(0x0D, static_cast<uint16_t>(s & 0x3FF));
  } else {
    RegisterQueue(0x0D, static_cast<uint16_t>(s & 0x7FF));
  }
  Send();
}

int CAutoFocusAD5840::Reset() {
  // The focus drive is zeroed and given time before register 0x02 is written, and the revision is
  // read before the set-up because it decides whether the table is sent at all.
  RegisterQueue(0x0D, 0);
  Send();
  vrm::os::TaskDelay(20);
  RegisterQueue(0x02, 0x0100);
  Send();
  RegisterRead(0x01, &chipRevision);
  if (chipRevision < 2) {
    vrm::CLogger::Print(kDeprecated);
  } else {
    // The order of the rows matters, since registers 0x02 and 0x04 appear twice and must end on
    // their later values. The 0x0A row has to agree with the modeRegister value set after the
    // table.
    static constexpr struct {
      uint8_t reg;
      uint16_t value;
    } kSetUp[] = {{0x02, 0},      {0x04, 0x0020}, {0x05, 0},      {0x06, 0},      {0x07, 0x1919},
                  {0x08, 0x7809}, {0x02, 0x00BF}, {0x03, 0xE003}, {0x04, 0x003F}, {0x09, 0xC3CA},
                  {0x0A, 0x0268}, {0x0B, 0},      {0x0C, 0},      {0x0D, 0}};
    for (const auto& row : kSetUp) {
      RegisterQueue(row.reg, row.value);
    }
    Send();
  }
  modeRegister = 0x268;
  readCount = 0;
  // Must follow the table, whose own 0x09 value it replaces. The second Hall trim takes the high
  // byte; masking the first keeps a negative one from filling that byte with ones. Trims of 5 and
  // -3 give 0xFD05.
  RegisterQueue(0x09, static_cast<uint16_t>(oisCal.hallOffsetTrim[1] << 8 |
                                            (oisCal.hallOffsetTrim[0] & 0xFF)));
  // Only this last write's status is returned; those of the earlier ones are dropped.
  const uint32_t status = Send();
  vrm::os::TaskDelay(1);
  return static_cast<int>(status);
}

int CAutoFocusAD5840::Standby(bool enter) {
  if (enter) {
    Rest();
  } else {
    PowerStateSet(kPowerActive);
  }
  return 0;
}

int16_t CAutoFocusAD5840::TemperatureOf(uint32_t field) const {
  return base::SaturatingCast<int16_t>((static_cast<float>(field) - 1953.76f) / 7.1917f);
}

int CAutoFocusAD5840::OisGetPosition(int* x, int* y, bool readNow) {
  int16_t h[2] = {};
  OisGetRawSensorMeasurement(&h[0], &h[1], readNow, nullptr, nullptr);
  const sOisCalData& c = oisCal;
  const bool swapped = (c.oisFlags & kSwapCoupling) != 0;
  float p[2];
  if ((c.oisFlags & kOisCalSecondFormula) != 0) {
    // The calibration parsers' units: counts to um in 16.16, the drive's field in Hall counts per
    // drive code in 16.16 with its sign, the neutral reading in 24.8. The chip's own formula
    // below takes 8 fraction bits, a coupling that is the share of the reading the lens makes,
    // and neutral counts, so such a record is read in its own terms.
    const int32_t drive[2] = {swapped ? rawDriveY : rawDriveX, swapped ? rawDriveX : rawDriveY};
    for (int i = 0; i < 2; ++i) {
      // A coupling of 6554 is 0.1 count per drive code, so a drive of 500 takes 50 counts off the
      // reading before the neutral position is subtracted.
      const float counts = static_cast<float>(h[i]) -
                           static_cast<float>(c.emCoupling[i]) / 65536.0f * drive[i] -
                           static_cast<float>(c.neutralHallPosition[i]) / 256.0f;
      p[i] = static_cast<float>(c.hToMicrons[i]) / 256.0f * counts;
    }
  } else {
    // The coil drive's own field in each Hall reading, in whole counts.
    const int32_t fromX = base::DivideOrZero(
        base::DivideOrZero(-(rawDriveX * 256), int32_t{c.micronsToB[0]}) * (256 - c.emCoupling[0]),
        c.hToMicrons[0]);
    const int32_t fromY = base::DivideOrZero(
        base::DivideOrZero(rawDriveY * 256, int32_t{c.micronsToB[1]}) * (256 - c.emCoupling[1]),
        c.hToMicrons[1]);
    const int32_t corrected[2] = {h[0] - (swapped ? fromY : fromX),
                                  h[1] - (swapped ? fromX : fromY)};
    for (int i = 0; i < 2; ++i) {
      // The lens's share of the reading is scaled back to the whole: 41 * 256 / 241 is about 43.5
      // per count, in 1/256 um, so 100 counts are about 17 um.
      p[i] = (static_cast<float>(c.hToMicrons[i]) * 256.0f / static_cast<float>(c.emCoupling[i])) *
             static_cast<float>(corrected[i] - c.neutralHallPosition[i]);
    }
  }
  const float a0 = c.radiansFromXtoH[0];
  const float a1 = c.radiansFromXtoH[1];
  if (x != nullptr) {
    *x = PositionClamped(std::cos(a0) * p[0] + std::cos(a1) * p[1]);
  }
  if (y != nullptr) {
    *y = PositionClamped(std::sin(a0) * p[0] + std::sin(a1) * p[1]);
  }
  return 0;
}

int CAutoFocusAD5840::OisCalibrationDataSet(const sOisCalData* data) {
  // Only the chip's own formula divides by the coupling.
  if (data == nullptr || !OisRecordUsable(*data, (data->oisFlags & kOisCalSecondFormula) == 0)) {
    return 1;
  }
  // Everything below is derived from the copied record, so the copy comes first and Reset last,
  // when it writes the new Hall trims to the chip.
  std::memcpy(&oisCal, data, sizeof oisCal);
  micronsToBScaled[0] = oisCal.micronsToB[0];
  micronsToBScaled[1] = oisCal.micronsToB[1];
  AxisDeterminantCompute();
  for (int i = 0; i < 4; ++i) {
    rawStops[i] = oisCal.hardStops[i];
  }
  // The stops are cut to 100 um either side, 25600 / 256; rawStops keeps the uncut values for
  // Info.
  limitedStops[0] = std::min(oisCal.hardStopPX, 25600);
  limitedStops[1] = std::max(oisCal.hardStopNX, -25600);
  limitedStops[2] = std::min(oisCal.hardStopPY, 25600);
  limitedStops[3] = std::max(oisCal.hardStopNY, -25600);
  BaseWindowCompute();
  return Reset();
}

int CAutoFocusAD5840::OisPositionConstrained(int& x, int& y) {
  const float t0 = oisCal.radiansFromXtoB[0];
  const float t1 = oisCal.radiansFromXtoB[1];
  const auto m0 = static_cast<float>(micronsToBScaled[0]);
  const auto m1 = static_cast<float>(micronsToBScaled[1]);
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  // The target is resolved into one drive per coil, so that the limits can be applied where they
  // arise, in drive codes.
  float d1 = (std::cos(t1) * fy - std::sin(t1) * fx) * m0 / axisDeterminant / 256.0f;
  float d2 = (std::sin(t0) * fx - std::cos(t0) * fy) * m1 / axisDeterminant / 256.0f;
  bool scaled = false;
  // Both drives shrink by the same factor, which shortens the move but keeps its direction: 1500
  // and 600 become 1023 and about 409.
  const auto scale = [&](float factor) {
    d1 *= factor;
    d2 *= factor;
    scaled = true;
  };
  if (std::fabs(d1) > 1023.0f) {
    scale(1023.0f / std::fabs(d1));
  }
  if (std::fabs(d2) > 1023.0f) {
    scale(1023.0f / std::fabs(d2));
  }
  const float sum = std::fabs(d1) + std::fabs(d2);
  // Each drive is at most 1023 by now, so this matters only when focus has pulled driveLimit below
  // 2046. With 1863 left, two drives of 1023 come down to about 931 each.
  if (sum > static_cast<float>(driveLimit)) {
    scale(static_cast<float>(driveLimit) / sum);
  }
  // The way back from drives to position is taken only after a reduction; an allowed target keeps
  // its exact value. With the built-in record, drives of 1023 and 0 give about -10948 and 10948,
  // some 43 um on each axis.
  if (scaled) {
    x = base::SaturatingCast<int32_t>(65536.0f * (std::cos(t0) * d1 / m0 + std::cos(t1) * d2 / m1));
    y = base::SaturatingCast<int32_t>(65536.0f * (std::sin(t0) * d1 / m0 + std::sin(t1) * d2 / m1));
  }
  // std::clamp needs the negative stop not to lie above the positive one.
  x = std::clamp(x, limitedStops[1], limitedStops[0]);
  y = std::clamp(y, limitedStops[3], limitedStops[2]);
  return 0;
}

void CAutoFocusAD5840::OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool, bool) {
  int* out[4] = {px, nx, py, ny};
  for (int i = 0; i < 4; ++i) {
    if (out[i] != nullptr) {
      *out[i] = limitedStops[i];
    }
  }
}

void CAutoFocusAD5840::Info() const {
  CAutoFocusDevice::Info();
  InfoPrint("CAutoFocusAD5840::Ois Calibration Data: \n");
  CalibrationLines();
  GravityLines();
  InfoPrint(" Limited hardStopPX/NX   %8.8f %8.8f\n", limitedStops[0] / 256.0,
            limitedStops[1] / 256.0);
  InfoPrint(" Limited hardStopPY/NY   %8.8f %8.8f\n", limitedStops[2] / 256.0,
            limitedStops[3] / 256.0);
  InfoPrint(" Cal fudge factor        %8.8f \n", static_cast<double>(oisCal.calFudgeFactor));
  InfoPrint(" Current GravityZ        %8.8f \n", static_cast<double>(currentGravityZ));
  InfoPrint(" GravityZ Override/Value %8d   %8.8f\n", int{gravityZOverride},
            static_cast<double>(gravityZOverrideValue));
}

// AD5841.

CDeviceDriverPeripheral* CAutoFocusAD5841::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*, uint32_t) {
  uint8_t bytes[2] = {};
  // The whole word must be 1 here, the one revision for which Reset sends its set-up.
  if (bus == nullptr || !ProbeRead(bus, 0x01, bytes) || (bytes[0] << 8 | bytes[1]) != 1) {
    return nullptr;
  }
  if (!ProbeRead(bus, 0x00, bytes) || bytes[1] != 2) {
    return nullptr;
  }
  auto* driver = new CAutoFocusAD5841(name, parent, bus, kAddress);
  Constructed(driver);
  return driver;
}

CAutoFocusAD5841::CAutoFocusAD5841(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t)
    : CAutoFocusAD584xStream(name, parent, bus, kAd5841Chip) {
  minHWPos = 0;
  maxHWPos = 1023;
  // Held until Reset writes it to register 0x0C, so it must be set before the probe's bring-up.
  arcRegister = 0x274;
  Defaults(oisCal, true);
  AxisDeterminantCompute();
}

CAutoFocusAD5841::~CAutoFocusAD5841() { Rest(); }

void CAutoFocusAD5841::FocusCodeSend(uint16_t code) {
  // The range is symmetric here, unlike the AD5840's: code 0 would be -1024 and is held at -1023,
  // sent as 0x401.
  const int32_t s = std::clamp(2 * int32_t{code} - 1024, -1023, 1023);
  if (chipRevision <= 1) {
    RegisterQueue(0x06, static_cast<uint16_t>(s & 0x7FF));
  }
  Send();
}

int CAutoFocusAD5841::Reset() {
  RegisterQueue(0x02, 0x0100);
  Send();
  RegisterRead(0x01, &chipRevision);
  if (chipRevision == 1) {
    RegisterQueue(0x02, 0x0080);
    RegisterQueue(0x0C, arcRegister);
    Send();
    static constexpr struct {
      uint8_t reg;
      uint16_t value;
    } kSetUp[] = {{0x08, 0x1919}, {0x09, 0x009F}, {0x0B, 0x0009}, {0x07, 0x8080}, {0x0D, 0x03E9},
                  {0x11, 0x1DE3}, {0x12, 0x1010}, {0x02, 0x00BF}, {0x03, 0xE003}};
    for (const auto& row : kSetUp) {
      RegisterQueue(row.reg, row.value);
    }
    Send();
    vrm::os::TaskDelay(2);
    RegisterQueue(0x04, 0x1000);
    RegisterQueue(0x05, 0);
    RegisterQueue(0x06, 0);
    Send();
  } else {
    vrm::CLogger::Print(kDeprecated);
  }
  readCount = 0;
  // Follows the table for the same reason as on the AD5840: the table's 0x07 row would otherwise
  // overwrite the trims.
  RegisterQueue(0x07, static_cast<uint16_t>(oisCal.hallOffsetTrim[1] << 8 |
                                            (oisCal.hallOffsetTrim[0] & 0xFF)));
  const uint32_t status = Send();
  vrm::os::TaskDelay(1);
  // The set-up has just zeroed the focus drive in register 0x06, so a lens held with focus
  // disabled has to be sent back to its code. The returned status is that of the trim write before
  // it.
  if (focusEnabled == 0) {
    FocusCodeSend(holdDac);
  }
  return static_cast<int>(status);
}

int CAutoFocusAD5841::Standby(bool enter) {
  if (enter) {
    Rest();
  } else {
    PowerStateSet(kPowerActive);
  }
  return 0;
}

int CAutoFocusAD5841::FocusARCControlSet(uint32_t value) {
  // Nothing is sent; the value reaches the chip at the next Reset.
  arcRegister = static_cast<uint16_t>(value);
  return 0;
}

int CAutoFocusAD5841::FocusEnable(bool on, uint16_t hold) {
  focusEnabled = on ? 1 : 0;
  holdDac = hold;
  if (!on) {
    currentDac = hold;
    // In standby the hold code is only recorded, so disabling focus does not drive a resting coil.
    // Enabling sends nothing either, and the lens stays put until the next move.
    if (PowerStateGet() != kPowerStandby) {
      FocusCodeSend(hold);
    }
  }
  return 0;
}

uint16_t CAutoFocusAD5841::SlewMaxStep() const {
  // The upper four bits pick the step: an id of 0x1A gives 230, 0x2A gives 170.
  switch (oisCal.focusActuatorId >> 4) {
    case 1:
      return 230;
    case 2:
      return 170;
    default:
      return 255;
  }
}

int16_t CAutoFocusAD5841::TemperatureOf(uint32_t field) const {
  // Field 2128 gives 180 / 7.2 = 25 degrees. This serves the long frames; OisTemperatureGet uses
  // its own constants.
  return base::SaturatingCast<int16_t>((static_cast<float>(field) - 1948.0f) / 7.2f);
}

int CAutoFocusAD5841::OisGetPosition(int* x, int* y, bool readNow) {
  int16_t h[2] = {};
  OisGetRawSensorMeasurement(&h[0], &h[1], readNow, nullptr, nullptr);
  // With the second formula the Y drive couples into the first reading.
  LaterPosition(h[0], h[1], rawDriveY, rawDriveX, x, y);
  return 0;
}

int CAutoFocusAD5841::OisCalibrationDataSet(const sOisCalData* data) {
  // The first formula's drives carry the boost's 2/3; the upper four bits name the actuator.
  if (!LaterCalibrationTake(data, 2.0f / 3.0f, data != nullptr ? data->focusActuatorId >> 4 : 0,
                            0x29F, 0x274)) {
    return 1;
  }
  BaseWindowCompute();
  return Reset();
}

void CAutoFocusAD5841::Info() const {
  CAutoFocusDevice::Info();
  InfoPrint("CAutoFocusAD5841::Ois Calibration Data: \n");
  CalibrationLines();
  GravityLines();
  InfoPrint(" TorviVideo hardStopPX/NX   %8.8f %8.8f\n", limitedStops[0] / 256.0,
            limitedStops[1] / 256.0);
  InfoPrint(" TorviVideo hardStopPY/NY   %8.8f %8.8f\n", limitedStops[2] / 256.0,
            limitedStops[3] / 256.0);
  // A literal, not read from the driver's state; it has to be kept equal to the 2/3 that
  // OisCalibrationDataSet passes.
  InfoPrint(" Boost Scaling        %8.8f \n", 0.6666667);
  InfoPrint(" Cal fudge factor        %8.8f \n", static_cast<double>(oisCal.calFudgeFactor));
  InfoPrint(" Using new calculation:       %10s\n",
            (oisCal.oisFlags & kOisCalSecondFormula) != 0 ? "Yes" : "No");
  InfoPrint(" Focus Actuator ID       0x%02x \n", unsigned{oisCal.focusActuatorId});
  InfoPrint(" Current GravityZ        %8.8f \n", static_cast<double>(currentGravityZ));
  InfoPrint(" GravityZ Override/Value %8d   %8.8f\n", int{gravityZOverride},
            static_cast<double>(gravityZOverrideValue));
}

}  // namespace irisk
