// The bus side that the difference-model controllers share: the probe's identity read and
// actuator rail, 16-bit register access on the register port, the status frame and the 3-byte
// stabilisation drive of the stream port, and the actuator supply.

#include <cstring>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {
namespace {

constexpr int kActuatorPowerEntry = 5;  // the actuator supply's token of the rail's record

int16_t Signed12(uint32_t bits) {
  bits &= 0xFFF;
  return static_cast<int16_t>(bits >= 0x800 ? static_cast<int32_t>(bits) - 0x1000
                                            : static_cast<int32_t>(bits));
}

}  // namespace

bool CAutoFocusDeltaModel::IdentityRead(CSMBusController* bus, uint8_t address, uint8_t bytes[2]) {
  const uint8_t identity = 0x00;
  if (bus->Read(address, &identity, 1, bytes, 2, kBusTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

bool CAutoFocusDeltaModel::ProbeRailOn(uint32_t position, sPowerRailInfo* rails) {
  std::memset(rails, 0xFF, sizeof *rails);
  const sPowerRailDescr* descriptor = nullptr;
  if (CPowerSupply::instance != nullptr &&
      CPowerSupply::instance->GetPowerRail(position, kRailActuator, &descriptor)) {
    CPowerSupply::instance->PowerRailMapping(descriptor, rails);
  }
  const uint16_t gpio = rails->gpio[kActuatorPowerEntry];
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // A rail that is on already stays as it is, so that a module whose rail feeds the other
  // three-axis chips still has it for their probes after this one finds nothing.
  const bool switched =
      gpio != sPowerRailInfo::kNone && configurator != nullptr && configurator->GpioRead(gpio) == 0;
  if (switched) {
    configurator->GpioSet(gpio, true);
    ISP_delay(0, 1);
  }
  return switched;
}

CAutoFocusDeltaModel::eProbe CAutoFocusDeltaModel::ChipProbe(CSMBusController* bus,
                                                             uint32_t position,
                                                             bool (*accept)(const uint8_t*),
                                                             sPowerRailInfo* rails,
                                                             uint8_t identity[2], bool* alternate) {
  const bool switched = ProbeRailOn(position, rails);
  *alternate = false;
  bool answered = IdentityRead(bus, kPrimaryAddress, identity);
  if (!answered) {
    *alternate = true;
    answered = IdentityRead(bus, kAlternateAddress, identity);
  }
  // Each failed read has been taken back already; a chip that answers with another identity
  // leaves the count as it is.
  const eProbe result =
      !answered ? eProbe::kNoAnswer : (accept(identity) ? eProbe::kFound : eProbe::kOtherIdentity);
  if (result != eProbe::kFound && switched) {
    ProbeRailOff(*rails);
  }
  return result;
}

void CAutoFocusDeltaModel::ProbeRailOff(const sPowerRailInfo& rails) {
  CSystemConfigurator::instance->GpioSet(rails.gpio[kActuatorPowerEntry], false);
}

void CAutoFocusDeltaModel::PowerOn() {
  const uint16_t gpio = railInfo.gpio[kActuatorPowerEntry];
  if (gpio != sPowerRailInfo::kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(gpio, true);
    ISP_delay(0, 1);
  }
}

void CAutoFocusDeltaModel::PowerOff() {
  const uint16_t gpio = railInfo.gpio[kActuatorPowerEntry];
  if (gpio != sPowerRailInfo::kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(gpio, false);
  }
}

uint32_t CAutoFocusDeltaModel::Queue(uint8_t reg, uint16_t value) {
  return busController->EnqueueQuickWrite(registerPort, reg, 1, value, 2, kBusTimeout);
}

uint32_t CAutoFocusDeltaModel::Send() { return busController->Trigger(false, kI2CUpdateNone, 0); }

uint32_t CAutoFocusDeltaModel::Put(uint8_t reg, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return busController->Write(registerPort, &reg, 1, bytes, sizeof bytes, kBusTimeout);
}

uint32_t CAutoFocusDeltaModel::RegisterRead(uint8_t reg, uint16_t* value) {
  uint8_t bytes[2] = {};
  const uint32_t status =
      busController->Read(registerPort, &reg, 1, bytes, sizeof bytes, kBusTimeout);
  if (status == 0) {
    *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  }
  return status;
}

uint32_t CAutoFocusDeltaModel::ControlRewrite(uint16_t keep, uint16_t set) {
  uint16_t value = 0;
  // A control word that could not be read is not written back from a stale buffer.
  if (const uint32_t status = RegisterRead(kControlRegister, &value); status != 0) {
    return status;
  }
  Queue(kControlRegister, static_cast<uint16_t>((value & keep) | set));
  return Send();
}

uint32_t CAutoFocusDeltaModel::StreamDriveQueue(int16_t x, int16_t y, uint16_t mode) {
  const uint32_t word =
      static_cast<uint32_t>((mode & 3) << 6 | ((x >> 8) & 7) << 3 | ((y >> 8) & 7)) << 16 |
      static_cast<uint32_t>(x & 0xFF) << 8 | static_cast<uint32_t>(y & 0xFF);
  return busController->EnqueueQuickWrite(streamPort, 0, 0, word, 3, kBusTimeout);
}

int CAutoFocusDeltaModel::OisTriggerPositionRead() {
  return static_cast<int>(busController->ReadAsync(
      streamPort, nullptr, 0, statusFrame, model.frameBytes, asyncReadSemaphore, kBusTimeout));
}

void CAutoFocusDeltaModel::StatusFrameRefresh() {
  uint8_t frame[sizeof statusFrame] = {};
  if (busController->Read(streamPort, nullptr, 0, frame, model.frameBytes, kBusTimeout) == 0) {
    std::memcpy(statusFrame, frame, model.frameBytes);
  }
}

void CAutoFocusDeltaModel::FramePairDecode(int first, int16_t* a, int16_t* b) const {
  const uint8_t* f = statusFrame + first;
  *a = Signed12(static_cast<uint32_t>(f[0]) << 4 | f[1] >> 4);
  *b = Signed12(static_cast<uint32_t>(f[1] & 0x0F) << 8 | f[2]);
}

}  // namespace irisk
