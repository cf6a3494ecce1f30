#include "lumo/keyword/work_area.h"

#include <cstring>

namespace lumo::keyword {

void CWorkArea::begin(uint8_t* base, size_t size) {
  // The blob itself may lie anywhere; the pieces start at the first 16-byte boundary in it.
  const size_t skip = (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
  std::memset(base, 0, size);
  base_ = base + (skip < size ? skip : size);
  size_ = skip < size ? size - skip : 0;
  used_ = 0;
  open_ = true;
}

void* CWorkArea::allocate(size_t bytes) {
  if (!open_ || bytes > size_ - used_) {
    return nullptr;
  }
  const size_t rounded = (bytes + 15) & ~size_t{15};
  if (rounded > size_ - used_ || rounded < bytes) {
    return nullptr;
  }
  void* piece = base_ + used_;
  used_ += rounded;
  return piece;
}

}  // namespace lumo::keyword
