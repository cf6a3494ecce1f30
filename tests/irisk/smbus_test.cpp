// The ISP's own I2C bus, driven by the probe image's system configurator on the simulator's SMBus
// master, with a register-file chip on the bus: the words that the master takes, what the chip
// keeps, and how NACKs, an absent chip, a clock held low and full batches come out.

#include <gmock/gmock.h>

#include <vector>

#include "sim/devices/buses/i2c_register_chip.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;
using testing::ElementsAre;

/// Board 6 wires the ISP's bus 0 to its wide rear camera.
constexpr uint32_t kBoardYq746 = 6;
constexpr uint64_t kBus = 0;
constexpr uint64_t kSensor = 0x36;  // address word 0x16C
constexpr uint64_t kNobody = 0x2A;  // the board puts its module memory at 0x50

class IriskSmbus : public IriskImage {
 protected:
  IriskSmbus() : IriskImage("irisk_probe") {
    master().Attach(kSensor, sensor_);
    host_.Boot({.platform_id = kBoardYq746});
  }

  SmbMaster& master() { return host_.board.smb[kBus]; }

  Command Do(Id id, std::initializer_list<uint64_t> words) {
    Command command{.header = {.id = id}};
    std::ranges::copy(words, command.words);
    const Command reply = channels_.Command(command);
    EXPECT_EQ(reply.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return reply;
  }
  /// The words that the master has taken since `from`.
  std::vector<uint32_t> WordsSince(size_t from) {
    const std::vector<uint32_t>& taken = master().words_taken();
    return {taken.begin() + static_cast<ptrdiff_t>(from), taken.end()};
  }

  I2cRegisterChip sensor_{2};
};

TEST_F(IriskSmbus, WriteThenReadPutTheExactWordsOnTheBus) {
  // The first command makes the configurator, whose bus resets its block.
  EXPECT_EQ(Do(Id::kSmbWrite, {kBus, kSensor, 0x0100, 0xABCD, 2}).words[0], 0u);
  const size_t before = master().words_taken().size() - 5;
  const Command read = Do(Id::kSmbRead, {kBus, kSensor, 0x0100, 2});
  EXPECT_EQ(read.words[0], 0u);
  EXPECT_EQ(read.words[1], 0xABCDu);
  EXPECT_EQ(read.words[2], 0u) << "no errors";
  EXPECT_THAT(WordsSince(before), ElementsAre(0x16C, 0x01, 0x00, 0xAB, 0x2CD,  // the write
                                              0x16C, 0x01, 0x00, 0x16D, 0x602));
  EXPECT_EQ(sensor_.registers[0x0100], 0xAB);
  EXPECT_EQ(sensor_.registers[0x0101], 0xCD);
}

TEST_F(IriskSmbus, OneNackIsRetriedAndAnAbsentAddressFails) {
  sensor_.starts_to_refuse = 1;
  const Command write = Do(Id::kSmbWrite, {kBus, kSensor, 0x3000, 0x5A, 1});
  EXPECT_EQ(write.words[0], 0u);
  EXPECT_EQ(write.words[1], 1u) << "one NACK counted";
  EXPECT_EQ(sensor_.registers[0x3000], 0x5A);

  EXPECT_EQ(Do(Id::kSmbRead, {kBus, kNobody, 0x0000, 1}).words[0], 1u);
  EXPECT_EQ(Do(Id::kSmbWrite, {kBus, kSensor, 0x3000, 0x77, 1}).words[0], 0u);
  EXPECT_EQ(sensor_.registers[0x3000], 0x77);
}

TEST_F(IriskSmbus, SclHeldLowFailsTheResetAndTheHardware) {
  Do(Id::kSmbReset, {kBus});
  master().scl_held_low = true;
  const Command stuck = Do(Id::kSmbReset, {kBus});
  EXPECT_EQ(stuck.words[0], 1u);
  EXPECT_EQ(stuck.words[1], 0u) << "hardware OK";
  EXPECT_TRUE(HasLogged("SCL stuck Low"));
  master().scl_held_low = false;
  const Command freed = Do(Id::kSmbReset, {kBus});
  EXPECT_EQ(freed.words[0], 0u);
  EXPECT_EQ(freed.words[1], 1u);
}

// Writes of one byte to a 2-byte register take 4 entries each.
TEST_F(IriskSmbus, ABatchOf120EntriesGoesOutInOrderAnd121AreRefusedWithNothingOnTheWire) {
  Do(Id::kSmbReset, {kBus});
  const size_t before = master().words_taken().size();
  const Command refused = Do(Id::kSmbBatch, {kBus, kSensor, 0x1000, 29, 1});  // 116 + 5
  EXPECT_EQ(refused.words[0], 3u);
  EXPECT_EQ(master().words_taken().size(), before);

  const Command batch = Do(Id::kSmbBatch, {kBus, kSensor, 0x1000, 30, 0});
  EXPECT_EQ(batch.words[0], 0u);
  EXPECT_EQ(batch.words[1], 1u) << "the batch signalled its end";
  const std::vector<uint32_t> words = WordsSince(before);
  ASSERT_EQ(words.size(), 120u);
  for (uint32_t i = 0; i < 30; ++i) {
    EXPECT_THAT(std::vector<uint32_t>(words.begin() + 4 * i, words.begin() + 4 * i + 4),
                ElementsAre(0x16C, 0x10, i, 0x2A0 + i))
        << "write " << i;
    EXPECT_EQ(sensor_.registers[0x1000 + i], 0xA0 + i);
  }
  EXPECT_EQ(sensor_.registers[0x101E], 0) << "the refused batch's last byte";
}

TEST_F(IriskSmbus, ASensorsSixtyConsecutiveRegistersGoOutAsBurstsOf59And1) {
  Do(Id::kSmbReset, {kBus});
  for (const uint64_t queued : {0, 1}) {
    const uint64_t first = queued != 0 ? 0x3100 : 0x3000;
    const size_t before = master().words_taken().size();
    EXPECT_EQ(Do(Id::kSmbSensorList, {kBus, kSensor, first, 60, queued}).words[0], 0u);
    const std::vector<uint32_t> words = WordsSince(before);
    // Address, sub-address and 59 bytes, the last with the stop; then one more byte.
    ASSERT_EQ(words.size(), 62u + 4u) << "queued " << queued;
    EXPECT_EQ(words[0], 0x16Cu);
    EXPECT_EQ(words[1], first >> 8);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[61], 0x200u | (0xB0 + 58));
    EXPECT_THAT(std::vector(words.begin() + 62, words.end()),
                ElementsAre(0x16C, first >> 8, 0x3B, 0x200 | (0xB0 + 59)));
    for (uint32_t i = 0; i < 60; ++i) {
      EXPECT_EQ(sensor_.registers[first + i], (0xB0 + i) & 0xFF) << "register " << i;
    }
  }
}

}  // namespace
}  // namespace sim
