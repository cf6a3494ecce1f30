// The calibration-memory chip drivers on the simulator's SMBus master, against small memory chips
// of this test's own that note every transaction: the probes' addresses and their order, the
// sub-address byte order, the split of long transfers and the NCP6904C's indirect reads.

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/nvm/CNVStorageChips.h"
#include "sim/devices/buses/targets.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// A memory of 64 KB behind a sub-address of `subBytes` bytes (low byte first when `lowFirst`),
/// that auto-increments and notes each transfer as "R 0800 16" (read, start, count) or "W ...".
class MemoryChip final : public sim::I2cTarget {
 public:
  MemoryChip(int subBytes, bool lowFirst) : subBytes_(subBytes), lowFirst_(lowFirst) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    }
  }

  bool Start(bool read) override {
    if (!present) {
      return false;
    }
    Close();
    reading_ = read;
    written_ = 0;
    moved_ = 0;
    if (!read) {
      address_ = 0;
    }
    start_ = address_;
    return true;
  }
  bool WriteByte(uint8_t byte) override {
    if (written_ == 0 && byte == nackRegister) {
      return false;
    }
    if (written_ < subBytes_) {
      const int shift = lowFirst_ ? 8 * written_ : 8 * (subBytes_ - 1 - written_);
      address_ = static_cast<uint16_t>(address_ | byte << shift);
      start_ = address_;
    } else {
      bytes[address_++] = byte;
      ++moved_;
      if (onWrite) {
        onWrite(static_cast<uint16_t>(address_ - 1), byte);
      }
    }
    ++written_;
    return true;
  }
  uint8_t ReadByte() override {
    ++moved_;
    return readHook ? readHook(address_++) : bytes[address_++];
  }
  void Stop() override { Close(); }

  /// The transfers since the last call.
  std::vector<std::string> Take() {
    Close();
    return std::exchange(log, {});
  }

  bool present = true;
  /// A sub-address whose first byte this is goes unacknowledged.
  int nackRegister = -1;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
  std::vector<std::string> log;
  std::function<uint8_t(uint16_t)> readHook;
  std::function<void(uint16_t, uint8_t)> onWrite;

 private:
  void Close() {
    if (moved_ != 0) {
      char line[24];
      std::snprintf(line, sizeof line, "%c %04X %u", reading_ ? 'R' : 'W', start_,
                    static_cast<unsigned>(moved_));
      log.push_back(line);
    }
    moved_ = 0;
  }

  int subBytes_;
  bool lowFirst_;
  bool reading_ = false;
  int written_ = 0;
  uint32_t moved_ = 0;
  uint16_t address_ = 0;
  uint16_t start_ = 0;
};

class NvmChips : public SmbOnTheModel {
 protected:
  template <typename Driver>
  std::unique_ptr<Driver> Probe(CDeviceDriverPeripheral* (*probe)(CSMBusController*, const char*,
                                                                  vrm::CObject*, const void*,
                                                                  uint32_t)) {
    return std::unique_ptr<Driver>(
        static_cast<Driver*>(probe(smb_, "ICNVStorage", vrm::CRoot::Instance(), nullptr, 0)));
  }
};

