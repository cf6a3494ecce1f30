// The generation-6 capture filter's hold on frame buffers: a buffer that it lets go of is
// released to its pool once, and its handle forgotten.
#pragma once

#include "vrm/buffers/CBuffer.h"

namespace irisk {

/// Releases `buffer`, when there is one, and clears the handle.
inline void Drop(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

}  // namespace irisk
