#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "vrm/abi/log.h"
#include "vrm/log/CLoggerSharedBuffer.h"

namespace vrm {
namespace {

TEST(SharedLog, NeedsTheHeaderSlotAndOneMore) {
  const struct {
    uint32_t size, slotSize;
    bool fits;
  } kCases[] = {{0, 128, false},  {128, 128, false}, {255, 128, false},
                {256, 128, true}, {100, 0, false},   {64, 4, false},
                {16, 8, true},    {15, 8, false},    {UINT32_MAX, 128, true}};
  for (const auto& [size, slotSize, fits] : kCases) {
    EXPECT_EQ(CLoggerSharedBuffer::Fits(size, slotSize), fits) << size << " " << slotSize;
  }
}

// A size that is no multiple of the slot leaves a tail that no message may touch.
TEST(SharedLog, WrapsBeforeASlotThatDoesNotFitWhole) {
  constexpr uint32_t kSlot = kLogEntrySize;
  constexpr uint32_t kSize = 5 * kSlot + 50;
  constexpr char kGuard = 0x5a;
  std::vector<char> memory(kSize + kSlot, kGuard);
  std::vector<uint32_t> offsets;
  {
    CLoggerSharedBuffer logger(vsnprintf, memory.data(), kSize, kSlot);
    for (int line = 0; line < 20; ++line) {
      CLogger::Print("%0300d", line);
      sSharedLogHeader header;
      std::memcpy(&header, memory.data(), sizeof(header));
      offsets.push_back(header.writeOffset);
      EXPECT_NE(header.readOffset, header.writeOffset);
    }
  }
  for (uint32_t at = 5 * kSlot; at < memory.size(); ++at) {
    ASSERT_EQ(memory[at], kGuard) << at;
  }
  EXPECT_EQ(offsets[0], 2 * kSlot);
  EXPECT_EQ(offsets[3], kSlot);
  EXPECT_EQ(offsets[4], 2 * kSlot);
}

}  // namespace
}  // namespace vrm
