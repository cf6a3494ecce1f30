// The eight scratch registers that the coprocessor shares with its host.

#pragma once

#include "platform/abi/handshake.h"
#include "platform/abi/mailbox_registers.h"
#include "vrm/hw/CGPIOManager.h"

namespace vrm {

class CPlatformGPIOManager : public CGPIOManager {
 public:
  /// `address` is that of the first register.
  CPlatformGPIOManager(const char* name, CObject* parent, uint64_t address)
      : CGPIOManager(name, parent, handshake::kScratchCount), registers_(address) {}

  uint32_t Read(uint64_t index) override;
  void Write(uint64_t index, uint64_t value) override;
  void Info() const override;

 private:
  base::RegisterBlock registers_;
};

}  // namespace vrm
