// A shim's FIFO memory and a channel's registers, on windows of plain memory.

#include <gtest/gtest.h>

#include <deque>

#include "sim/core/ram.h"
#include "ulmex/drivers/shim/dev_shim.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

using ulmex::shim::kTransmit;

// The channel windows begin 0x10000 above the shim's registers. Each spans 0x3000 bytes, enough to
// include both data ports.
constexpr uint64_t kShimBase = 0x9000'0000;
constexpr uint64_t kChannelBase = 0x9001'0000;
constexpr size_t kChannelSize = 0x3000;

// One RAM block backs the shim and eight channel windows, so a test can read back what the driver
// wrote. The single pool has 0x2000 bytes for each direction.
struct Rig {
  Rig() {
    Machine().bus.Map(windows);
    EXPECT_EQ(ULX_dev_control(&shim, ULX_DEV_INIT), ULX_ST_OK);
  }

  /// Channel n has its own window.
  ULX_status Start(uint32_t index, uint32_t fifo_bytes, uint32_t count = 1,
                   uint32_t watermark = 0) {
    // The shim keeps pointers to started channels. A deque does not move its elements when it
    // grows at the end, as a vector might.
    ULX_dev_shim_channel& channel =
        channels.emplace_back(ULX_shim_channel_config{.base = kChannelBase + index * kChannelSize,
                                                      .size = kChannelSize,
                                                      .index = index,
                                                      .direction = kTransmit,
                                                      .watermark = watermark,
                                                      .fifo_bytes = fifo_bytes,
                                                      .count = count});
    return ULX_dev_control(&channel, ULX_DEV_INIT, &shim);
  }
  // Offsets count from the channel's window, where the transmit registers come first. Channel 1's
  // FIFO register, offset 8, is at byte 0x13008 of the RAM.
  uint32_t Register(uint32_t index, uint64_t offset) const {
    return *reinterpret_cast<const uint32_t*>(windows.data() + kChannelBase - kShimBase +
                                              index * kChannelSize + offset);
  }

  sim::Ram windows{kShimBase, 0x10000 + 8 * kChannelSize};
  ULX_shim_pool pool{.transmit = 0x2000, .receive = 0x2000};
  ULX_dev_shim shim{{.base = kShimBase, .size = 0x3000, .channels = 8, .other_banks = 6},
                    {&pool, 1}};
  std::deque<ULX_dev_shim_channel> channels;
};

ULMEX_TEST(Shim, FifosComeFromTheTopOfThePoolUntilItIsSpent) {
  Rig rig;
  EXPECT_EQ(rig.Start(0, 0x1000), ULX_ST_OK);
  EXPECT_EQ(rig.Start(1, 0x1000), ULX_ST_OK);
  EXPECT_EQ(rig.Start(2, 0x1000), ULX_ST_NO_MEMORY);
  // The start in words, and below it the size in words.
  EXPECT_EQ(rig.Register(0, 0x008), 0x400u | 0x400u << 16);
  EXPECT_EQ(rig.Register(1, 0x008), 0x000u | 0x400u << 16);
  EXPECT_EQ(rig.Register(0, 0x010), 1u);  // enabled
  // A refused start returns before wake(), so the enable register is never written.
  EXPECT_EQ(rig.Register(2, 0x010), 0u);
}

ULMEX_TEST(Shim, CountsAreEncodedInPowersOfFour) {
  Rig rig;
  EXPECT_EQ(rig.Start(0, 0x100, 16), ULX_ST_OK);
  // 16 is just too large for four bits, so it is divided once: 4 with exponent 1.
  EXPECT_EQ(rig.Register(0, 0x004), 4u | 1u << 8);
  EXPECT_EQ(rig.Start(1, 0x100, 1023), ULX_ST_OK);
  // 1023 goes to 255, 63 and 15 in three divisions, the largest mantissa and exponent there are.
  EXPECT_EQ(rig.Register(1, 0x004), 15u | 3u << 8);
  EXPECT_EQ(rig.Start(2, 0x100, 1024), ULX_ST_INVALID_PARAMETER);
}

ULMEX_TEST(Shim, AWatermarkFitsItsFifo) {
  Rig rig;
  EXPECT_EQ(rig.Start(0, 0x100, 1, 0x101), ULX_ST_INVALID_PARAMETER);
  EXPECT_EQ(rig.Start(1, 0x100, 1, 0x100), ULX_ST_OK);
  ULX_device* channel = &rig.channels.back();
  EXPECT_EQ(ULX_dev_control(channel, ULX_SHIM_SET_WATERMARK, 0x100), ULX_ST_OK);
  EXPECT_EQ(ULX_dev_control(channel, ULX_SHIM_SET_WATERMARK, 0x101), ULX_ST_INVALID_PARAMETER);
  // The refused 0x101 has left the earlier watermark in place.
  EXPECT_EQ(rig.Register(1, 0x00C), 0x100u);
}

}  // namespace
}  // namespace ulmex::testing
