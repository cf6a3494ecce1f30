// The dot product in a fixed order of additions, and the in-place sort with the caller's
// comparison that the detection and face post-processing use. Reentrant; none allocates.
#pragma once

#include <cstdint>

namespace irisk {

/// The sum of a[i] x b[i] over n elements, in single precision: four lane sums over the whole
/// quads, combined as (s0 + s2) + (s1 + s3), then the tail products added in order. The same
/// inputs always give the same bits.
float bmVectorDotCore(const float* a, const float* b, uint32_t n);

/// Result > 0 when the first element belongs after the second.
using BmCompare = int (*)(const void* first, const void* second);

/// Sorts `count` elements of `size` bytes in place, so that no element belongs after its
/// successor. Below seven elements an insertion sort, which keeps equal elements in order; from
/// seven a heap sort, which need not. Returns 0, or -1 for an element size of 0 (nothing touched).
int bmHeapsort(void* elements, uint32_t count, uint32_t size, BmCompare compare);

}  // namespace irisk
