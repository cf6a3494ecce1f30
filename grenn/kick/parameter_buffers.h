// Parameter buffers on the GPU: the binding of a buffer to a kick slot, the cleanup that detaches
// it when the pixel work that read it is over, and its page list, which the firmware builds from
// the host's ring of pages and describes to the GPU in the buffer's descriptor slot. The callers
// hold the GPU register lock or run on the interpreter's thread.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

inline constexpr uint32_t kNoBuffer = 0xffffffff;

/// The bound record of a PBID, or null.
abi::ParameterBuffer* grenn_pb_bound(uint32_t pbid);
/// Writes the buffer's descriptor into its descriptor slot, then a barrier.
void grenn_pb_descriptor_write(abi::ParameterBuffer& buffer);
/// Flushes the buffer's descriptor slot, reads its list state back and frees the slot.
void grenn_pb_slot_release(abi::ParameterBuffer& buffer);

/// The control stream's binding command: a bind or an unbind, by its word.
void colth_pb_bind_command(uint32_t word);
/// A start command binds its buffer at its slot of the DM 0 (bank 0) or DM 1 (bank 1) bank.
void colth_pb_bind(unsigned bank, unsigned slot, uint32_t pbid);

/// Detaches one buffer, or every buffer when null.
void ColthParameterBufferCleanup(abi::ParameterBuffer* buffer);

void grenn_pb_list_rebuild(abi::ParameterBuffer& buffer, uint32_t read_index, uint32_t context);
/// Returns the number of page numbers added.
uint32_t grenn_pb_list_append(abi::ParameterBuffer& buffer, uint32_t context);
void grenn_pb_list_sync(abi::ParameterBuffer& buffer);

}  // namespace grenn
