// What lends blocks of the neural engine's shared memory to the linear allocator. The neural
// engine's client provides it and stands as the lender while it lives.
#pragma once

#include <cstdint>

namespace irisk {

class CNeuralBufferLender {
 public:
  /// Null while no client is up.
  static inline CNeuralBufferLender* lender = nullptr;

  /// Null when none can be had. The block is lent to the calling task.
  virtual void* GetIpcSharedBuffer(uint64_t size, uint32_t& handle) = 0;
  /// `lentAt` is `UnsetCount()` as the block was lent.
  virtual int ReturnIpcSharedBuffer(void* address, uint32_t handle, uint32_t lentAt) = 0;
  /// How many times the link has been unset.
  virtual uint32_t UnsetCount() const = 0;

 protected:
  ~CNeuralBufferLender() = default;
};

}  // namespace irisk
