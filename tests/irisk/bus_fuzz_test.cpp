// The configurator's bus controllers in the probe image under random host words and chips that
// misbehave: no transfer faults the image, and the next good transfer on each bus works.

#include <gmock/gmock.h>

#include "sim/devices/buses/i2c_register_chip.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;
using irisk_probe::kBusBytes;
using irisk_probe::kBusSpmi;
using irisk_probe::kBusWrite;

class BusesUnderRandomWords : public IriskImage {
 protected:
  static constexpr uint32_t kBoardKq8x = 172;
  static constexpr uint64_t kPmuSlave = 9;
  static constexpr uint8_t kEepromAddress = 0x50;
  static constexpr unsigned kEepromBus = 0;  // one of the ISP's own masters

  BusesUnderRandomWords() : IriskImage("irisk_probe") {
    host_.Boot({.platform_id = kBoardKq8x});
    host_.board.smb[kEepromBus].Attach(kEepromAddress, eeprom_);
  }

  Command Transfer(uint64_t flags, uint64_t address, uint64_t sub_address, uint64_t sub_length,
                   uint64_t length, uint64_t data = 0) {
    Command command{.header = {.id = Id::kBusTransfer}};
    command.words[0] = flags;
    command.words[1] = address;
    command.words[2] = sub_address;
    command.words[3] = sub_length;
    command.words[4] = length;
    command.words[5] = data;
    return channels_.Command(command);
  }

  /// The PMU's revision register, and four bytes written to the memory and read back.
  void ExpectGoodTransfers(const std::string& after) {
    const Command revision = Transfer(kBusSpmi | 0, kPmuSlave, 0x0000, 2, 1);
    EXPECT_EQ(revision.header.status, irisk_probe::kDone) << after;
    EXPECT_EQ(revision.words[5] & 0xFF, host_.board.pmus[0]->ReadRegister(0x0000)) << after;
    const uint64_t pattern = random_.Next() & 0xFFFF'FFFF;
    const uint64_t reg = random_.Next() % 0x1000;
    EXPECT_EQ(Transfer(kBusWrite | kEepromBus, kEepromAddress, reg, 2, 4, pattern).header.status,
              irisk_probe::kDone)
        << after;
    const Command read = Transfer(kEepromBus, kEepromAddress, reg, 2, 4);
    EXPECT_EQ(read.header.status, irisk_probe::kDone) << after;
    EXPECT_EQ(read.words[5] & 0xFFFF'FFFF, pattern) << after;
  }

  /// One of the chips misbehaves for the next transfer, or says random things.
  void Misbehave() {
    switch (random_.Next() % 5) {
      case 0:
        eeprom_.starts_to_refuse = 1 + random_.Next() % 3;
        break;
      case 1:
        eeprom_.refuse_byte = random_.Next() % 6;
        break;
      case 2:
        for (uint8_t& byte : eeprom_.registers) {
          byte = static_cast<uint8_t>(random_.Next());
        }
        break;
      case 3:
        host_.board.spmi[0].silent.insert(kPmuSlave);
        break;
      default:
        break;
    }
  }
  void Behave() {
    eeprom_.starts_to_refuse = 0;
    eeprom_.refuse_byte.reset();
    host_.board.spmi[0].silent.clear();
  }

  /// Random words, with a bias towards the buses and chips that exist.
  uint64_t Flags() {
    const uint64_t kind = random_.Next() % 4;
    const uint64_t bus = kind == 0 ? random_.Next() & 0xFF : random_.Next() % 6;
    return bus | (random_.Next() % 2 ? kBusSpmi : 0) | (random_.Next() % 2 ? kBusWrite : 0);
  }
  uint64_t Address() {
    switch (random_.Next() % 3) {
      case 0:
        return kPmuSlave;
      case 1:
        return kEepromAddress;
      default:
        return random_.Next();
    }
  }

  I2cRegisterChip eeprom_{2, 0x2000};
};

TEST_F(BusesUnderRandomWords, NeverFaultTheImageAndLeaveTheNextGoodTransferWorking) {
  ExpectGoodTransfers("at first");
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    Misbehave();
    const uint64_t flags = Flags(), address = Address(), sub_address = random_.Next();
    const uint64_t sub_length = random_.Next() % 10, length = random_.Next() % (kBusBytes + 20);
    const Command answer =
        Transfer(flags, address, sub_address, sub_length, length, random_.Next());
    ASSERT_TRUE(answer.header.status == irisk_probe::kDone ||
                answer.header.status == irisk_probe::kFailed)
        << "round " << round;
    Behave();
    if (round % 10 == 9) {
      ExpectGoodTransfers(fmt::format("after round {}", round));
    }
  }
  ExpectGoodTransfers("at the end");
  EXPECT_FALSE(HasLogged("FAR:")) << "no exception was reported";
}

}  // namespace
}  // namespace sim
