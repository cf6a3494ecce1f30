// Stopping the core for an external debugger, at a point that the capture filter chooses.
#pragma once

namespace irisk {

/// Unlocks the core's debug registers, requests a halt and makes the request take effect before
/// the next instruction. On silicon the core then waits for the debugger; elsewhere the same
/// register writes reach the model of the debug block. Not for an interrupt handler.
void CoreHaltForDebugger();

}  // namespace irisk