TEST_F(NvmChips, Sn657095IsFoundAtTheFirstAddressThatAnswersBehindItsPowerChip) {
  MemoryChip memory(2, true);
  MemoryChip power(1, true);
  power.bytes[0] = 'T';
  master_.Attach(0x34, memory);
  master_.Attach(0x48, power);
  smb_->CounterClear();
  auto driver = Probe<CNVStorageSN657095>(CNVStorageSN657095::IsAttached);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->DeviceId(), 0x34u);
  EXPECT_EQ(driver->GetBank(), 0u);
  EXPECT_EQ(driver->GetBankCount(), 4u);
  // The miss at 0x12 that the controller counted is taken back: an absent chip is no bus error.
  EXPECT_EQ(smb_->CounterGet(), 0u);
  EXPECT_THAT(memory.Take(), ElementsAre("R 0000 1"));
  EXPECT_THAT(power.Take(), ElementsAre("R 0000 1"));

  // Without the power chip's 'T' the probe gives up at once, without trying 0x58 and 0x60.
  MemoryChip later(2, true);
  master_.Attach(0x58, later);
  power.bytes[0] = 'S';
  EXPECT_EQ(Probe<CNVStorageSN657095>(CNVStorageSN657095::IsAttached), nullptr);
  EXPECT_THAT(later.Take(), IsEmpty());
  memory.present = false;
  later.present = false;
  EXPECT_EQ(Probe<CNVStorageSN657095>(CNVStorageSN657095::IsAttached), nullptr);
}

TEST_F(NvmChips, Sn657095ReadsItsBankInSixteenByteTransfersLowByteFirst) {
  MemoryChip memory(2, true);
  MemoryChip power(1, true);
  power.bytes[0] = 'T';
  master_.Attach(0x12, memory);
  master_.Attach(0x48, power);
  auto driver = Probe<CNVStorageSN657095>(CNVStorageSN657095::IsAttached);
  ASSERT_NE(driver, nullptr);
  memory.Take();
  ASSERT_EQ(driver->SetBank(2), 1u);
  std::vector<uint8_t> out(1024);
  ASSERT_EQ(driver->Read(0, out.data(), 1024), 1u);
  const std::vector<std::string> log = memory.Take();
  ASSERT_EQ(log.size(), 64u);
  EXPECT_EQ(log.front(), "R 0800 16");
  EXPECT_EQ(log.back(), "R 0BF0 16");
  EXPECT_EQ(out, std::vector<uint8_t>(memory.bytes.begin() + 2048, memory.bytes.begin() + 3072));

  const uint8_t data[20] = {1, 2, 3};
  ASSERT_EQ(driver->Write(5, data, 20), 1u);
  EXPECT_THAT(memory.Take(), ElementsAre("W 0805 16", "W 0815 4"));
  EXPECT_EQ(memory.bytes[0x805], 1);
  EXPECT_EQ(driver->Read(0, out.data(), 0), 1u);  // nothing to move: no transfer
  EXPECT_THAT(memory.Take(), IsEmpty());

  EXPECT_EQ(driver->SetBank(4), 0u);
  EXPECT_EQ(driver->GetBank(), 2u);
  // A chip that stops answering ends the read at the failed transfer.
  memory.present = false;
  EXPECT_EQ(driver->Read(0, out.data(), 32), 0u);
}

TEST_F(NvmChips, Ncp6904cChipIdDecidesAtTheFirstAddressThatAnswers) {
  MemoryChip chip(2, true);
  chip.bytes[0] = 4;
  master_.Attach(0x10, chip);
  smb_->CounterClear();
  vrm::CNativeRig::LogTake();
  auto driver = Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->DeviceId(), 0x10u);
  EXPECT_EQ(smb_->CounterGet(), 0u);  // the four misses before it are taken back
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              testing::HasSubstr("IsAttached NVStorage discovery chip_id = 0x4"));

  MemoryChip other(2, true);
  other.bytes[0] = 5;
  master_.Attach(0x12, other);
  chip.Take();
  EXPECT_EQ(Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached), nullptr);
  EXPECT_THAT(chip.Take(), IsEmpty());  // refused at 0x12, 0x10 not tried
}

