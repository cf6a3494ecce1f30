// Kelva's probe, power, measurement and thermistor conversion.

#include "irisk/drivers/strobes/CKelva.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/projector_module.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace projector::kelva;

namespace {

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint32_t kStatusBits = 0x3FF;
constexpr int kDonePolls = 20;

// The high byte goes first: 0x3FE0 is sent as 0x3F, 0xE0.
void SubAddress(uint16_t reg, uint8_t (&out)[2]) {
  out[0] = static_cast<uint8_t>(reg >> 8);
  out[1] = static_cast<uint8_t>(reg);
}

}  // namespace

// Only a wrong identity that was actually read rejects the chip at the first step. A failed
// identity read falls through to the status read, which then decides alone. The caller receives a
// driver allocated with new, or null.
CKelva* CKelva::IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t reg[2];
  SubAddress(kIdentity, reg);
  uint8_t id[4] = {};
  if (bus->Read(kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) == 0) {
    if (std::memcmp(id, kIdentityBytes, sizeof id) != 0) {
      vrm::CLogger::Print("KV invalid: %x\n",
                          static_cast<unsigned>(id[0] | id[1] << 8 | id[2] << 16 | id[3] << 24));
      return nullptr;
    }
  } else {
    bus->CounterAdd(static_cast<uint32_t>(-1));  // a module without the chip is no bus error
  }
  uint32_t status = 0;
  if (GetKelvaStatus(bus, &status) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return nullptr;
  }
  // Status 0x00C gives (0x00C >> 1) & 7 = 6 and is accepted; states 3, 4, 5 and 7 are refused.
  // Among the accepted states only 6 has status bit 3 set, which is what MeasuresArmed tests
  // later.
  const uint32_t arming = (status >> 1) & 7;
  if (arming != 0 && arming != 1 && arming != 2 && arming != 6) {
    return nullptr;
  }
  return new CKelva(name, parent, nullptr, bus, static_cast<uint16_t>(status));
}

// Static, because the probe needs it before a driver exists. When both tries fail, *status is left
// untouched, so callers must look at the result.
uint32_t CKelva::GetKelvaStatus(CSMBusController* bus, uint32_t* status) {
  uint8_t reg[2];
  SubAddress(kStatus, reg);
  for (int left = 2; left > 0; --left) {
    uint8_t word[4] = {};
    if (bus->Read(kBusAddress, reg, sizeof reg, word, sizeof word, kTimeout) == 0) {
      if (status != nullptr) {
        *status = static_cast<uint32_t>(word[0] << 24 | word[1] << 16 | word[2] << 8 | word[3]) &
                  kStatusBits;
      }
      return 0;
    }
    ISP_delay(0, 1);
    vrm::CLogger::Print("WRN: Read KV status FAIL %d\n", left);
    bus->CounterAdd(static_cast<uint32_t>(-1));
  }
  return 1;
}

// The probe's status is stored once and steers every later decision; the chip's arming state is
// not read again into it. The virtual calls made here run this class's own versions.
CKelva::CKelva(const char* name, vrm::CObject* parent, void*, CSMBusController* bus,
               uint16_t probeStatus)
    : CDeviceDriverPeripheral(name, parent, uint32_t{kBusAddress}),
      bus_(bus),
      probeStatus_(probeStatus) {
  controller_ = bus;
  originalController_ = bus;
  Reset();
  std::memset(otp_, 0, sizeof otp_);
  std::memset(serial_, 0, sizeof serial_);
  // The two clears above make GetOTPMap find no image and no serial number, so it reads the chip
  // and decodes. For an armed chip the image waits until a getter or TemperatureCal asks for it.
  if (!Armed()) {
    GetOTPMap(false);
  }
  // States 1 and 2 are left out because Capacitance would only return 0 for them.
  if (!Armed() || MeasuresArmed()) {
    vrm::CLogger::Log("KV Cap: %d\n", static_cast<int>(Capacitance(kMeasureStartAndWait)));
  }
}

