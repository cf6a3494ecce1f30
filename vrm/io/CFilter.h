// An I/O object with a flat numbering of inputs, outputs and buffer pools.

#pragma once

#include "vrm/io/CIOObject.h"

namespace vrm {

class CFilter : public CIOObject {
 public:
  using CIOObject::CIOObject;

  /// Each waits until the task has applied it; null unbinds.
  int BindInput(uint64_t input, CPipe* pipe) { return Bind(kCmdBindInput, input, pipe); }
  int BindOutput(uint64_t output, CPipe* pipe) { return Bind(kCmdBindOutput, output, pipe); }
  int BindBufferPool(uint64_t index, CBufferPool* pool) {
    return Bind(kCmdBindBufferPool, index, pool);
  }
};

}  // namespace vrm
