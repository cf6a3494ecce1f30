// The ROHM64303 focus driver: probe and bring-up, moves, standby and the transitions, and the
// per-side position tables.

#include "irisk/drivers/actuators/CAutoFocusROHM64303.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Sends 16-bit register values to a focus coil chip and turns the two readings of its Hall port
// into a lens position. IsAttached identifies the chip, builds the driver and runs Reset, which
// stores revisionWord and loads the set-up; DacWrite sends no code while that word is 0. Moves
// scale a logical position into the window minHWPos..maxHWPos and end in DacWrite. On the way
// back, a Hall read fills hallBuffer and APSGetPosition passes each side through the tables that
// APSCalibrationDataSet built, so both a frame and a calibration must come first.
constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";
constexpr int16_t kWorkingRevision = 3;
constexpr uint16_t kTopDac = 2047;
// FocusLimitsSet caps the window's upper end here, one code below kTopDac: a maximum of 1023
// doubles to exactly 2046, and a larger one is cut to it.
constexpr uint16_t kTopLimit = 2046;

namespace reg {
constexpr uint8_t kIdentity = 0x00;
constexpr uint8_t kIsrc = 0x02;
constexpr uint8_t kDac = 0x03;
}  // namespace reg

struct RegisterValue {
  uint8_t reg;
  uint16_t value;
};
// Reset queues these rows in this order and sends them with one Trigger. The 0x03 row writes
// 0x0400, 1024, so the set-up leaves the coil at its no-current code.
constexpr RegisterValue kSetUp[] = {
    {0x02, 0x0301}, {0x17, 0x0216}, {0x35, 0},      {0x34, 0},
    {0x06, 0x027D}, {0x03, 0x0400}, {0x14, 0x0050}, {0x15, 0x0050},
};

/// A 12-bit two's-complement reading in the low bits of a big-endian word.
int16_t Twelve(uint8_t high, uint8_t low) {
  // The upper four bits of the first byte are dropped, then bit 11 is taken as the sign: 07 FF
  // gives 2047, 08 00 gives -2048 and 0F FF gives -1.
  const int32_t raw = (high & 0x0F) << 8 | low;
  return static_cast<int16_t>(raw >= 0x800 ? raw - 0x1000 : raw);
}

/// Linear interpolation in a table of evenly spaced arguments; a value beyond the table takes
/// the end segment, and one that is no number the first.
template <typename Point>
float Lookup(const Point* table, int entries, float v) {
  const float first = table[0].argument;
  const float last = table[entries - 1].argument;
  // The segment comes from the spacing alone, without a search, so the arguments must be evenly
  // spaced and rising. In the position table, -2048..2052 in 410 steps, a value of -2033 gives 15
  // / 4100 * 410 = 1.5 and so segment 1, from -2038 to -2028.
  const float place = std::floor((v - first) / (last - first) * static_cast<float>(entries - 1));
  // The index stops at entries - 2 because the next line but one reads table[i + 1].
  const int i = base::ClampedCast<int>(place, 0, entries - 2, 0);
  const Point& a = table[i];
  const Point& b = table[i + 1];
  // Outside the table this extends the end segment's slope instead of holding its last value.
  return a.value + (v - a.argument) * (b.value - a.value) / (b.argument - a.argument);
}

}  // namespace

// The Hall port is tried first, since a module that does not answer there can be ruled out with
// one read. Only then is register 0x02 written and the chip given time before its identity is
// read. Reset runs here, so a driver that is returned has already had its bring-up attempted.
CDeviceDriverPeripheral* CAutoFocusROHM64303::IsAttached(CSMBusController* bus, const char* name,
                                                         vrm::CObject* parent, const void*,
                                                         uint32_t) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t bytes[2] = {};
  if (bus->Read(kHallAddress, nullptr, 0, bytes, sizeof bytes, kTimeout) != 0) {
    // A module without this chip is what the probe expects, not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  const uint8_t isrc = reg::kIsrc;
  const uint8_t on[2] = {0x01, 0x00};
  if (bus->Write(kAddress, &isrc, 1, on, sizeof on, kTimeout) != 0) {
    return nullptr;
  }
  vrm::os::TaskDelay(10);
  const uint8_t identity = reg::kIdentity;
  // The status of the next read is not looked at. Filling the bytes with 0xFF first means that a
  // read which leaves them untouched fails the comparison with 00 03.
  bytes[0] = bytes[1] = 0xFF;
  bus->Read(kAddress, &identity, 1, bytes, sizeof bytes, kTimeout);
  if (bytes[0] != 0 || bytes[1] != kWorkingRevision) {
    return nullptr;
  }
  auto* driver = new CAutoFocusROHM64303(name, parent, bus);
  // A failed Reset is only logged, and only at the error debug level or above; the caller still
  // receives the driver.
  if (driver->Reset() != 0 && driver->DbgLevel() >= vrm::kDebugLevelError) {
    VRM_LOG_ERROR("%s: Init failed\n", driver->Name());
  }
  return driver;
}

