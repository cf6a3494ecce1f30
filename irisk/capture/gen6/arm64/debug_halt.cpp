#include "irisk/capture/gen6/debug_halt.h"

#include "arch/arm64/cpu.h"
#include "arch/arm64/system_registers.h"
#include "irisk/capture/gen6/debug_registers.h"

namespace irisk {

void CoreHaltForDebugger() {
  DebugRegistersUnlockAndRequest();
  // The implementation-defined halt control of this core: 15 halts on the pending request.
  WRITE_SYSTEM_REGISTER(s3_5_c15_c2_1, 15);
  arch::DataSyncBarrier();
  arch::InstructionBarrier();
}

}  // namespace irisk
