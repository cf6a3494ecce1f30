// The host's end of a fake channel, and memory that both ends can name. Works natively and in a
// test image.

#pragma once

#include <new>
#include <optional>

#include "base/fourcc.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/rig_port.h"

namespace vrm {

class CHostEnd {
 public:
  static constexpr int kPatienceTicks = 20;

  struct sSlot {
    void* address;
    uint32_t word1;
    uint32_t word2;
  };

  explicit CHostEnd(const char* channel)
      : manager_(rig::HostManagerGet(channel)),
        ring_(manager_->RegisterByIndex(rig::HostIndexGet(channel), SemaphoreCallback,
                                        arrived_.AsArgument())) {}
  ~CHostEnd() { manager_->Unregister(ring_); }

  bool Send(const void* address, uint32_t word1 = 0, uint32_t word2 = 0) {
    return IOProcessorChannelSend(ring_, address, word1, word2) == 0;
  }

  /// Nothing when the firmware stays silent.
  std::optional<sSlot> Receive() {
    sSlot slot{};
    while (IOProcessorChannelReceive(ring_, &slot.address, &slot.word1, &slot.word2) != 0) {
      if (!arrived_.Wait(kPatienceTicks)) {
        return std::nullopt;
      }
    }
    return slot;
  }

  std::optional<sSlot> Call(const void* address, uint32_t word1 = 0, uint32_t word2 = 0) {
    return Send(address, word1, word2) ? Receive() : std::nullopt;
  }

 private:
  CPooledSemaphore arrived_;
  CChannelManager* manager_;
  sIOProcessorChannel* ring_;
};

/// A value-initialised `T` in shared memory.
template <typename T>
class CShared {
 public:
  CShared() : object_(new (CSharedMemory::instance->Malloc(sizeof(T), base::FourCc("TEST"))) T()) {}
  ~CShared() { CSharedMemory::instance->Free(object_); }
  CShared(const CShared&) = delete;
  CShared& operator=(const CShared&) = delete;

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }

 private:
  T* object_;
};

}  // namespace vrm