CAutoFocusROHM64303::CAutoFocusROHM64303(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus)
    : CAutoFocusROHMHall(name, parent, bus, kAddress, kTransitionNs) {
  currentPosition = 0;
  stepSize = 143;
  currentDac = kDacZero;
  // The full DAC range is the window until FocusLimitsSet narrows it.
  minHWPos = 0;
  maxHWPos = kTopDac;
  softLandingStep = 3;
  softLandingStepNext = 10;
  // Its Hall pair gives a position, but it has no position move: the lens controller runs no
  // position loop on it.
  driverFlag = 1;
}

// Standby runs here and not in a base destructor because virtual calls made from it still reach
// this class's DacWrite; once this destructor has finished they no longer would.
CAutoFocusROHM64303::~CAutoFocusROHM64303() { Standby(true); }

uint32_t CAutoFocusROHM64303::RegisterSend(uint8_t reg, uint16_t value) {
  busController->EnqueueQuickWrite(kAddress, reg, 1, value, 2, kTimeout);
  return busController->Trigger(false, kI2CUpdateNone, 0);
}

void CAutoFocusROHM64303::DacWrite(uint16_t dac) {
  // The word is 0 until Reset has read the chip, and stays 0 when that read yields zeros, so no
  // DAC code goes out before a successful bring-up. A non-zero word lets the write through.
  if (revisionWord == 0) {
    vrm::CLogger::Print("%s", kDeprecated);
    busController->Trigger(false, kI2CUpdateNone, 0);
    return;
  }
  // The chip takes 11 bits; a code past them would wrap to the other end of the travel. The
  // value goes in the request itself: a queued write keeps the bytes it is given until it is sent.
  const uint16_t code = std::min(dac, kTopDac);
  busController->EnqueueQuickWrite(kAddress, reg::kDac, 1, code, 2, kTimeout);
  busController->Trigger(false, kI2CUpdateNone, 0);
}

// Register 0x02 is cleared, given time and set again before the identity is read; the set-up rows
// go only to revision 3.
int CAutoFocusROHM64303::Reset() {
  RegisterSend(reg::kIsrc, 0);
  vrm::os::TaskDelay(20);
  RegisterSend(reg::kIsrc, 0x0101);
  const uint8_t identity = reg::kIdentity;
  uint8_t bytes[2] = {};
  // This status is the one returned at the end. A chip that answers with another revision
  // therefore still gives 0, with a printed message as the only sign.
  const uint32_t status =
      busController->Read(kAddress, &identity, 1, bytes, sizeof bytes, kTimeout);
  // The high byte comes first: 00 03 gives 3. The bytes start at zero, so a read that leaves them
  // alone gives 0, which makes DacWrite hold back.
  revisionWord = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
  if (revisionWord == kWorkingRevision) {
    for (const RegisterValue& row : kSetUp) {
      busController->EnqueueQuickWrite(kAddress, row.reg, 1, row.value, 2, kTimeout);
    }
    busController->Trigger(false, kI2CUpdateNone, 0);
  } else {
    vrm::CLogger::Print("%s", kDeprecated);
  }
  coilReadCount = 0;
  return static_cast<int>(status);
}

int CAutoFocusROHM64303::MoveToPosition(uint16_t position) {
  // The position counts in 256ths of the window. With 200..1199 the span is 1000, so 128 gives 200
  // + 500 = 700; 255 gives 1196, just short of the upper end.
  const uint16_t dac =
      static_cast<uint16_t>(minHWPos + ((uint32_t{maxHWPos} - minHWPos + 1) * position >> 8));
  // Target and current code change together, so UpdateZGravity finds no outstanding move after
  // this.
  targetDac = currentDac = dac;
  lastDacWritten = static_cast<int16_t>(dac);
  DacWrite(dac);
  currentPosition = position;
  return 0;
}

