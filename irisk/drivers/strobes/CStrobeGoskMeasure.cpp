// The laser module's measurements: the chip's ADC and headroom sampler, the two temperatures with
// the thermal shutdown, and the compliance record of the depth histogram.
//
// The NTC sits under a 15 kΩ pull-up from 1.8 V: R = V x 15000 / (1.8 - V), and its temperature
// follows the Beta equation T = 1 / (1/T0 + ln(R/R0) / B) with B = 3350.5 K, T0 = 298.15 K and
// R0 = 10 kΩ. The die sensor is linear: V = offset + gain x T.

#include <cmath>
#include <cstring>
#include <utility>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/strobes/CStrobeGosk.h"
#include "irisk/drivers/strobes/gosk_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace gosk;

namespace {

constexpr float kOverheat = 70.0f;  // °C: the laser goes to standby
constexpr float kCoolDown = 60.0f;  // °C: below it, back on where allowed
constexpr float kCold = -10.0f;
constexpr float kAbsoluteZero = -273.15f;
constexpr float kLeastReading = -273.0f;  // °C: a temperature at or below it was not read
constexpr int kHeadRoomTicks = 26;
constexpr uint8_t kHeadRoomSelection[4] = {0xA0, 0xE0, 0xA0, 0xC0};

float NtcResistance(float volts) { return volts * 15000.0f / (1.8f - volts); }

/// The form the temperature read uses: 998951.575 is 3350.5 x 298.15.
float NtcTemperature(float volts) {
  const float r = NtcResistance(volts) / 10000.0f;
  return 998951.575f / (298.15f * std::log(r) + 3350.5f) + kAbsoluteZero;
}

/// The same equation in the form of the compliance record.
float NtcTemperatureCompliance(float volts) {
  const float r = NtcResistance(volts) / 10000.0f;
  return 1.0f / (std::log(r) / 3350.5f + 1.0f / 298.15f) + kAbsoluteZero;
}

}  // namespace

float CStrobeGosk::ADCMeasurement(eGoskAdcCh channel) {
  vrm::CScopedLock lock(lock_);
  const auto start = static_cast<uint8_t>(static_cast<uint32_t>(channel) * 4 | kAdcStart);
  if (WriteReg(kAdc, start) != 0) {
    return 0.0f;
  }
  // The conversion takes a few microseconds; a busy bit that never clears must not hold the lock,
  // and with it every stop, for good.
  for (int poll = 0; poll < kAdcPolls; ++poll) {
    uint8_t b[2] = {};
    if (ReadRegs(kAdc, b, sizeof b) != 0) {
      return 0.0f;
    }
    if ((b[0] & kAdcBusy) == 0) {
      const uint32_t code = uint32_t{b[0] & 3u} << 8 | b[1];
      return static_cast<float>(code) / kAdcCodes * kAdcFullScale;
    }
  }
  VRM_ERROR("%s: ADC channel %u still busy after %d reads\n", Name(),
            static_cast<unsigned>(channel), kAdcPolls);
  return 0.0f;
}

float CStrobeGosk::HeadRoomSamplerMeasurement(uint8_t position) {
  if (position >= sizeof kHeadRoomSelection) {
    return 0.0f;
  }
  {
    vrm::CScopedLock lock(lock_);
    WriteReg(kHeadRoom, kHeadRoomSelection[position]);
    WriteReg(kHeadRoom, kHeadRoomSelection[position]);
  }
  ISP_delay(0, kHeadRoomTicks);
  vrm::CScopedLock lock(lock_);
  uint8_t b[2] = {};
  if (ReadRegs(kHeadRoom, b, sizeof b) != 0) {
    return 0.0f;
  }
  const uint32_t code = uint32_t{b[1]} << 2 | (b[0] & 3u);
  return static_cast<float>(code) * kAdcFullScale / 0.75f / kAdcCodes;
}

float CStrobeGosk::DieTemperature(float volts) const {
  // Before the first reset there are no coefficients.
  return dieGain_ != 0.0f ? (volts - dieOffset_) / dieGain_ : kAbsoluteZero;
}

bool CStrobeGosk::NoReading(float ntc) {
  // A conversion that failed or stayed busy gives 0 V, which the equation takes to absolute zero.
  return !(ntc > kLeastReading);
}

