#include "irisk/capture/gen6/debug_halt.h"

#include "irisk/capture/gen6/debug_registers.h"

namespace irisk {

// A host program has no halt control of its own: the debug block's model sees the request.
void CoreHaltForDebugger() { DebugRegistersUnlockAndRequest(); }

}  // namespace irisk
