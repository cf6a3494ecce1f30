// The part of a stream's memory that its controller hands out: a stack of objects that come and go
// in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrm/log/report.h"

namespace vexo {

class CClientBuffer {
 public:
  CClientBuffer(void* start, int32_t size)
      : clientBuffer(static_cast<uint8_t*>(start)), clientBufferAvailableSize(size) {}

  uint8_t* Cursor() const { return clientBuffer; }
  int32_t Available() const { return clientBufferAvailableSize; }

  /// Stops the firmware with `shortage` when the bytes are not there.
  uint8_t* Take(size_t bytes, const char* shortage) {
    VRM_ASSERT(clientBuffer != NULL);
    VRM_ASSERT_TEXT(clientBufferAvailableSize >= static_cast<int64_t>(bytes), shortage);
    clientBufferAvailableSize -= bytes;
    clientBuffer += bytes;
    return clientBuffer - bytes;
  }

  /// Destroys an object, if there is one, and takes back the bytes that it was given.
  template <typename Object>
  void Destroy(Object** object, size_t bytes) {
    if (*object != nullptr) {
      (*object)->~Object();
      *object = nullptr;
      clientBufferAvailableSize += bytes;
      clientBuffer -= bytes;
    }
  }

 private:
  uint8_t* clientBuffer;
  int32_t clientBufferAvailableSize;
};

}  // namespace vexo