/// The NCP6904C's memory behind its indirect registers: 0x80 and 0x81 set the address, 0x0A
/// written to 0x82 fetches four bytes into 0x83..0x86, read from 0x83 on.
class NcpChip {
 public:
  explicit NcpChip(MemoryChip& chip) : chip_(chip) {
    for (size_t i = 0; i < memory.size(); ++i) {
      memory[i] = static_cast<uint8_t>(0xA0 ^ i ^ (i >> 5));
    }
    // The probe's two-byte address writes 0 to register 0 and reads the ID from register 1.
    chip_.bytes[1] = 3;
    chip_.onWrite = [this](uint16_t reg, uint8_t value) {
      if (reg == 0x82 && value == 0x0A) {
        const uint32_t address = (chip_.bytes[0x80] | (chip_.bytes[0x81] & 3) << 8);
        for (uint32_t i = 0; i < 4; ++i) {
          chip_.bytes[0x83 + i] = memory[(address + fetched_ + i) % 1024];
        }
        fetched_ += 4;
      } else if (reg == 0x80 || reg == 0x81) {
        fetched_ = 0;
      }
    };
  }
  std::vector<uint8_t> memory = std::vector<uint8_t>(1024);

 private:
  MemoryChip& chip_;
  uint32_t fetched_ = 0;
};

TEST_F(NvmChips, Ncp6904cReadsThroughItsRegistersFourBytesACommandAndIgnoresTheBank) {
  MemoryChip chip(1, true);
  NcpChip ncp(chip);
  master_.Attach(0x10, chip);
  auto driver = Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached);
  ASSERT_NE(driver, nullptr);
  chip.Take();

  std::vector<uint8_t> out(64);
  ASSERT_EQ(driver->Read(0x3C0, out.data(), 64), 1u);
  const std::vector<std::string> log = chip.Take();
  ASSERT_EQ(log.size(), 2u + 16 * 2);
  EXPECT_EQ(log[0], "W 0080 1");
  EXPECT_EQ(log[1], "W 0081 1");
  EXPECT_EQ(log[2], "W 0082 1");
  EXPECT_EQ(log[3], "R 0083 4");
  EXPECT_EQ(chip.bytes[0x80], 0xC0);
  EXPECT_EQ(chip.bytes[0x81], 0x03);
  EXPECT_EQ(out, std::vector<uint8_t>(ncp.memory.begin() + 0x3C0, ncp.memory.end()));

  // The bank does not reach the chip; offsets 1024 apart read the same bytes.
  ASSERT_EQ(driver->SetBank(3), 1u);
  std::vector<uint8_t> again(64);
  ASSERT_EQ(driver->Read(0x3C0 + 1024, again.data(), 64), 1u);
  EXPECT_EQ(again, out);
  EXPECT_EQ(driver->SetBank(4), 0u);
}

TEST_F(NvmChips, Ncp6904cFillsEveryByteOfALengthThatIsNotAMultipleOfFour) {
  MemoryChip chip(1, true);
  NcpChip ncp(chip);
  master_.Attach(0x10, chip);
  auto driver = Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached);
  ASSERT_NE(driver, nullptr);
  std::vector<uint8_t> out(70, 0xEE);
  ASSERT_EQ(driver->Read(2, out.data(), 70), 1u);
  EXPECT_EQ(out, std::vector<uint8_t>(ncp.memory.begin() + 2, ncp.memory.begin() + 72));
}

TEST_F(NvmChips, Ncp6904cReportsAFailedAddressWriteInsteadOfReadingElsewhere) {
  MemoryChip chip(1, true);
  NcpChip ncp(chip);
  master_.Attach(0x10, chip);
  auto driver = Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached);
  ASSERT_NE(driver, nullptr);
  // The chip refuses the address register, though it would answer the reads after it.
  chip.nackRegister = 0x80;
  uint8_t out[8] = {};
  EXPECT_EQ(driver->Read(0, out, 8), 0u);
  chip.nackRegister = -1;
  EXPECT_EQ(driver->Read(0, out, 8), 1u);
  EXPECT_EQ(out[5], ncp.memory[5]);
}

