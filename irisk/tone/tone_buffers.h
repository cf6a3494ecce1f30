// What the tone filters read of the buffers and command records that reach them.
#pragma once

#include "irisk/bases/CCommandProxy.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk::tone {

/// The record at the start of a buffer's first plane, or null when the buffer is absent or too
/// short to hold one. A buffer that a DMA wrote is invalidated first.
template <typename T>
T* PayloadOf(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Data() == nullptr ||
      buffer->Size() < sizeof(T)) {
    return nullptr;
  }
  if (buffer->IsInvalidatePending()) {
    buffer->Invalidate();
  }
  return buffer->Data<T>();
}

/// The arguments of a command of a filter without channels, in place.
template <typename Command>
typename Command::Arguments& Args(void* record) {
  return static_cast<tFilterRecord<Command>*>(record)->args;
}

}  // namespace irisk::tone