// An unarmed chip gets a last bus transfer here, so the bus object must outlive the driver.
CKelva::~CKelva() {
  powered_ = 0;
  if (!Armed()) {
    ControlWords(kPowerOffA, kPowerOffB);
  }
}

// *word is written in every case, with 0 after a failure or without a bus. Reset relies on this,
// since it ignores the results of its reads.
uint32_t CKelva::ReadWord(uint16_t reg, uint32_t* word) const {
  uint8_t address[2];
  SubAddress(reg, address);
  uint8_t bytes[4] = {};
  const uint32_t result = bus_ != nullptr ? bus_->Read(kBusAddress, address, sizeof address, bytes,
                                                       sizeof bytes, kTimeout)
                                          : 1;
  *word = result == 0
              ? static_cast<uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3])
              : 0;
  return result;
}

uint32_t CKelva::WriteWord(uint16_t reg, uint32_t word) const {
  if (bus_ == nullptr) {
    return 1;
  }
  uint8_t address[2];
  SubAddress(reg, address);
  const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  // The synchronous write starts the transfer itself and waits for its end.
  return bus_->Write(kBusAddress, address, sizeof address, bytes, sizeof bytes, kTimeout);
}

void CKelva::ControlWords(uint32_t a, uint32_t b) const {
  WriteWord(kControlA, a);
  WriteWord(kControlB, b);
}

int CKelva::Reset() {
  vrm::CLogger::Log("KV %s: %x\n", Armed() ? "armed" : "unarmed", probeStatus_);
  // Bit 2 is set in states 2 and 6. For these the thresholds are not read and stay 0, yet Reset
  // still reports success.
  if ((probeStatus_ & (1u << 2)) != 0) {
    return 0;
  }
  if (!Armed()) {
    WriteWord(kUnlock, kUnlockWord);
  }
  uint32_t unused = 0;
  for (uint16_t reg : {uint16_t{0x3FE0}, uint16_t{0x0000}, uint16_t{0x0060}, uint16_t{0x00E0}}) {
    ReadWord(reg, &unused);
  }
  // Four 20-bit thresholds packed into three words, the first word the least significant.
  uint32_t w[3] = {};
  ReadWord(kThresholds, &w[0]);
  ReadWord(kThresholds + 0x20, &w[1]);
  ReadWord(kThresholds + 0x40, &w[2]);
  // A field may straddle two words: threshold 1 starts at bit 20, so its low 12 bits are bits
  // 20-31 of w[0] and its high 8 bits are bits 0-7 of w[1].
  const auto bits = [&w](int first) {
    uint32_t value = 0;
    for (int i = 0; i < 20; ++i) {
      const int bit = first + i;
      value |= ((w[bit / 32] >> (bit % 32)) & 1u) << i;
    }
    return value;
  };
  for (int k = 0; k < 4; ++k) {
    thresholds_[k] = bits(20 * k);
  }
  vrm::CLogger::Log("KV CAP thresholds: %05x %05x %05x %05x\n", thresholds_[0], thresholds_[1],
                    thresholds_[2], thresholds_[3]);
  return 0;
}

void CKelva::PowerOn() {
  powered_ = 1;
  if (Armed()) {
    return;
  }
  // Unlocking again before the control words means that PowerOn does not depend on an earlier
  // Reset.
  WriteWord(kUnlock, kUnlockWord);
  ControlWords(kPowerOnA, kPowerOnB);
}

void CKelva::PowerOff() {
  powered_ = 0;
  if (!Armed()) {
    ControlWords(kPowerOffA, kPowerOffB);
  }
}

// A real status is masked to at most 0x3FF, so all ones can't be mistaken for one.
uint32_t CKelva::Status() {
  uint32_t status = 0;
  // Both reads failing gives no status: all ones, which the projector takes as a failure.
  return GetKelvaStatus(bus_, &status) == 0 ? status : 0xFFFFFFFF;
}