TEST_F(NvmChips, Ncp6904cWritesGoStraightToTheChipWithTheBank) {
  MemoryChip chip(2, true);
  chip.bytes[0] = 3;
  master_.Attach(0x10, chip);
  auto driver = Probe<CNVStorageNCP6904C>(CNVStorageNCP6904C::IsAttached);
  ASSERT_NE(driver, nullptr);
  chip.Take();
  ASSERT_EQ(driver->SetBank(1), 1u);
  const uint8_t data[17] = {9};
  ASSERT_EQ(driver->Write(3, data, 17), 1u);
  EXPECT_THAT(chip.Take(), ElementsAre("W 0403 16", "W 0413 1"));
}

TEST_F(NvmChips, EepromSizeComesFromItsFourthByteAndItsTransfersAreFiftyNineBytesHighByteFirst) {
  MemoryChip eeprom(2, false);
  master_.Attach(0x51, eeprom);
  struct Case {
    uint8_t byte4;
    uint32_t capacity;
  };
  for (const Case& c : {Case{0x40, 16384}, Case{0xFF, 16384}, Case{0x3F, 32768}, Case{0, 32768}}) {
    eeprom.bytes[4] = c.byte4;
    auto driver = Probe<CNVStorageON24LS128_256>(CNVStorageON24LS128_256::IsAttached);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->SizeGet(), c.capacity) << int{c.byte4};
    EXPECT_EQ(driver->NVMDataSizeGet(), c.capacity);
    EXPECT_EQ(driver->DeviceId(), 0x51u);
    EXPECT_THAT(eeprom.Take(), ElementsAre("R 0000 1", "R 0004 1"));
  }
  eeprom.bytes[4] = 0x40;
  auto driver = Probe<CNVStorageON24LS128_256>(CNVStorageON24LS128_256::IsAttached);
  ASSERT_NE(driver, nullptr);
  eeprom.Take();
  std::vector<uint8_t> out(100);
  ASSERT_EQ(driver->Read(0x1234, out.data(), 100), 1u);
  EXPECT_THAT(eeprom.Take(), ElementsAre("R 1234 59", "R 126F 41"));
  EXPECT_EQ(out,
            std::vector<uint8_t>(eeprom.bytes.begin() + 0x1234, eeprom.bytes.begin() + 0x1298));
  // Cut at the end; at the end, nothing to move; past it, refused.
  ASSERT_EQ(driver->Read(16384 - 10, out.data(), 100), 1u);
  EXPECT_THAT(eeprom.Take(), ElementsAre("R 3FF6 10"));
  EXPECT_EQ(driver->Read(16384, out.data(), 100), 1u);
  EXPECT_EQ(driver->Read(16385, out.data(), 1), 0u);
  EXPECT_THAT(eeprom.Take(), IsEmpty());
  EXPECT_EQ(driver->SetBank(1), 0u);
  EXPECT_EQ(driver->SetBank(0), 1u);
  EXPECT_EQ(driver->GetBankCount(), 1u);

  eeprom.present = false;
  smb_->CounterClear();
  EXPECT_EQ(Probe<CNVStorageON24LS128_256>(CNVStorageON24LS128_256::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), 0u);
}

TEST_F(NvmChips, AnEmptyBusOrNoBusLeavesEveryProbeWithoutADriver) {
  // The stand-in controller of a channel without a bus reads zeros and says it succeeded.
  CSMBusControllerDummy none("NoBus", nullptr);
  for (auto probe : {CNVStorageSN657095::IsAttached, CNVStorageON24LS128_256::IsAttached,
                     CNVStorageNCP6904C::IsAttached}) {
    EXPECT_EQ(probe(smb_, "ICNVStorage", vrm::CRoot::Instance(), nullptr, 0), nullptr);
    EXPECT_EQ(probe(&none, "ICNVStorage", vrm::CRoot::Instance(), nullptr, 0), nullptr);
    EXPECT_EQ(probe(nullptr, "ICNVStorage", vrm::CRoot::Instance(), nullptr, 0), nullptr);
  }
}

}  // namespace
}  // namespace irisk
