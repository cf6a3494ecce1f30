// The heap and the containers.

#include <cstring>

#include "vrm/bsp/heap.h"
#include "vrm/containers/CFifo.h"
#include "vrm/testing/contract/support.h"

namespace vrm::contract {
namespace {

// Checks that the two families of heap calls share one heap with exact accounting, and that a fifo
// can store null pointers as values. The heap case compares the free figure before and after, so
// each block must be given back before the final comparison.
bool IsZero(const void* block, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

void TheHeapCountsWhatItHandsOutUnderEitherName() {
  constexpr size_t kSize = 3000;
  const size_t freeBefore = VrmHeapfree();
  REQUIRE(freeBefore == vrmHeapfree());
  void* plain = VrmMalloc(kSize);
  REQUIRE(plain != nullptr && VrmHeapfree() <= freeBefore - kSize);
  // Leaves non-zero bytes behind, so that a zeroed block placed here later has to be cleared in
  // earnest.
  std::memset(plain, 0xa5, kSize);
  vrmFree(plain);  // one heap behind both names

  auto* zeroed = static_cast<uint64_t*>(VrmCalloc(kSize / 8, 8));
  REQUIRE(zeroed != nullptr && IsZero(zeroed, kSize));
  void* other = vrmCalloc(1, kSize);
  REQUIRE(other != nullptr && other != zeroed && IsZero(other, kSize));
  // The product is 2^66, which wraps to 0 in 64 bits; the overflow must give null, not a tiny
  // block.
  REQUIRE(VrmCalloc(size_t{1} << 33, size_t{1} << 33) == nullptr);
  VrmFree(other);
  VrmFree(zeroed);
  REQUIRE(VrmHeapfree() == freeBefore);

  // What the figure counts can be had; on RTXC that is mostly the host's extra region.
  void* half = VrmMalloc(freeBefore / 2);
  REQUIRE(half != nullptr);
  VrmFree(half);
  REQUIRE(VrmHeapfree() == freeBefore);
}

void AFifoHoldsZeroesAndTellsThemFromEmpty() {
  CFifo codes(4);
  void* code = nullptr;
  REQUIRE(codes.Get(&code) == -1 && codes.PeekByIndex(0, &code) == -1);
  // Null is a legal entry, so only the return value tells it from an empty fifo.
  for (const uintptr_t value : {0x01000005u, 0u, 0u}) {
    REQUIRE(codes.Put(reinterpret_cast<void*>(value)) == 0);
  }
  REQUIRE(codes.PeekByIndex(1, &code) == 0 && code == nullptr && codes.Count() == 3);
  REQUIRE(codes.Get(&code) == 0 && reinterpret_cast<uintptr_t>(code) == 0x01000005u);
  REQUIRE(codes.Get(&code) == 0 && code == nullptr && codes.Count() == 1);
  codes.Flush();  // stops after the first null, as it always has
  REQUIRE(codes.Count() == 0);
  codes.Put(nullptr);
  // The null in front would end a Flush after one entry; Clear has to remove both.
  codes.Put(&code);
  codes.Clear();
  REQUIRE(codes.Count() == 0 && codes.Get(&code) == -1);
}

constexpr sCase kCases[] = {
    CONTRACT_CASE(TheHeapCountsWhatItHandsOutUnderEitherName),
    CONTRACT_CASE(AFifoHoldsZeroesAndTellsThemFromEmpty),
};

}  // namespace

std::span<const sCase> MemoryCases() { return kCases; }

}  // namespace vrm::contract