void CStrobeGosk::ThermalCheck(float ntc) {
  // No reading is no sign of a cool module: it stops the laser as an overheat does, and only a
  // reading below the cool-down point brings it back.
  if (overheat_ == 0 && (ntc >= kOverheat || NoReading(ntc))) {
    // Only a laser that the overheat stops comes back with the cool-down: one that a stop had
    // already put in standby stays there.
    onAtOverheat_ = enableShadow_ == kShadowOn ? 1 : 0;
    overheat_ = 1;
    overheatEvent_ = 1;
    LEDTorchControl(6);
    const auto now = static_cast<unsigned long long>(IspTimeCodeGet());
    if (NoReading(ntc)) {
      VRM_ERROR("GOSK thermal (%llu) - no NTC reading. Projector is OFF!\n", now);
    } else {
      vrm::CLogger::Print("GOSK thermal (%llu) - NTC overheated %f. Projector is OFF!\n", now,
                          static_cast<double>(ntc));
    }
  } else if (overheat_ != 0 && !NoReading(ntc) && ntc < kCoolDown) {
    overheat_ = 0;
    if (std::exchange(onAtOverheat_, 0) != 0) {
      Standby(false);
      LEDTorchControl(0);
    }
    vrm::CLogger::Print("GOSK thermal (%llu) - NTC cool down  %f. Projector back ON.\n",
                        static_cast<unsigned long long>(IspTimeCodeGet()),
                        static_cast<double>(ntc));
  }
}

int CStrobeGosk::ProjectorTemperatureReadGet(sProjectorTemperature* record) {
  if (record != nullptr) {
    std::memset(record, 0, sizeof *record);
  }
  if (bypass_ != 0 || state_ == kOff) {
    return 1;
  }
  const float die = DieTemperature(ADCMeasurement(kAdcDie));
  const float ntc = NtcTemperature(ADCMeasurement(kAdcNtc));
  ThermalCheck(ntc);
  if (record != nullptr) {
    record->temperature[2] = ntc;  // byte 12
    record->temperature[5] = die;  // byte 24
    // The overheat indication (a half-word at byte 32) and the flags (byte 34), as the word that
    // the frame's projector block carries and in the two status bytes that the capture reads.
    uint16_t overheat = 0;
    uint8_t flags = 0;
    if (ntc >= kLeastReading && ntc <= kCold) {
      flags = 1;
    }
    if (overheat_ != 0 && (ntc >= kOverheat || NoReading(ntc))) {
      overheat = 1;
      flags = 1;
    }
    record->status = static_cast<uint8_t>(overheat);
    record->status2 = flags;
    record->metaWord = uint32_t{flags} << 16 | overheat;
  }
  return 1;
}

int CStrobeGosk::TofGetProjectorCompliance(sCIspTofProjectorCompliance* record) {
  if (record == nullptr) {
    return 1;
  }
  const uint8_t bypass = bypass_;
  bypass_ = 1;
  float* m = record->projectorMeasurement;  // bytes 12 to 52
  record->laserIntensity = intensity_;
  m[0] = ADCMeasurement(kAdcTrace);
  m[1] = TraceResistance(m[0]);
  if (record->headRoomIndex != sCIspTofProjectorCompliance::kNoHeadRoom) {
    m[2] = HeadRoomSamplerMeasurement(record->headRoomIndex);
  }
  m[3] = ADCMeasurement(kAdcChannel8);
  m[4] = m[3] * 5.0f;
  m[5] = ADCMeasurement(kAdcChannel3);
  m[6] = m[5] * 100.0f / 2250.0f;
  m[7] = ADCMeasurement(kAdcNtc);
  m[8] = NtcTemperatureCompliance(m[7]);
  m[9] = ADCMeasurement(kAdcDie);
  m[10] = DieTemperature(m[9]);
  vrm::CScopedLock lock(lock_);
  uint8_t* regs = record->projectorRegister;  // bytes 60 to 65
  ReadRegs(kArming, &regs[0], 1);
  ReadRegs(kFaults, &regs[1], 3);
  if (ReadRegs(kFsm, &regs[4], 1) == 0) {
    regs[4] &= kFsmMask;
  }
  ReadRegs(kModuleType, &regs[5], 1);
  record->projectorValue = ChipRevisionGet() < kNewModuleRevision ? supplyVolts_ : 0.0f;
  bypass_ = bypass;
  return 0;
}

}  // namespace irisk
