#include "irisk/drivers/frontend/CBankedBlock.h"

#include "vrm/log/report.h"

namespace irisk {

void CBankedBlock::RegisterBankSelect(eRegisterBankSelection bank) {
  VRM_ASSERT(bank == kRegisterBank0 || bank == kRegisterBank1);
  bankInUse_ = bank;
  registerBase_ = bankBase_[bank];
}

void CBankedBlock::BankInfo() const {
  if (registerBase_ != 0) {
    InfoPrint("  Base addr: %p (bank0 %p, bank1 %p)\n", reinterpret_cast<void*>(registerBase_),
              reinterpret_cast<void*>(bankBase_[0]), reinterpret_cast<void*>(bankBase_[1]));
    InfoPrint("  Register bank in use: %d\n", static_cast<int>(bankInUse_));
  }
}

void CGOCDrv::Info() const {
  CObject::Info();
  BankInfo();
}

}  // namespace irisk
