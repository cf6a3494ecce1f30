#include "irisk/drivers/sensors/lpdp_link.h"

#include <cstdio>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kCommandStart = 0x80;
constexpr uint8_t kCommandWrite = 0x40;
constexpr uint8_t kLengthBits = 0x0F;
constexpr uint8_t kStatusDone = 1;
constexpr uint32_t kMaxLanes = 4;

}  // namespace

uint32_t CLpdpAux::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = sensor_.Bus();
  const uint32_t status =
      bus != nullptr ? bus->Write(sensor_.DeviceAddressGet(), reg, value, kTimeout) : 1;
  sensor_.EventLog(kEvtI2CWrite, reg, value);
  return status;
}

uint32_t CLpdpAux::ReadBytes(uint16_t reg, uint8_t* out, uint32_t length) {
  CSMBusController* bus = sensor_.Bus();
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr
             ? bus->Read(sensor_.DeviceAddressGet(), subAddr, sizeof subAddr, out, length, kTimeout)
             : 1;
}

uint8_t CLpdpAux::Ready() {
  uint8_t ready = 0;
  if (ReadBytes(bridge_.ready, &ready, 1) != 0) {
    ready = 0;
  }
  lastReady_ = ready;
  return ready;
}

int CLpdpAux::AddressAndCommand(uint32_t dpcd, uint8_t command) {
  Write8(bridge_.address, static_cast<uint8_t>((dpcd >> 16) & 0x0F));
  Write8(bridge_.address + 1, static_cast<uint8_t>(dpcd >> 8));
  Write8(bridge_.address + 2, static_cast<uint8_t>(dpcd));
  return Write8(bridge_.address + 3, command) == 0 ? 0 : -1;
}

void CLpdpAux::ReadyWait() {
  // The bridge clears its ready byte while a transaction runs; a bridge that never sets it again
  // is reported, and its status is read all the same.
  for (uint32_t poll = 0; poll < bridge_.readyPolls; ++poll) {
    if (Ready() != 0) {
      return;
    }
    if (bridge_.readyPauseTicks != 0) {
      vrm::os::TaskDelay(static_cast<int>(bridge_.readyPauseTicks));
    }
  }
  VRM_ERROR_AT(sensor_.DbgLevel(), "LPDP:AUX ready status stuck! \n");
}

int CLpdpAux::Read(uint32_t dpcd, uint8_t length, uint8_t* out) {
  if (Ready() == 0) {
    VRM_ERROR_AT(sensor_.DbgLevel(), "LPDP:AUX channel is not ready for aux read! \n");
    return -1;
  }
  const uint8_t lengthBits = static_cast<uint8_t>((length - 1) & bridge_.readLengthMask);
  AddressAndCommand(dpcd, static_cast<uint8_t>(kCommandStart | lengthBits));
  ReadyWait();
  status_[0] = status_[1] = status_[2] = 0;
  if (ReadBytes(bridge_.readStatus, status_, sizeof status_) == 0 && status_[0] == kStatusDone) {
    // The window holds 15 bytes: a longer request (and an empty one) reads nothing back.
    if (length == 0 || length > kMaxLength) {
      return 0;
    }
    if (out != nullptr && ReadBytes(bridge_.data, out, length) == 0) {
      return 0;
    }
  }
  vrm::CLogger::Print(
      "::LPDPAuxRead2: 0x%05x failed,  status (0x6184-0x6186) --- 0x%02x, 0x%02x, 0x%02x.\n",
      static_cast<unsigned>(dpcd), status_[0], status_[1], status_[2]);
  return -1;
}

int CLpdpAux::Write(uint32_t dpcd, uint8_t length, const uint8_t* data) {
  if (Ready() == 0) {
    VRM_ERROR_AT(sensor_.DbgLevel(), "LPDP:AUX channel is not ready for aux write! \n");
    return -1;
  }
  if (length == 0 || length > kMaxLength || data == nullptr) {
    return -1;
  }
  const uint8_t lengthBits = static_cast<uint8_t>((length - 1) & kLengthBits);
  AddressAndCommand(dpcd, static_cast<uint8_t>(kCommandWrite | lengthBits));
  CSMBusController* bus = sensor_.Bus();
  const uint8_t subAddr[2] = {static_cast<uint8_t>(bridge_.data >> 8),
                              static_cast<uint8_t>(bridge_.data)};
  if (bus == nullptr || bus->Write(sensor_.DeviceAddressGet(), subAddr, sizeof subAddr, data,
                                   length, kTimeout) != 0) {
    return -1;
  }
  Write8(bridge_.address + 3, static_cast<uint8_t>(kCommandStart | kCommandWrite | lengthBits));
  ReadyWait();
  status_[0] = status_[1] = status_[2] = 0;
  if (ReadBytes(bridge_.writeStatus, status_, sizeof status_) == 0 && status_[0] == kStatusDone) {
    return 0;
  }
  return -1;
}

