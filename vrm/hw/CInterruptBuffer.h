// A ring through which one interrupt handler passes events to one task, without a lock.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"

namespace vrm {

/// What the words mean is up to the ring's owner.
struct sInterruptBufferNode {
  uint32_t interrupt;
  uint32_t status;
  uint64_t timestamp;
  uint64_t extra[2];
};

class CInterruptBuffer : public CObject {
 public:
  CInterruptBuffer(const char* name, CObject* parent, uint32_t count);

  /// The handler's side. A full ring drops the event and notes the overflow.
  bool Write(const sInterruptBufferNode& node);
  /// The task's side; false when the ring is empty.
  bool Read(sInterruptBufferNode* node);

  bool Empty() const { return readIndex_ == writeIndex_; }
  bool Overflowed() const { return errorCode_ != 0; }
  void OverflowClear() { errorCode_ = 0; }
  void Info() const override;

 private:
  CHeapArray<sInterruptBufferNode> nodes_;  // one more than it holds, to tell full from empty
  volatile uint32_t writeIndex_ = 0;
  volatile uint32_t readIndex_ = 0;
  uint32_t readCount_ = 0;
  uint32_t writeCount_ = 0;  // attempts
  volatile uint32_t errorCode_ = 0;
};

}  // namespace vrm
