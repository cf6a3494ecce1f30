/*
 * Checks the counts and buffer kinds of a program description against fixed limits, and separately
 * reduces a description to its largest buffer size per kind; the second step clamps for itself, so
 * it stays in bounds even if the check was never made.
 */
#include "irisk/neural/tensa_model.h"

#include <algorithm>

namespace irisk {

bool TensaDescriptionUsable(const sTensaProgramDescription2& description,
                            uint32_t calledProcedures) {
  // Comes first because this bound of 16 also keeps both shifts of the 32-bit mask below its
  // width.
  if (description.numProcedures > sTensaProgramDescription2::kMaxProcedures) {
    return false;
  }
  for (uint32_t p = 0; p < description.numProcedures; ++p) {
    const sTensaProcedureDesc& procedure = description.procedures[p];
    if (procedure.numIoBuffers > sTensaProcedureDesc::kMaxIoBuffers) {
      return false;
    }
    // The tighter limit binds only procedures whose bit is set: mask 0b101 applies it to 0 and 2,
    // while procedure 1 may still have up to 64 buffers.
    if ((calledProcedures >> p & 1u) != 0 && procedure.numIoBuffers > kTensaMaxCallIoBuffers) {
      return false;
    }
    for (uint32_t b = 0; b < procedure.numIoBuffers; ++b) {
      if (procedure.buffers[b].type >= kTensaIoBufferKinds) {
        return false;
      }
    }
  }
  // Every procedure that irisk calls must exist.
  return (calledProcedures >> description.numProcedures) == 0;
}

void InfoProgramDesc(const sTensaProgramDescription2& description, CTensaModelInfo& modelInfo,
                     int /*level*/) {
  uint64_t largest[kTensaIoBufferKinds] = {};
  // Only what a usable description holds is looked at.
  const uint32_t procedures =
      std::min(description.numProcedures, sTensaProgramDescription2::kMaxProcedures);
  for (uint32_t p = 0; p < procedures; ++p) {
    const sTensaProcedureDesc& procedure = description.procedures[p];
    const uint32_t buffers = std::min(procedure.numIoBuffers, sTensaProcedureDesc::kMaxIoBuffers);
    for (uint32_t b = 0; b < buffers; ++b) {
      const sTensaIoBufferDesc& buffer = procedure.buffers[b];
      // The kind is tested before it indexes `largest`; sizes 100, 300, 200 of one kind leave 300,
      // and a kind that never occurs stays 0.
      if (buffer.type < kTensaIoBufferKinds && buffer.size > largest[buffer.type]) {
        largest[buffer.type] = buffer.size;
      }
    }
  }
  // Kinds 3 to 5 are tallied above but not stored.
  modelInfo.maxIoSize0 = largest[0];
  modelInfo.maxIoSize2 = largest[2];
  modelInfo.maxIoSize1 = largest[1];
}

}  // namespace irisk
