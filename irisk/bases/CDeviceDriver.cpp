#include "irisk/bases/CDeviceDriver.h"

#include <cstring>

#include "base/registers.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Whether the area in use is the higher of the two banks.
uint32_t UpperBank(const uint64_t (&banks)[2], eRegisterBankSelection bank) {
  return bank == kRegisterBank1 ? banks[1] > banks[0] : banks[0] >= banks[1];
}

}  // namespace

CDeviceDriver::CDeviceDriver(const char* name, vrm::CObject* parent, uint64_t registerBase)
    : CObject(name, parent), registerBase_(registerBase) {}

CDeviceDriver::CDeviceDriver(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                             uint64_t bank1Base)
    : CObject(name, parent), registerBase_(bank0Base), bankBase_{bank0Base, bank1Base} {
  upperBank_ = UpperBank(bankBase_, kRegisterBank0);
}

CDeviceDriver::CDeviceDriver(const char* name, vrm::CObject* parent, uint32_t deviceId)
    : CObject(name, parent), deviceId_(deviceId), idDevice_(1) {}

void CDeviceDriver::Info() const {
  CObject::Info();
  if (registerBase_ != 0) {
    InfoPrint("  Base addr: %p (bank0 %p, bank1 %p)\n", reinterpret_cast<void*>(registerBase_),
              reinterpret_cast<void*>(bankBase_[0]), reinterpret_cast<void*>(bankBase_[1]));
    InfoPrint("  Register bank in use: %d\n", static_cast<int>(bankInUse_));
  }
  if (deviceId_ != kNoId) {
    InfoPrint("  ID: %#08x\n", static_cast<unsigned>(deviceId_));
  }
}

void CDeviceDriver::RegisterSettingsLoad(const void* list, size_t length) {
  RegisterSettingsLoad(registerBase_, list, length);
}

void CDeviceDriver::RegisterSettingsLoad(uint64_t base, const void* list, size_t length) {
  struct sPair {
    uint32_t offset;
    uint32_t value;
  };
  const base::RegisterBlock block(base);
  const auto* bytes = static_cast<const uint8_t*>(list);
  for (size_t at = 0; at + sizeof(sPair) <= length; at += sizeof(sPair)) {
    sPair pair;
    std::memcpy(&pair, bytes + at, sizeof pair);
    block.Write(base::Register32{pair.offset}, pair.value);
  }
}

void CDeviceDriver::RegisterBankSelect(eRegisterBankSelection bank) {
  VRM_ASSERT(bank == kRegisterBank0 || bank == kRegisterBank1);
  bankInUse_ = bank;
  registerBase_ = bankBase_[bank];
  upperBank_ = UpperBank(bankBase_, bank);
}

}  // namespace irisk
