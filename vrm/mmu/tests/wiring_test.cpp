#include <gtest/gtest.h>

#include "base/address.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/native/mmu.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

constexpr uint64_t kPage = 0x4000;
constexpr uint64_t kFirst = 0x8000'0000;

class Wiring : public testing::Test {
 protected:
  int Wire(uint64_t address, uint64_t length) {
    return CMMU::instance->WireShared(base::ToPointer(address), length, 0, 0, false);
  }
  int Unwire(uint64_t address, uint64_t length) {
    return CMMU::instance->UnwireShared(address, length, 0, 0);
  }
  static const std::set<uint64_t>& Pages() { return NativeMemoryMap().wiredPages; }

  CNativeRig rig_{{.pageWiring = true}};
};

TEST_F(Wiring, ARangeBetweenTwoNeighboursInOnePageMapsNothingMore) {
  ASSERT_EQ(Wire(kFirst + 0x100, 0x100), 0);
  ASSERT_EQ(Wire(kFirst + 0x3000, 0x100), 0);
  const std::set<uint64_t> before = Pages();
  EXPECT_EQ(Wire(kFirst + 0x1000, 0x100), 0);
  EXPECT_EQ(Pages(), before);
  EXPECT_EQ(Unwire(kFirst + 0x1000, 0x100), 0);
  EXPECT_EQ(Pages(), before);
}

TEST_F(Wiring, APageGoesWithTheLastRangeInIt) {
  ASSERT_EQ(Wire(kFirst + kPage - 0x10, 0x20), 0);
  ASSERT_EQ(Wire(kFirst + 0x100, 0x100), 0);
  EXPECT_EQ(Pages().size(), 4u);  // two pages, each at both of its addresses
  EXPECT_EQ(Unwire(kFirst + kPage - 0x10, 0x20), 0);
  EXPECT_EQ(Pages().size(), 2u);
  EXPECT_EQ(Unwire(kFirst + 0x100, CMMU::kWholeWiring), 0);
  EXPECT_TRUE(Pages().empty());
}

TEST_F(Wiring, AHeapIsWiredInWholePagesOrNotGivenOut) {
  constexpr uint64_t kHeapAlias = 0x3'0000'0000;
  uint64_t length = 3 * kPage;
  void* heap = CMMU::instance->WireHeap(kFirst + 0x100, &length);
  EXPECT_EQ(base::ToAddress(heap), (kFirst + kPage) | kHeapAlias);
  EXPECT_EQ(length, 2 * kPage);
  EXPECT_TRUE(Pages().contains((kFirst + kPage) | kHeapAlias));
  EXPECT_TRUE(Pages().contains(kFirst + 2 * kPage));

  length = kPage - 0x100;
  EXPECT_EQ(CMMU::instance->WireHeap(kFirst + 0x100, &length), nullptr);

  NativeMemoryMap().status = kMMUInvalidArgument;
  length = 2 * kPage;
  EXPECT_EQ(CMMU::instance->WireHeap(kFirst + 8 * kPage, &length), nullptr);
}

}  // namespace
}  // namespace vrm
