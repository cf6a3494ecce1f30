// The device-driver bases, on registers that are plain memory.

#include <gmock/gmock.h>

#include <array>

#include "base/native/bus.h"
#include "irisk/bases/CGPIODriver.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;

// Checks the driver bases through small subclasses that fill in the virtual calls with constants,
// so what is tested is the base code. A driver is built from a 32-bit ID or from 64-bit register
// addresses, and the argument's type picks which. The register-list test points a driver at a
// local array and looks for the writes there; the other tests use addresses as plain numbers to be
// printed or compared.
class CPlainDriver : public CDeviceDriver {
 public:
  using CDeviceDriver::CDeviceDriver;
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
};

class CPlainBus : public CIOController {
 public:
  CPlainBus() : CIOController("Bus", nullptr, 0x1000) {}
  uint32_t Read(uint16_t, const uint8_t*, uint64_t, uint8_t*, uint64_t, uint32_t) override {
    return 0;
  }
  uint32_t Write(uint16_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t, uint32_t) override {
    return 0;
  }
  uint32_t Write(uint16_t, uint16_t, uint8_t, uint32_t) override { return 0; }
  uint32_t Write(uint16_t, uint16_t, uint16_t, uint32_t) override { return 0; }
  uint32_t Write(uint16_t, uint16_t, uint32_t, uint32_t) override { return 0; }
};

class CPlainGpio : public CGPIODriver {
 public:
  CPlainGpio() : CGPIODriver("Gpio", nullptr, 7u, 20) {}
  int GpioSet(uint32_t, bool) override { return 1; }
  int GpioRead(uint32_t) override { return 0; }
};

uint64_t AddressOf(const void* pointer) { return base::port::ToAddress(pointer); }

TEST(DeviceDriver, InfoShowsWhatTheDriverOwns) {
  vrm::CNativeRig rig;
  // The u suffix makes this a 32-bit ID. The block driver below needs an explicit uint64_t to be
  // taken as a register address.
  CPlainDriver byId("Sensor", nullptr, 0x40u);
  EXPECT_TRUE(byId.IsIDDevice());
  const std::string idInfo = vrm::CNativeRig::InfoOf(byId);
  EXPECT_THAT(idInfo, HasSubstr("  ID: 0x000040\n"));
  EXPECT_THAT(idInfo, Not(HasSubstr("Base addr")));

  CPlainDriver byBase("Block", nullptr, uint64_t{0x22BAE4000});
  EXPECT_FALSE(byBase.IsIDDevice());
  EXPECT_EQ(byBase.IDGet(), CDeviceDriver::kNoId);
  const std::string baseInfo = vrm::CNativeRig::InfoOf(byBase);
  // A driver given one base address reports both bank addresses as null, yet counts bank 0 as in
  // use.
  EXPECT_THAT(baseInfo, HasSubstr("  Base addr: 0x22bae4000 (bank0 (nil), bank1 (nil))\n"));
  EXPECT_THAT(baseInfo, HasSubstr("  Register bank in use: 0\n"));
  EXPECT_THAT(baseInfo, Not(HasSubstr("ID:")));
}

TEST(DeviceDriver, RegisterListsWriteWholePairsOnly) {
  std::array<uint32_t, 4> registers{};
  CPlainDriver driver("Block", nullptr, AddressOf(registers.data()));
  // Pairs of byte offset and value: offset 8 is registers[2] and offset 4 is registers[1]. Lengths
  // are in bytes, so one pair takes 8.
  const uint32_t list[] = {8, 0x1234, 4, 0x5678};
  for (size_t length = 0; length < 8; ++length) {
    driver.RegisterSettingsLoad(list, length);
  }
  EXPECT_EQ(registers, (std::array<uint32_t, 4>{}));
  // Twelve bytes hold one pair and the offset of the next. That half pair must be dropped, so
  // registers[1] stays 0.
  driver.RegisterSettingsLoad(list, 12);
  EXPECT_EQ(registers, (std::array<uint32_t, 4>{0, 0, 0x1234, 0}));
  driver.RegisterSettingsLoad(list, 16);
  EXPECT_EQ(registers, (std::array<uint32_t, 4>{0, 0x5678, 0x1234, 0}));
}

TEST(DeviceDriver, BankSelectionFollowsTheBanksAddresses) {
  constexpr uint64_t kLow = 0x22B800000, kHigh = kLow + kRegisterBankStride;
  CPlainDriver ordered("A", nullptr, kLow, kHigh);
  EXPECT_FALSE(ordered.IsUpperBank());
  ordered.RegisterBankSelect(kRegisterBank1);
  EXPECT_TRUE(ordered.IsUpperBank());
  EXPECT_EQ(ordered.RegisterBaseGet(), kHigh);
  ordered.RegisterBankSelect(kRegisterBank0);
  EXPECT_FALSE(ordered.IsUpperBank());
  EXPECT_EQ(ordered.RegisterBaseGet(), kLow);

  // With the addresses swapped, bank 0 is the upper one: the answer depends on the address in use,
  // not on the bank's number.
  CPlainDriver reversed("B", nullptr, kHigh, kLow);
  EXPECT_TRUE(reversed.IsUpperBank());
  reversed.RegisterBankSelect(kRegisterBank1);
  EXPECT_FALSE(reversed.IsUpperBank());
}

TEST(DeviceDriver, TheCounterAddsAndClears) {
  CPlainDriver driver("Block", nullptr, uint64_t{0x1000});
  driver.CounterAdd(3);
  driver.CounterAdd(2);
  EXPECT_EQ(driver.CounterGet(), 5u);
  driver.CounterClear();
  EXPECT_EQ(driver.CounterGet(), 0u);
}

TEST(DeviceDriver, APeripheralGetsItsControllerBack) {
  CPlainBus first, second;
  class CDevice : public CDeviceDriverPeripheral {
   public:
    explicit CDevice(CIOController* bus) : CDeviceDriverPeripheral("Dev", nullptr, 0x10u) {
      // Both pointers need the first bus: IOControllerSet replaces the current one, and
      // IOControllerRestore goes back to the original.
      controller_ = originalController_ = bus;
    }
    int Reset() override { return 0; }
    int Standby(bool) override { return 0; }
  } device(&first);
  device.IOControllerSet(&second);
  EXPECT_EQ(device.IOControllerGet(), &second);
  device.IOControllerRestore();
  EXPECT_EQ(device.IOControllerGet(), &first);
}

TEST(GpioDriver, DefaultsAnswerUnsupportedAndPinsAreBounded) {
  CPlainGpio gpio;
  // A count of 20 makes pins 0 to 19 valid.
  EXPECT_TRUE(gpio.IsPinValid(19));
  EXPECT_FALSE(gpio.IsPinValid(20));
  EXPECT_EQ(gpio.PinCountGet(), 20);
  // Neither call is overridden here, so the 1 is the base's own answer.
  EXPECT_EQ(gpio.ClockConfigure(0, true, 8), 1);
  EXPECT_EQ(gpio.GpioInterruptRegister(0, 1), 1);
  EXPECT_EQ(gpio.Init(), 0);
  EXPECT_EQ(gpio.Reset(), 0);
}

}  // namespace
}  // namespace irisk
