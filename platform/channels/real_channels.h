// The channels to a real host: the boot handshake that sets them up, and their lookup by name.

#pragma once

#include <span>

#include "platform/abi/channel_table.h"
#include "platform/abi/handshake.h"

namespace vrm {

class CChannelManager;
class CObject;

/// Does the handshake up to the point where the host has the table's address, waiting for the host
/// without limit, and wires the regions that it names. Returns the host's boot information, with
/// the count cut to the arguments that were copied into `bootArgs`.
sBootInfo RealChannelCreateTarget(CObject* parent, int priority, uint32_t extraHeapRequest,
                                  std::span<uint32_t> bootArgs, bool hostFlag);

/// Creates a manager for each doorbell of the table.
void RealChannelCreate(CObject* parent, size_t count, const vrmIOPChannelDescriptor* table,
                       bool otherSide, int priority);

/// -1, with the outputs untouched, for a name that is not in the table.
int RealChannelGet(const char* name, CChannelManager** manager, int* index);
/// Null and 0 for such a name.
CChannelManager* RealChannelManagerTargetGet(const char* name);
int RealChannelIndexTargetGet(const char* name);

}  // namespace vrm
