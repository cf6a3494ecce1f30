// The host's bus commands on the real image, with random words in every field and chips that
// misbehave: no command faults the image or goes unanswered, and the next good transfer on each
// bus works.

#include <gmock/gmock.h>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = 0, kFailed = 1;

class BusCommandsUnderRandomWords : public IriskImage {
 protected:
  static constexpr uint32_t kBoardKq8x = 172;
  static constexpr uint8_t kPmuSlave = 9;
  static constexpr uint8_t kEepromAddress = 0x50;
  static constexpr uint32_t kEepromBus = 0;  // one of the ISP's own masters
  static constexpr uint32_t kBuses = 16;

  BusCommandsUnderRandomWords() {
    host_.Boot({.platform_id = kBoardKq8x});
    host_.board.smb[kEepromBus].Attach(kEepromAddress, eeprom_);
    // The power supply lets the camera PMU out of reset.
    chip_.RunFor(50 * kMillisecond);
  }

  irisk::sCIspCmdSpmi Spmi(bool write, irisk::sCIspCmdSpmi record) {
    record.header.id = write ? irisk::CISP_CMD_SPMI_WRITE : irisk::CISP_CMD_SPMI_READ;
    return channels_.Command(record);
  }
  irisk::sCIspCmdChI2C I2c(bool write, irisk::sCIspCmdChI2C record) {
    record.header.header.id = write ? irisk::CISP_CMD_CH_I2C_WRITE : irisk::CISP_CMD_CH_I2C_READ;
    return channels_.Command(record);
  }

  /// The PMU's revision register, and four bytes of the memory.
  void ExpectGoodTransfers(const std::string& after) {
    const irisk::sCIspCmdSpmi revision =
        Spmi(false, {.slave = kPmuSlave, .addressLength = 2, .dataLength = 1});
    EXPECT_EQ(revision.header.status, kDone) << after;
    EXPECT_EQ(revision.result, 0u) << after;
    EXPECT_EQ(revision.data >> 24, host_.board.pmus[0]->ReadRegister(0x0000)) << after;

    // Writes on the buses of the cameras' own channels need their capture filters' leave, so the
    // memory's bytes are set on the chip's side and read through the command.
    const auto value = static_cast<uint32_t>(random_.Next());
    const auto reg = static_cast<uint32_t>(random_.Below(0x2000 - 4));
    for (uint32_t i = 0; i < 4; ++i) {
      eeprom_.registers[reg + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    const irisk::sCIspCmdChI2C read = I2c(false, {.header = {.channel = kEepromBus},
                                                  .address = kEepromAddress,
                                                  .subAddress = reg,
                                                  .subAddressLength = 2,
                                                  .dataLength = 4});
    EXPECT_EQ(read.header.header.status, kDone) << after;
    EXPECT_EQ(read.data, value) << after;
  }

  /// One of the chips misbehaves for the next command, or holds random bytes.
  void Misbehave() {
    switch (random_.Below(5)) {
      case 0:
        eeprom_.starts_to_refuse = 1 + random_.Below(3);
        break;
      case 1:
        eeprom_.refuse_byte = random_.Below(6);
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

  /// Mostly small, to reach past the checks, and now and then anything.
  uint32_t Small(uint32_t limit) {
    return random_.Below(4) == 0 ? static_cast<uint32_t>(random_.Next()) : random_.Below(limit);
  }

  void RandomSpmi() {
    const bool write = random_.Below(2) == 0;
    irisk::sCIspCmdSpmi record{};
    record.bus = static_cast<uint16_t>(Small(4));
    // Writes go to slaves that are not there, so that the PMU keeps its rails.
    record.slave = static_cast<uint8_t>(write ? 10 + random_.Below(6) : Small(16));
    record.address = static_cast<uint16_t>(random_.Next());
    record.addressLength = static_cast<uint8_t>(Small(4));
    record.data = static_cast<uint32_t>(random_.Next());
    record.dataLength = static_cast<uint8_t>(Small(6));
    record.result = static_cast<uint32_t>(random_.Next());
    const uint16_t status = Spmi(write, record).header.status;
    ASSERT_TRUE(status == kDone || status == kFailed) << status;
  }
  void RandomI2c() {
    const bool write = random_.Below(2) == 0;
    irisk::sCIspCmdChI2C record{};
    record.header.channel = Small(kBuses);
    record.address = random_.Below(2) == 0 ? kEepromAddress : static_cast<uint16_t>(Small(128));
    record.reserved = static_cast<uint16_t>(random_.Next());
    record.subAddress = static_cast<uint32_t>(random_.Next());
    record.subAddressLength = Small(5);
    record.data = static_cast<uint32_t>(random_.Next());
    record.dataLength = Small(5);
    const uint16_t status = I2c(write, record).header.header.status;
    ASSERT_TRUE(status == kDone || status == kFailed) << status;
  }

  I2cRegisterChip eeprom_{2, 0x2000};
};

TEST_F(BusCommandsUnderRandomWords, NeverFaultTheImageAndLeaveTheNextGoodTransferWorking) {
  ExpectGoodTransfers("at first");
  constexpr int kRounds = 160;
  for (int round = 0; round < kRounds; ++round) {
    Misbehave();
    if (random_.Below(2) == 0) {
      RandomSpmi();
    } else {
      RandomI2c();
    }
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
