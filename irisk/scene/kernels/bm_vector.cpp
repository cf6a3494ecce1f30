/*
 * Computes a dot product whose rounding is fixed by its order of additions, and sorts raw elements
 * of any byte size through the caller's comparison. The two are independent and keep nothing
 * between calls. The sort wraps the caller's bytes in a view that compares, swaps and sifts by
 * index; bmHeapsort drives it, with adjacent swaps for short arrays, otherwise by building a heap
 * and emptying it from the end.
 */
#include "irisk/scene/kernels/bm_vector.h"

#include <cstring>

namespace irisk {

float bmVectorDotCore(const float* a, const float* b, uint32_t n) {
  float lanes[4] = {0, 0, 0, 0};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (uint32_t l = 0; l < 4; ++l) {
      // The product is rounded in its own statement; fusing it into the sum would round once and
      // could change the last bits.
      const float product = a[i + l] * b[i + l];
      lanes[l] = lanes[l] + product;
    }
  }
  float tail = 0;
  for (; i < n; ++i) {
    const float product = a[i] * b[i];
    tail = tail + product;
  }
  return ((lanes[0] + lanes[2]) + (lanes[1] + lanes[3])) + tail;
}

namespace {

class ElementArray {
 public:
  ElementArray(void* elements, uint32_t size, BmCompare compare)
      : bytes_(static_cast<uint8_t*>(elements)), size_(size), compare_(compare) {}

  // Element i belongs after element j.
  bool After(uint32_t i, uint32_t j) const { return compare_(At(i), At(j)) > 0; }

  // Word by word where the size allows, else byte by byte.
  void Swap(uint32_t i, uint32_t j) {
    uint8_t* first = At(i);
    uint8_t* second = At(j);
    if (size_ % 4 == 0) {
      for (uint32_t offset = 0; offset < size_; offset += 4) {
        uint32_t a, b;
        std::memcpy(&a, first + offset, 4);
        std::memcpy(&b, second + offset, 4);
        std::memcpy(first + offset, &b, 4);
        std::memcpy(second + offset, &a, 4);
      }
      return;
    }
    for (uint32_t offset = 0; offset < size_; ++offset) {
      const uint8_t a = first[offset];
      first[offset] = second[offset];
      second[offset] = a;
    }
  }

  // Lets element c sink within 0 .. last below whichever child belongs after it.
  void SiftDown(uint32_t c, uint32_t last) {
    for (;;) {
      // In 64 bits 2c + 1 cannot wrap, so the range check holds for any 32-bit index.
      const uint64_t left = 2ull * c + 1;
      if (left > last) {
        return;
      }
      uint32_t larger = After(left, c) ? left : c;
      if (left + 1 <= last && After(left + 1, larger)) {
        larger = left + 1;
      }
      if (larger == c) {
        return;
      }
      Swap(c, larger);
      c = larger;
    }
  }

 private:
  uint8_t* At(uint32_t i) const { return bytes_ + static_cast<uint64_t>(i) * size_; }

  uint8_t* bytes_;
  uint32_t size_;
  BmCompare compare_;
};

inline constexpr uint32_t kInsertionSortBelow = 7;

}  // namespace

int bmHeapsort(void* elements, uint32_t count, uint32_t size, BmCompare compare) {
  if (size == 0) {
    return -1;
  }
  ElementArray array(elements, size, compare);
  if (count < kInsertionSortBelow) {
    for (uint32_t i = 1; i < count; ++i) {
      for (uint32_t j = i; j > 0 && array.After(j - 1, j); --j) {
        array.Swap(j - 1, j);
      }
    }
    return 0;
  }
  // The last parent is (count - 2) / 2: for 7 elements that is 2, with children 5 and 6. Going
  // backwards, both subtrees of a parent are heaps already.
  for (uint32_t parent = (count - 2) / 2 + 1; parent-- > 0;) {
    array.SiftDown(parent, count - 1);
  }
  // The root belongs last among 0 .. end, so it moves to its final place and the heap shrinks by
  // one.
  for (uint32_t end = count - 1; end >= 1; --end) {
    array.Swap(0, end);
    array.SiftDown(0, end - 1);
  }
  return 0;
}

}  // namespace irisk
