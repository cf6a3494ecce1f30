/*
 * Carves one block into evenly spaced, aligned elements and keeps the free ones in the inherited
 * fifo. The constructor fills the fifo with each element's address; Get takes one out, and Return
 * puts one back once Owns has recognised it. IndexOf and ElementAt convert between address and
 * position, and assert on a bad argument.
 */
#include "irisk/engine/CPoolSecured.h"

#include "vrm/log/report.h"

namespace irisk {

CPoolSecured::CPoolSecured(uint32_t capacity, uint32_t elementSize, uint32_t alignment)
    : vrm::CFifo(capacity),
      storage_(uint64_t{capacity} * ((elementSize + alignment - 1) / alignment * alignment) +
               alignment - 1),
      stride_((elementSize + alignment - 1) / alignment * alignment),
      capacity_(capacity) {
  VRM_ASSERT_TEXT(alignment != 0 && (alignment & (alignment - 1)) == 0, "alignment");
  const auto start = reinterpret_cast<uintptr_t>(storage_.data());
  // Rounds the start up, using the block's spare alignment - 1 bytes: with alignment 64, a start
  // of 0x1008 moves first_ by 56 to 0x1040.
  first_ = storage_.data() + ((start + alignment - 1) / alignment * alignment - start);
  for (uint32_t n = 0; n < capacity; ++n) {
    Put(first_ + uint64_t{n} * stride_);
  }
}

void* CPoolSecured::Get() {
  void* element = nullptr;
  if (vrm::CFifo::Get(&element) != 0) {
    return nullptr;
  }
  --balance_;
  return element;
}

int CPoolSecured::Return(void* element) {
  if (!Owns(element) || Put(element) != 0) {
    return -1;
  }
  ++balance_;
  return 0;
}

bool CPoolSecured::Owns(const void* element) const {
  const auto* at = static_cast<const uint8_t*>(element);
  // The remainder test refuses a pointer into the middle of an element.
  return at >= first_ && at < first_ + uint64_t{capacity_} * stride_ &&
         (at - first_) % stride_ == 0;
}

uint32_t CPoolSecured::IndexOf(const void* element) const {
  VRM_ASSERT_TEXT(Owns(element), "not an element of this pool");
  return static_cast<uint32_t>((static_cast<const uint8_t*>(element) - first_) / stride_);
}

void* CPoolSecured::ElementAt(uint32_t index) const {
  VRM_ASSERT_TEXT(index < capacity_, "pool index beyond the pool");
  return first_ + uint64_t{index} * stride_;
}

}  // namespace irisk