int CAutoFocusROHM64303::FocusLimitsSet(uint16_t min, uint16_t max) {
  // One unit of a limit is two DAC codes, and a minimum of 0 becomes code 1: 0..1023 gives 1..2046
  // and 50..500 gives 100..1000.
  const uint32_t low = min == 0 ? 1u : 2u * min;
  const uint32_t high = std::min<uint32_t>(2u * max, kTopLimit);
  // The check comes before anything is stored, so a refused window leaves the old one in use. A
  // window of 0..0 is refused too, as it becomes 1..0.
  if (low > high) {
    vrm::CLogger::Print("CAutoFocusROHM64303: focus limits %u..%u refused\n", unsigned{min},
                        unsigned{max});
    return 1;
  }
  minHWPos = static_cast<uint16_t>(low);
  maxHWPos = static_cast<uint16_t>(high);
  return 0;
}

// Halving undoes the doubling in FocusLimitsSet, and the lowest code 1 reads back as 0.
void CAutoFocusROHM64303::FocusLimitsGet(uint16_t* min, uint16_t* max) const {
  if (min != nullptr) {
    *min = minHWPos / 2;
  }
  if (max != nullptr) {
    *max = maxHWPos / 2;
  }
}

int CAutoFocusROHM64303::StandbyToInfinity(uint32_t* delay) {
  if (delay != nullptr) {
    *delay = kTransitionNs;
  }
  // With focus disabled the hold code is sent and the wake counts as finished at once; currentDac
  // and targetDac keep their values.
  if (focusEnabled == 0) {
    lastDacWritten = static_cast<int16_t>(holdDac);
    DacWrite(holdDac);
    return 1;
  }
  // Both must stand at the lower end. The first call normally writes minHWPos and answers 0, and
  // the next one finds both codes there and answers 1 without a write.
  if (currentDac == minHWPos && targetDac == minHWPos) {
    return 1;
  }
  // The lens controller calls again until the lens is awake, which is when it stands at the
  // window's lower end: so the wake moves it there.
  currentDac = targetDac = minHWPos;
  lastDacWritten = static_cast<int16_t>(minHWPos);
  DacWrite(minHWPos);
  return 0;
}

int CAutoFocusROHM64303::UpdateZGravity(float gz, bool apply) {
  if (gravityZOverride != 0) {
    gz = gravityZOverrideValue;
  }
  // This test must come before the clamp, which lets a NaN through. It follows the override, so an
  // override that is no number is dropped as well.
  if (std::isnan(gz)) {
    return 0;
  }
  gz = std::clamp(gz, -1.0f, 1.0f);
  // An unchanged gravity returns before the outstanding target is looked at. As currentGravityZ
  // starts at -1, a first reading of -1.2, clamped to -1, already counts as unchanged.
  if (focusEnabled == 0 || gz == currentGravityZ) {
    return 0;
  }
  if (apply && targetDac != currentDac) {
    DacWrite(targetDac);
    currentDac = targetDac;
  }
  currentGravityZ = gz;
  return 0;
}

// The frame lands in hallBuffer, where a later ApsGetRawSensorMeasurement with read false decodes
// it. The buffer and the semaphore are members because they must outlive this call.
void CAutoFocusROHM64303::APSTriggerPositionRead() {
  const bool longRead = coilReadCount >= kLongReadEvery;
  coilReadCount = longRead ? 0 : coilReadCount + 1;
  busController->ReadAsync(kHallAddress, nullptr, 0, hallBuffer, longRead ? 5 : 3,
                           asyncReadSemaphore, kTimeout);
}

void CAutoFocusROHM64303::ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coil,
                                                     bool read) {
  if (coilReadCount < kLongReadEvery && !read) {
    ++coilReadCount;
  } else {
    coilReadCount = 0;
  }
  // With read set, a full frame is fetched before decoding; without it the values come from
  // whatever frame the buffer holds.
  if (read) {
    busController->Read(kHallAddress, nullptr, 0, hallBuffer, sizeof hallBuffer, kTimeout);
  }
  if (s1 != nullptr) {
    *s1 = Twelve(hallBuffer[0], hallBuffer[1]);
  }
  if (s2 != nullptr) {
    *s2 = Twelve(hallBuffer[2], hallBuffer[3]);
  }
  if (coil != nullptr) {
    *coil = coilResistance;
  }
}

