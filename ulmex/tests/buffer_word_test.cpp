// The word in which the services ask the host for shared memory, and in which it answers.

#include <gtest/gtest.h>

#include "ulmex/mbi/endpoint.h"

namespace {

struct Request {
  size_t size;
  uint64_t units;
  uint64_t unit;  // 1 for 4 KB, 2 for 1 MB
};

TEST(BufferWord, SizesRoundUpToTheirUnits) {
  constexpr uint64_t kAddress = 0x8'1234'0000;
  // 0xFF000 bytes are 255 units of 4 KB, the most that the eight-bit count can hold. One byte more
  // switches to units of 1 MB and rounds up to a single one.
  constexpr Request kRequests[] = {
      {0x18000, 24, 1}, {0x180000, 2, 2}, {1, 1, 1},        {0x1000, 1, 1},   {0xFF000, 255, 1},
      {0xFF001, 1, 2},  {0xFFFFF, 1, 2},  {0x100000, 1, 2}, {0x100001, 2, 2}, {0x0FF00000, 255, 2},
  };
  for (const auto& [size, units, unit] : kRequests) {
    const uint64_t word = ulx_buffer_request_word(kAddress, size);
    // Bits 0-43 hold the address, bits 44-51 the count and bits 52-55 the unit.
    EXPECT_EQ(word & 0xFFF'FFFF'FFFF, kAddress) << size;
    EXPECT_EQ(word >> 44 & 0xFF, units) << size;
    EXPECT_EQ(word >> 52 & 0xF, unit) << size;
    const ULX_host_buffer granted = ulx_buffer_grant(word);
    EXPECT_EQ(granted.address, kAddress);
    EXPECT_GE(granted.size, size);
  }
}

TEST(BufferWord, AGrantWithoutUnitHasNoSizeAndAddressesAreSigned) {
  // The count is 5, but with unit 0 it measures nothing.
  EXPECT_EQ(ulx_buffer_grant(uint64_t{5} << 44 | 0x4000).size, 0u);
  // Only bit 43 of the address is set, the top of its field, so the sign fills bits 44-63.
  EXPECT_EQ(ulx_buffer_grant(uint64_t{1} << 52 | uint64_t{1} << 44 | 0x800'0000'0000).address,
            0xFFFF'F800'0000'0000);
}

}  // namespace
