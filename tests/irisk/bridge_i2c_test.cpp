// I2C through the camera bridge of board 172's PMU, in the probe image: its module memory sits on
// the bridge's first I2C bus (bus 4). Hundreds of writes and reads, on both priorities and past
// the wrap of the bridge's command ids, land and come back; an address that nobody answers fails
// only its own transfer.

#include <gmock/gmock.h>

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;
using irisk_probe::kBusHighPriority;
using irisk_probe::kBusWrite;

constexpr uint32_t kBoard = 172;
constexpr uint64_t kBridgeBus = 4;
constexpr uint64_t kEeprom = 0x50;
constexpr uint64_t kNobody = 0x33;

class BridgeI2c : public IriskImage, public testing::WithParamInterface<uint8_t> {
 protected:
  BridgeI2c() : IriskImage("irisk_probe") {
    host_.harro_revision = GetParam();
    host_.Boot({.platform_id = kBoard});
  }

  /// Up to 8 bytes at a 2-byte register; the bytes read, in the order they came.
  Command Transfer(bool write, bool high, uint64_t chip, uint64_t reg, uint64_t length,
                   uint64_t data = 0) {
    Command command{.header = {.id = Id::kBusTransfer}};
    command.words[0] = kBridgeBus | (write ? kBusWrite : 0) | (high ? kBusHighPriority : 0);
    command.words[1] = chip;
    command.words[2] = reg;
    command.words[3] = 2;
    command.words[4] = length;
    command.words[5] = data;
    return channels_.Command(command);
  }
};

TEST_P(BridgeI2c, HundredsOfTransfersOnBothPrioritiesCrossTheCommandIdWrap) {
  ASSERT_TRUE(host_.board.eeprom);
  for (uint64_t n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const bool high = n % 2 != 0;
    const uint64_t reg = n * 7 % 0x1F00;
    // Three bytes: n, its complement and a marker, lowest first.
    const uint64_t data = (n & 0xFF) | (~n & 0xFF) << 8 | uint64_t{0x3C} << 16;
    ASSERT_EQ(Transfer(true, high, kEeprom, reg, 3, data).header.status, irisk_probe::kDone);
    EXPECT_EQ(host_.board.eeprom->registers[reg], n & 0xFF);
    const Command read = Transfer(false, high, kEeprom, reg, 3);
    ASSERT_EQ(read.header.status, irisk_probe::kDone);
    EXPECT_EQ(read.words[5], data);
  }
  // Each priority's FIFO carried its half: 150 writes and 150 reads.
  const HarroBridge& bridge = host_.board.pmus[0]->bridge(0);
  EXPECT_EQ(bridge.completed(HarroBridge::kLp), 300u);
  EXPECT_EQ(bridge.completed(HarroBridge::kHp), 300u);
}

TEST_P(BridgeI2c, ANackFailsOnlyItsOwnTransfer) {
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high);
    const Command refused = Transfer(true, high, kNobody, 0x0010, 1, 0x55);
    EXPECT_EQ(refused.header.status, irisk_probe::kFailed);
    EXPECT_NE(refused.words[0], 0u);
    ASSERT_EQ(Transfer(true, high, kEeprom, 0x0010, 1, 0xA5).header.status, irisk_probe::kDone);
    const Command read = Transfer(false, high, kEeprom, 0x0010, 1);
    EXPECT_EQ(read.header.status, irisk_probe::kDone);
    EXPECT_EQ(read.words[5], 0xA5u);
    EXPECT_EQ(Transfer(false, high, kNobody, 0x0010, 1).header.status, irisk_probe::kFailed);
    EXPECT_EQ(Transfer(false, high, kEeprom, 0x0010, 1).words[5], 0xA5u);
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, BridgeI2c, testing::Values(HarroPmu::kA0, HarroPmu::kB0),
                         [](const auto& info) {
                           return info.param == HarroPmu::kA0 ? "A0" : "B0";
                         });

}  // namespace
}  // namespace sim