void CAutoFocusROHM64303::APSGetLastDriveValue(int* value) {
  if (value != nullptr) {
    *value = lastDrivePosition;
  }
}

CAutoFocusROHM64303::Side CAutoFocusROHM64303::West() const {
  const sApsCalData& r = record;
  return {&r.APS_West_C0, &r.APS_West_A1,     r.chi_W,        r.beta_W, r.d2_W, r.lambda_W,
          r.rho_W,        r.ApsInitialTemp_W, r.apsRefInput_W};
}

CAutoFocusROHM64303::Side CAutoFocusROHM64303::East() const {
  const sApsCalData& r = record;
  return {&r.APS_East_C0, &r.APS_East_A1,     r.chi_E,        r.beta_E, r.d2_E, r.lambda_E,
          r.rho_E,        r.ApsInitialTemp_E, r.apsRefInput_E};
}

// Evaluates the side's two polynomials once per calibration, so that a position needs only table
// look-ups.
void CAutoFocusROHM64303::BuildTables(const Side& side, Point* positions, Point* temperatures) {
  for (int k = 0; k < kPositionEntries; ++k) {
    const double x = -2048 + 10 * k;
    // The record's coefficients are scaled integers: a C0 of 6400 contributes 6400 / 64 = 100, and
    // a C1 of 256 at x = 1000 contributes 256000 / 16384 = 15.625. As x is a double the powers
    // cannot overflow an integer; 2048 cubed is already 2^33.
    const double value = std::ldexp(side.c[0], -6) + std::ldexp(side.c[1] * x, -14) +
                         std::ldexp(side.c[2] * x * x, -24) +
                         std::ldexp(side.c[3] * x * x * x, -32) + side.c[4] * x * x * x * x +
                         side.c[5] * x * x * x * x * x;
    positions[k] = {static_cast<float>(x), static_cast<float>(value)};
  }
  for (int k = 0; k < kTemperatureEntries; ++k) {
    // Despite the table's name, the argument is a position: SidePosition looks it up with its
    // first estimate, and the result scales the gravity and temperature corrections.
    const double t = -100 + 20 * k;
    const double value = std::ldexp(side.a[0] * t, -10) + std::ldexp(side.a[1] * t * t, -22) +
                         std::ldexp(side.a[2] * t * t * t, -30) + side.a[3] * t * t * t * t +
                         side.a[4] * t * t * t * t * t;
    temperatures[k] = {static_cast<float>(t), static_cast<float>(value)};
  }
}

void CAutoFocusROHM64303::APSCalibrationDataSet(const sApsCalData* incoming) {
  vrm::CLogger::Print("CAutoFocusROHM64303::APSCalibrationDataSet \n ");
  if (incoming == nullptr) {
    return;
  }
  // The copy must come before the tables, because West() and East() read the member record and not
  // the argument.
  std::memcpy(&record, incoming, sizeof record);
  BuildTables(West(), westPositions, westTemperatures);
  BuildTables(East(), eastPositions, eastTemperatures);
}

// Works in two passes. The reading is first freed of its plain offsets and turned into a rough
// position; that position gives the factor a for the corrections that depend on where the lens is,
// and the corrected reading is looked up again.
float CAutoFocusROHM64303::SidePosition(int16_t reading, const Side& side, const Point* positions,
                                        const Point* temperatures) const {
  const float g = -static_cast<float>(side.refInput) / 256;
  // The drift terms are per kelvin above the calibration's temperature.
  const float t = sensorTemperature - static_cast<float>(side.initialTemp) / 256;
  // With g = 1, t = 10, chi = 20, beta = 512 and d2 = 0, a reading of 500 becomes 500 - 20 - 20 =
  // 460.
  const float u = static_cast<float>(reading) - static_cast<float>(side.chi) * g -
                  static_cast<float>(side.beta) / 256 * t -
                  t * t * static_cast<float>(side.d2) / 4096;
  const float p = Lookup(positions, kPositionEntries, u);
  const float a = Lookup(temperatures, kTemperatureEntries, p);
  // With a = 2, t = 10 and rho = 16384, the last term takes off 20 / 64 = 0.3125.
  const float corrected = u - g * static_cast<float>(side.lambda) * a -
                          a * t * static_cast<float>(side.rho) * std::ldexp(1.0f, -20);
  return Lookup(positions, kPositionEntries, corrected);
}