// The result 0 stands for a measurement not allowed, only started, timed out or not readable. In
// state 6 the start-only mode also waits and returns the reading, since the armed branch does not
// look at the mode.
uint32_t CKelva::Capacitance(eMeasureKVCap mode) {
  if (Armed() && !MeasuresArmed()) {
    return 0;
  }
  bool done = false;
  if (mode != kMeasureReadOnly) {
    if (MeasuresArmed()) {
      WriteWord(kArmedStart1, kArmedStartWord1);
      WriteWord(kArmedStart2, kArmedStartWord2);
      vrm::os::TaskDelay(10);
      done = true;  // read without polling
    } else {
      ControlWords(kMeasureA, kMeasureB);
      if (mode == kMeasureStartOnly) {
        return 0;
      }
      vrm::os::TaskDelay(3);
    }
  }
  // After starting, the done bit is polled up to 20 times, a tick apart. In read-only mode there
  // is a single poll, and an unfinished measurement ends in the error below.
  for (int poll = 0; !done && poll < kDonePolls; ++poll) {
    uint32_t word = 0;
    if (ReadWord(kDone, &word) == 0 && (word & 1u) != 0) {
      done = true;
      break;
    }
    if (mode == kMeasureReadOnly) {
      break;
    }
    vrm::os::TaskDelay(1);
  }
  if (!done) {
    VRM_ERROR("capacitance measurement timeout. Bricked? %x\n", probeStatus_);
    return 0;
  }
  uint32_t count = 0;
  uint32_t trims = 0;
  // A count or trims that did not arrive would be taken for a measurement: none is given.
  if (ReadWord(kCount, &count) != 0 || ReadWord(kTrims, &trims) != 0) {
    VRM_ERROR("capacitance read failed. %x\n", probeStatus_);
    return 0;
  }
  // The count is the low 20 bits; the trims word holds x in bits 0-9 and y in bits 10-19.
  const double n = count & 0xFFFFF;
  const double x = trims & 0x3FF;
  const double y = (trims >> 10) & 0x3FF;
  // With x = y = 500 and n = 1000 the bracket is 20 - 0.0733 = 19.9267, and the result about
  // 39013. The largest fields give about 83.7 million, well inside 32 bits.
  const double c = (0.04 * x + (0.989 * y - x) * 0.04 / 600 * 200) * 1.957842912754752 * n;
  return base::SaturatingCast<uint32_t>(c);
}

// At 25 degrees the exponent vanishes and r is 10000 ohms, which the other overload then converts
// with the module's own coefficients. The argument's type picks the overload: float means degrees,
// int means ohms.
float CKelva::TemperatureCal(float degrees) {
  // A nominal 10 kOhm thermistor with B = 3435, 1/298.15 being its reference.
  const double r = 10000.0 * std::exp(3435.0 * (1.0 / (degrees + 273.15) - 0.0033540164346805303));
  return TemperatureCal(base::SaturatingCast<int>(r));
}

float CKelva::TemperatureCal(int resistance) {
  // An empty serial number means that nothing has been decoded yet. If the image can't be read,
  // coefficients still at zero lead to kUnusable below.
  if (serial_[0] == '\0') {
    GetOTPMap(false);
  }
  const float a = ntc_[0], b = ntc_[1], c = ntc_[2];
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || (a == 0 && b == 0 && c == 0) ||
      resistance <= 0) {
    return kUnusable;
  }
  // The Steinhart-Hart equation, in single precision as the calibration was fitted.
  const auto l = static_cast<float>(std::log(static_cast<double>(resistance)));
  // With a = 0.001, b = 0.00025, c = 0 and 10000 ohms, l is 9.2103, the denominator 0.0033026 and
  // the result about 29.6 degrees.
  const float denominator = a + b * l + c * l * l * l;
  // Written as a negation so that a NaN denominator is refused too.
  if (!(denominator > 0)) {
    return kUnusable;
  }
  const float t = 1.0f / denominator - 273.15f;
  return std::isfinite(t) ? t : kUnusable;
}

}  // namespace irisk