bool CLpdpAux::LaneStatusWait(uint32_t polls, const sLaneLock& lock, uint8_t (&status)[6],
                              uint32_t pauseTicks) {
  for (uint32_t poll = 0; poll < polls; ++poll) {
    uint8_t reading[kDpcdLaneStatusBytes];
    if (Read(kDpcdLaneStatus, kDpcdLaneStatusBytes, reading) != 0) {
      vrm::CLogger::Print("Failed in reading rx dpcd at addr (0x%05x)\n ",
                          static_cast<unsigned>(kDpcdLaneStatus));
    } else {
      for (uint32_t i = 0; i < kDpcdLaneStatusBytes; ++i) {
        status[i] = reading[i];
      }
    }
    if ((status[0] & lock.mask0) == lock.value0 && (status[1] & lock.mask1) == lock.value1) {
      return true;
    }
    if (pauseTicks != 0 && poll + 1 < polls) {
      vrm::os::TaskDelay(static_cast<int>(pauseTicks));
    }
  }
  return false;
}

int HsOutputLevelCode(uint32_t millivolts) {
  if (millivolts < kHsOutputMinMillivolts || millivolts > kHsOutputMaxMillivolts) {
    return -1;
  }
  return static_cast<int>((millivolts - 100) / kHsOutputStepMillivolts);
}

bool HsOutputLevelOnStep(uint32_t millivolts) {
  return HsOutputLevelCode(millivolts) >= 0 &&
         (millivolts - kHsOutputMinMillivolts) % kHsOutputStepMillivolts == 0;
}

uint32_t HsOutputLevelWrite(CImageSensor& sensor, uint32_t millivolts, uint16_t first,
                            uint32_t lanes, bool eventLog) {
  const auto id = static_cast<unsigned>(sensor.IDGet());
  const int code = HsOutputLevelCode(millivolts);
  if (code < 0 || lanes == 0 || lanes > kMaxLanes) {
    vrm::CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n", id,
                        static_cast<int>(millivolts));
    return 1;
  }
  CSMBusController* bus = sensor.Bus();
  uint32_t result = 0;
  for (uint32_t lane = 0; lane < lanes; ++lane) {
    const auto reg = static_cast<uint16_t>(first + lane);
    const uint32_t status = bus != nullptr ? bus->Write(sensor.DeviceAddressGet(), reg,
                                                        static_cast<uint8_t>(code), kTimeout)
                                           : 1;
    if (eventLog) {
      sensor.EventLog(kEvtI2CWrite, reg, static_cast<uint32_t>(code));
    }
    if (result == 0) {
      result = status;
    }
  }
  char codes[2 * kMaxLanes + 1] = {};
  for (uint32_t lane = 0; lane < lanes; ++lane) {
    std::snprintf(&codes[2 * lane], 3, "%02x", static_cast<unsigned>(code));
  }
  vrm::CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%s\n", id,
                      static_cast<int>(millivolts), codes);
  return result;
}

bool LinkRateOverrideWithin(uint32_t requested, uint32_t reference) {
  const uint64_t difference =
      requested > reference ? uint64_t{requested} - reference : uint64_t{reference} - requested;
  return difference * 100 <= uint64_t{reference} * kLinkOverridePercent;
}

int LinkRateOverrideCheck(uint32_t requested, uint32_t current, uint32_t tableEntry,
                          uint32_t registerValue, bool printRefusal) {
  constexpr uint64_t kUnitHz = 200000;
  const bool againstOverride = current != 0;
  const uint32_t reference = againstOverride ? current : tableEntry;
  if (!LinkRateOverrideWithin(requested, reference)) {
    if (printRefusal) {
      vrm::CLogger::Print(againstOverride ? "New Narvo change > 5%%, aborting change.\n"
                                          : "Narvo change > 5%%, aborting change.\n");
    }
    return 1;
  }
  vrm::CLogger::Print(
      againstOverride ? "Narvo updated to %lld, reg= 0x%x\n" : "Narvo update to %lld, reg= 0x%x\n",
      static_cast<long long>(requested * kUnitHz), static_cast<unsigned>(registerValue));
  return 0;
}

}  // namespace irisk
