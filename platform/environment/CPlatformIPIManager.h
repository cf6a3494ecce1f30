// The doorbells of the mailbox block. Each call is a single register write.

#pragma once

#include "platform/abi/mailbox_registers.h"
#include "vrm/hw/CIPIManager.h"

namespace vrm {

class CPlatformIPIManager : public CIPIManager {
 public:
  /// In `hostMode` the image uses the host's half of the block.
  CPlatformIPIManager(const char* name, CObject* parent, bool hostMode, uint64_t block)
      : CIPIManager(name, parent),
        registers_(block),
        set_(hostMode ? mailbox_block::kToTarget : mailbox_block::kToHost),
        clear_(hostMode ? mailbox_block::kToHostClear : mailbox_block::kToTargetClear) {}

  void Set(uint32_t doorbell) override { registers_.Write(set_, base::Bit(doorbell % 32)); }
  void Clear(uint32_t doorbell) override { registers_.Write(clear_, base::Bit(doorbell % 32)); }
  uint32_t Pending(uint32_t /*doorbell*/) override { return 0; }

  /// The doorbells that the host is ringing, a bit each.
  uint32_t Read() const { return registers_.Read(mailbox_block::kToTarget); }

 private:
  base::RegisterBlock registers_;
  base::Register32 set_;
  base::Register32 clear_;
};

}  // namespace vrm