void CAutoFocusROHM64303::APSGetPosition(int* z, int, int, float, bool) {
  int16_t s1 = 0;
  int16_t s2 = 0;
  // No bus read happens here: the frame must already be in hallBuffer.
  ApsGetRawSensorMeasurement(&s1, &s2, nullptr, false);
  const float west = SidePosition(s1, West(), westPositions, westTemperatures);
  const float east = SidePosition(s2, East(), eastPositions, eastTemperatures);
  if (z != nullptr) {
    *z = base::SaturatingCast<int32_t>((west * 256 + east * 256) * 0.5f);
  }
}

void CAutoFocusROHM64303::Info() const {
  CAutoFocusDevice::Info();
  const sApsCalData& r = record;
  const struct {
    const char* format;
    int16_t value;
  } fields[] = {
      {"pAPSCalData->APS_West_C0      %d \n", r.APS_West_C0},
      {"pAPSCalData->APS_West_C1      %d \n", r.APS_West_C1},
      {"pAPSCalData->APS_West_C2      %d \n", r.APS_West_C2},
      {"pAPSCalData->APS_West_C3      %d \n", r.APS_West_C3},
      {"pAPSCalData->APS_West_C4      %d \n", r.APS_West_C4},
      {"pAPSCalData->APS_West_C5      %d \n", r.APS_West_C5},
      {"pAPSCalData->alpha_W          %d \n", r.alpha_W},
      {"pAPSCalData->APS_West_A1      %d \n", r.APS_West_A1},
      {"pAPSCalData->APS_West_A2      %d \n", r.APS_West_A2},
      {"pAPSCalData->APS_West_A3      %d \n", r.APS_West_A3},
      {"pAPSCalData->APS_West_A4      %d \n", r.APS_West_A4},
      {"pAPSCalData->APS_West_A5      %d \n", r.APS_West_A5},
      {"pAPSCalData->beta_W           %d \n", r.beta_W},
      {"pAPSCalData->d2_W             %d \n", r.d2_W},
      {"pAPSCalData->rho_W            %d \n", r.rho_W},
      {"pAPSCalData->chi_W            %d \n", r.chi_W},
      {"pAPSCalData->lambda_W         %d \n", r.lambda_W},
      {"pAPSCalData->ApsInitialTemp_W %d \n", r.ApsInitialTemp_W},
      {"pAPSCalData->APS_East_C0      %d \n", r.APS_East_C0},
      {"pAPSCalData->APS_East_C1      %d \n", r.APS_East_C1},
      {"pAPSCalData->APS_East_C2      %d \n", r.APS_East_C2},
      {"pAPSCalData->APS_East_C3      %d \n", r.APS_East_C3},
      {"pAPSCalData->APS_East_C4      %d \n", r.APS_East_C4},
      {"pAPSCalData->APS_East_C5      %d \n", r.APS_East_C5},
      {"pAPSCalData->alpha_E          %d \n", r.alpha_E},
      {"pAPSCalData->APS_East_A1      %d \n", r.APS_East_A1},
      {"pAPSCalData->APS_East_A2      %d \n", r.APS_East_A2},
      {"pAPSCalData->APS_East_A3      %d \n", r.APS_East_A3},
      {"pAPSCalData->APS_East_A4      %d \n", r.APS_East_A4},
      {"pAPSCalData->APS_East_A5      %d \n", r.APS_East_A5},
      {"pAPSCalData->beta_E           %d \n", r.beta_E},
      {"pAPSCalData->d2_E             %d \n", r.d2_E},
      {"pAPSCalData->rho_E            %d \n", r.rho_E},
      {"pAPSCalData->chi_E            %d \n", r.chi_E},
      {"pAPSCalData->lambda_E         %d \n", r.lambda_E},
      {"pAPSCalData->ApsInitialTemp_E %d \n", r.ApsInitialTemp_E},
  };
  // The values are 16-bit and are widened to int to match the %d in the formats.
  for (const auto& field : fields) {
    InfoPrint(field.format, int{field.value});
  }
}

}  // namespace irisk
