// Endpoint 32. Performance requests go straight from the interrupt to "pm_work"; every other word
// is served on the endpoints' work loop.
#pragma once

#include "enrik/abi/messages.h"

namespace enrik {

void AttachHostEndpoint();

/// Blocks until the mailbox has room.
void SendToHost(uint64_t word);
inline void SendToHost(abi::Kind kind, uint64_t payload = 0) {
  SendToHost(abi::kKind(kind) | payload);
}

/// Blocks until the host's set-up word has been answered.
void WaitForSetup();

/// Maps the shared buffer and builds everything on it. False if it cannot be mapped.
bool SetUp(uint64_t shared_buffer);

}  // namespace enrik
