// The Harro camera PMU, driven through its SPMI registers. Packets for its bridges are laid out
// here by hand from the two revisions' encodings.

#include <gmock/gmock.h>

#include <vector>

#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/harro/harro_pmu.h"
#include "sim/devices/isp_spmi/isp_spmi.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint8_t kEepromAddress = 0x50;

std::vector<std::string> Texts(const std::vector<HarroPmu::Change>& changes) {
  std::vector<std::string> texts;
  for (const HarroPmu::Change& change : changes) {
    texts.push_back(change.Text());
  }
  return texts;
}

class HarroTest : public testing::Test {
 protected:
  explicit HarroTest(uint8_t revision = HarroPmu::kA0) : pmu_(clock_, revision, 5) {
    pmu_.raise_vector = [this](unsigned vector) { vectors_.push_back(vector); };
  }

  void Run(Time duration = 10 * kMillisecond) { clock_.AdvanceTo(clock_.Now() + duration); }
  void Boot() {
    pmu_.SetReset(true);
    Run();
    pmu_.WriteRegister(0x1401, 0);
    Run();
    vectors_.clear();
  }
  void Write(uint16_t address, std::vector<uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
      pmu_.WriteRegister(address, byte);
      address = pmu_.Increments(address) ? address + 1 : address;
    }
  }
  uint8_t Read(uint16_t address) { return pmu_.ReadRegister(address); }
  uint32_t Convert(uint8_t channel) {
    pmu_.WriteRegister(0x4085, 3);
    pmu_.WriteRegister(0x4000, channel);
    Run();
    EXPECT_EQ(Read(0x408A) & 1, 1);
    return uint32_t{Read(0x4001)} << 8 | Read(0x4002);
  }

  Clock clock_;
  HarroPmu pmu_;
  std::vector<unsigned> vectors_;
};

TEST_F(HarroTest, HeldInResetItIsSilentThenBootsToIdleAndBecomesActiveWhenAsked) {
  EXPECT_FALSE(pmu_.Answers());
  pmu_.SetReset(true);
  Run(HarroPmu::kBootTime / 2);
  EXPECT_FALSE(pmu_.Answers()) << "still booting";
  EXPECT_THAT(vectors_, ElementsAre());
  Run();
  EXPECT_TRUE(pmu_.Answers());
  EXPECT_THAT(vectors_, ElementsAre(HarroPmu::kIdleVector));
  EXPECT_EQ(Read(0x0000), HarroPmu::kA0);
  EXPECT_EQ(Read(0x0001), 5);
  EXPECT_NE(Read(0x0103), 0) << "the clock-pause value of a running chip";
  EXPECT_EQ(Read(0x1401), 1);

  pmu_.WriteRegister(0x1401, 0);
  Run();
  EXPECT_TRUE(pmu_.IsActive());
  EXPECT_EQ(Read(0x1401), 0);
  EXPECT_THAT(vectors_, ElementsAre(HarroPmu::kIdleVector, HarroPmu::kActiveVector));

  // Reset forgets the rails, and records that they went off.
  pmu_.WriteRegister(0x1201, 1);
  pmu_.SetReset(false);
  EXPECT_FALSE(pmu_.Answers());
  EXPECT_THAT(Texts(pmu_.changes()), ElementsAre("pin 18 on", "pin 18 off"));
}

TEST_F(HarroTest, RecordsPinsVoltagesAndClocksInTheOrderTheyChange) {
  Boot();
  pmu_.WriteRegister(0x6100, 60);    // output 18: 1200 + 10 x 60 mV
  pmu_.WriteRegister(0x2300, 32);    // output 17: 1000 + 3.125 x 32 mV
  pmu_.WriteRegister(0x6700, 255);   // output 24
  pmu_.WriteRegister(0x6800, 200);   // output 25: 400 + 5 x 200 mV
  pmu_.WriteRegister(0x1201, 1);     // pin 18
  pmu_.WriteRegister(0x120C, 3);     // pin 28, which also takes the chip out of its reset
  pmu_.WriteRegister(0x120B, 1);     // pin 29
  pmu_.WriteRegister(0x1D04, 0x41);  // pin 5, an output at level 1
  pmu_.WriteRegister(0x1F04, 0x05);  // pins 0 and 2
  pmu_.WriteRegister(0x1F02, 0x09);  // clock output 2: enabled, drive code 1
  pmu_.WriteRegister(0x1201, 1);     // no change, no record
  pmu_.WriteRegister(0x1D07, 0x01);  // pin 6 is an input: its level is not the chip's
  EXPECT_THAT(Texts(pmu_.changes()),
              ElementsAre("output 18 1800 mV", "output 17 1100 mV", "output 24 3750 mV",
                          "output 25 1400 mV", "pin 18 on", "pin 28 on", "pin 29 on", "pin 5 on",
                          "pin 0 on", "pin 2 on", "clock 2 0x09"));
  EXPECT_DOUBLE_EQ(pmu_.OutputMillivolts(18), 1800);
  EXPECT_DOUBLE_EQ(pmu_.OutputMillivolts(17), 0) << "its pin is off";

  // A locked clock configuration takes no writes.
  pmu_.WriteRegister(0x1FFF, 0x04);
  pmu_.WriteRegister(0x1F02, 0x01);
  EXPECT_EQ(Read(0x1F02), 0x09);
}

// The firmware sets a level by writing the configuration that it read with the level's bit: only
// a pin that its memory made an output drives then, and every boot makes it one again.
TEST_F(HarroTest, ThePinsItsMemoryMakesOutputsComeUpLowAndDriveWhatTheConfigurationSays) {
  pmu_.otp_outputs = 1u << 6 | 1u << 13;
  Boot();
  EXPECT_EQ(Read(0x1D07), 0x40) << "pin 6: an output, low";
  EXPECT_EQ(Read(0x1D08), 0x40) << "and its mirror";
  EXPECT_EQ(Read(0x1D0A), 0x00) << "pin 7 stays an input";
  EXPECT_FALSE(pmu_.PinLevel(6));
  pmu_.WriteRegister(0x1D07, 0x41);
  pmu_.WriteRegister(0x1D0A, 0x01);
  EXPECT_TRUE(pmu_.PinLevel(6));
  EXPECT_FALSE(pmu_.PinLevel(7)) << "an input's level is not the chip's";

  pmu_.SetReset(false);
  EXPECT_FALSE(pmu_.PinLevel(6));
  Boot();
  EXPECT_EQ(Read(0x1D07), 0x40);
  EXPECT_EQ(Read(0x1D1C), 0x40) << "pin 13";
  pmu_.WriteRegister(0x1D1C, 0x41);
  EXPECT_THAT(Texts(pmu_.changes()), ElementsAre("pin 6 on", "pin 6 off", "pin 13 on"));
}

TEST_F(HarroTest, PowerSlotsAndBridgeTimingTakeWritesOnlyInTestMode) {
  Boot();
  pmu_.WriteRegister(0x126E, 1);  // pin 4's slot
  Write(0x9001, {'K', 'V', 'J', 'X'});
  EXPECT_FALSE(pmu_.InTestMode());
  pmu_.WriteRegister(0x3109, 0x0C);
  EXPECT_EQ(Read(0x3109), 0);

  Write(0x9001, {'K', 'V', 'J', 'Q'});
  EXPECT_TRUE(pmu_.InTestMode());
  pmu_.WriteRegister(0x126E, 1);
  pmu_.WriteRegister(0x126D, 2);  // pin 28's
  pmu_.WriteRegister(0x3109, 0x0C);
  EXPECT_EQ(Read(0x3109), 0x0C);
  pmu_.WriteRegister(0x9000, 0);
  EXPECT_FALSE(pmu_.InTestMode());
  pmu_.WriteRegister(0x1262, 1);
  EXPECT_THAT(Texts(pmu_.changes()), ElementsAre("pin 4 slot 1", "pin 28 slot 2"));
}

TEST_F(HarroTest, TheAdcMeasuresWhatTheOutputsGive) {
  Boot();
  pmu_.WriteRegister(0x6100, 60);  // output 18 at 1800 mV
  pmu_.WriteRegister(0x1201, 1);
  pmu_.loads[18] = 100;
  pmu_.inputs[0] = 6000;  // past what 12 bits hold at 1.221 mV per count
  // Voltage on channel 18 (1.221 mV per count), current on 19 (26.862 mA per count).
  struct Case {
    uint8_t channel;
    uint32_t code;  // result code, or with bit 15 invalid and bit 14 overflow
  };
  auto Result = [](uint32_t code, bool overflow = false, bool invalid = false) {
    return (code & 0xF) << 8 | (overflow ? 0x4000u : 0) | (invalid ? 0x8000u : 0) | code >> 4;
  };
  const Case cases[] = {
      {18, Result(1474)},        // 1800 / 1.221
      {19, Result(4)},           // 100 / 26.862
      {20, Result(0)},           // output 19 is off
      {88, Result(2048 + 783)},  // (30 - 100) / -0.0894 steps above the trim
      {0, Result(0xFFF, true)}, {7, Result(0, false, true)},  // no such channel
  };
  for (const Case& each : cases) {
    EXPECT_EQ(Convert(each.channel), each.code) << int{each.channel};
  }
  EXPECT_EQ(Read(0x4064), 0x08);
  EXPECT_EQ(Read(0x4065), 0x00);

  // Without the arming write a conversion is invalid, and it takes its time.
  pmu_.WriteRegister(0x4000, 18);
  EXPECT_EQ(Read(0x408A) & 1, 0);
  Run();
  EXPECT_EQ(Read(0x4001) & 0x80, 0x80);
}

TEST_F(HarroTest, AnInputPinLatchesItsInterruptOnARise) {
  Boot();
  pmu_.WriteRegister(0x1D07, 0x00);  // pin 6 as an input
  pmu_.SetInput(6, true);
  pmu_.SetInput(6, true);
  EXPECT_THAT(vectors_, ElementsAre(10u)) << "vector pin + 4, once";
  EXPECT_EQ(Read(0x1DC0), 1 << 2);
  EXPECT_EQ(Read(0x1DC2), 1 << 2);
  pmu_.WriteRegister(0x1DC0, 1 << 2);
  EXPECT_EQ(Read(0x1DC0), 0);
  pmu_.WriteRegister(0x1D1C, 0x40);  // pin 13 as an output: no interrupt
  pmu_.SetInput(13, true);
  EXPECT_THAT(vectors_, ElementsAre(10u));
}

// A bridge with an EEPROM of 16-bit addresses on its bus, for both revisions.
class HarroBridgeTest : public HarroTest, public testing::WithParamInterface<uint8_t> {
 protected:
  static constexpr unsigned kSib = 2;
  static constexpr uint16_t kBlock = 0x3000 + 0x100 * kSib;

  HarroBridgeTest() : HarroTest(GetParam()) {
    pmu_.bridge(kSib).Attach(kEepromAddress, eeprom_);
    Boot();
    pmu_.WriteRegister(kBlock + 0x00, 1);  // run
  }
  bool B0() const { return GetParam() == HarroPmu::kB0; }

  uint8_t Header(uint8_t id, bool sync, bool repeat = false) const {
    return B0() ? static_cast<uint8_t>((id & 0x3F) << 2 | 2 | sync)
                : static_cast<uint8_t>(id << 4 | (repeat ? 6 : 2) | sync);
  }
  std::vector<uint8_t> WritePacket(uint8_t id, uint8_t chip, std::vector<uint8_t> bytes) const {
    std::vector<uint8_t> packet{Header(id, true),
                                static_cast<uint8_t>(B0() ? bytes.size() - 1 : bytes.size()),
                                static_cast<uint8_t>(chip << 1)};
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    return packet;
  }
  std::vector<uint8_t> ReadPacket(uint8_t id, uint8_t chip, std::vector<uint8_t> sub,
                                  uint8_t count) const {
    const auto subCount = static_cast<uint8_t>(B0() ? (sub.size() - 1) | 0x40 : sub.size());
    std::vector<uint8_t> packet{B0() ? Header(id, false) : Header(id, false, true), subCount,
                                static_cast<uint8_t>(chip << 1)};
    packet.insert(packet.end(), sub.begin(), sub.end());
    packet.insert(packet.end(),
                  {Header(id, true, true), static_cast<uint8_t>(B0() ? count - 1 : count),
                   static_cast<uint8_t>(chip << 1 | 1)});
    return packet;
  }
  void Push(unsigned priority, const std::vector<uint8_t>& packet) {
    Write(static_cast<uint16_t>(kBlock + 0xE0 + priority), packet);
  }
  std::vector<uint8_t> Drain(unsigned priority, unsigned count) {
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < count; ++i) {
      bytes.push_back(Read(static_cast<uint16_t>(kBlock + 0xE2 + priority)));
    }
    return bytes;
  }

  I2cRegisterChip eeprom_{2, 0x2000};
};

TEST_P(HarroBridgeTest, WritesAndReadsReachTheEepromOnBothPrioritiesAcrossTheIdWrap) {
  const uint8_t mask = B0() ? 0x3F : 0x0F;
  for (unsigned n = 0; n < 150; ++n) {
    const unsigned priority = n % 2;
    const auto id = static_cast<uint8_t>((n + 1) & mask);
    const auto address = static_cast<uint16_t>(n * 8);
    const std::vector<uint8_t> data{static_cast<uint8_t>(n), static_cast<uint8_t>(~n), 0x5A};
    std::vector<uint8_t> bytes{static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    Push(priority, WritePacket(id, kEepromAddress, bytes));
    EXPECT_EQ(Read(kBlock + 0x11 + priority), 8) << "queued, not yet done";
    Run();
    EXPECT_EQ(Read(kBlock + 0x11 + priority), 0);
    EXPECT_EQ(Read(kBlock + 0x1A + priority), id);
    EXPECT_EQ(Read(kBlock + 0x1C), id | priority << 7);
    EXPECT_EQ(Read(kBlock + 0x1D + priority), 1);
    pmu_.WriteRegister(kBlock + 0x1D + priority, 0);

    Push(priority,
         ReadPacket(static_cast<uint8_t>((id + 1) & mask), kEepromAddress,
                    {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}, 3));
    Run();
    EXPECT_EQ(Read(kBlock + 0x13 + priority), 3);
    ASSERT_THAT(Drain(priority, 3), ElementsAreArray(data)) << n;
  }
  // Each command raised its priority's done vector: 22 + n for HP, 30 + n for LP.
  EXPECT_EQ(std::count(vectors_.begin(), vectors_.end(), 30 + kSib), 150);
  EXPECT_EQ(std::count(vectors_.begin(), vectors_.end(), 22 + kSib), 150);
}

TEST_P(HarroBridgeTest, ANackHaltsItsFifoUntilSkippedAndFailsOnlyThatCommand) {
  Push(0, WritePacket(1, 0x33, {0x00, 0x01}));  // nobody at 0x33
  Push(0, WritePacket(2, kEepromAddress, {0x00, 0x10, 0xAB}));
  Run();
  EXPECT_THAT(vectors_, ElementsAre(21u));
  EXPECT_EQ(Read(0x0034), 1 << kSib);
  EXPECT_EQ(Read(kBlock + 0x15), 0x80);
  EXPECT_EQ(Read(kBlock + 0x16), 1) << "LP, id 1";
  EXPECT_EQ(eeprom_.registers[0x10], 0) << "the FIFO waits behind the refused command";

  pmu_.WriteRegister(kBlock + 0x17, 0x15);  // skip it, with commands still queued
  pmu_.WriteRegister(0x3400, 1 << kSib);
  Run();
  EXPECT_EQ(Read(0x0034), 0);
  EXPECT_EQ(eeprom_.registers[0x10], 0xAB);
  EXPECT_EQ(Read(kBlock + 0x1A), 2);

  // The HP FIFO was never held.
  Push(1, WritePacket(3, 0x33, {0x00}));
  Push(0, WritePacket(4, kEepromAddress, {0x00, 0x11, 0xCD}));
  Run();
  EXPECT_EQ(eeprom_.registers[0x11], 0xCD);
  EXPECT_EQ(Read(kBlock + 0x16), 0x80 | 3);
  pmu_.WriteRegister(kBlock + 0x17, 0x4D);  // empty the HP FIFO
  EXPECT_EQ(Read(kBlock + 0x12), 0);
}

TEST_P(HarroBridgeTest, ErrorsHaltOrLoseAndRaiseTheErrorVector) {
  // Not a header: a command error on LP.
  Push(0, {0x00, 0x01, 0xA0});
  Run();
  EXPECT_EQ(Read(kBlock + 0x20), 0x01);
  EXPECT_THAT(vectors_, ElementsAre(26u + kSib));
  pmu_.WriteRegister(kBlock + 0x17, 0x1D);
  pmu_.WriteRegister(kBlock + 0x20, 0);
  EXPECT_EQ(Read(kBlock + 0x11), 0);

  // 65 bytes into the 64-byte HP FIFO while the bridge is paused: the last is lost.
  Write(kBlock + 0x01, {0xBD, 0x3D, 0x7D, 0x7D});  // the watermarks
  pmu_.WriteRegister(kBlock + 0x00, 3);
  Push(1, std::vector<uint8_t>(65, 0x02));
  EXPECT_EQ(Read(kBlock + 0x12), 64);
  EXPECT_EQ(Read(kBlock + 0x1F), 0x02);
  EXPECT_EQ(Read(kBlock + 0x21), 1) << "the HP command watermark was reached";
  pmu_.WriteRegister(kBlock + 0x17, 0xFD);
  EXPECT_EQ(Read(kBlock + 0x12), 0);
}

TEST_P(HarroBridgeTest, AHungBridgeStaysBusyUntilItsFifoIsFlushedOrItIsLetGo) {
  pmu_.bridge(kSib).Hang(true);
  Push(0, WritePacket(1, kEepromAddress, {0x00, 0x20, 0x11}));
  Push(0, WritePacket(2, kEepromAddress, {0x00, 0x21, 0x22}));
  Run();
  EXPECT_EQ(Read(kBlock + 0x19), 1) << "busy";
  EXPECT_EQ(eeprom_.registers[0x20], 0);
  pmu_.bridge(kSib).Hang(false);
  Run();
  EXPECT_EQ(Read(kBlock + 0x19), 0);
  EXPECT_EQ(eeprom_.registers[0x21], 0x22);

  pmu_.bridge(kSib).Hang(true);
  Push(1, WritePacket(3, kEepromAddress, {0x00, 0x22, 0x33}));
  Run();
  pmu_.WriteRegister(kBlock + 0x17, 0x4D);  // empty the HP FIFO: the command is abandoned
  EXPECT_EQ(Read(kBlock + 0x19), 0);
  EXPECT_EQ(Read(kBlock + 0x12), 0);
  pmu_.bridge(kSib).Hang(false);
  Run();
  EXPECT_EQ(eeprom_.registers[0x22], 0);
}

INSTANTIATE_TEST_SUITE_P(Revisions, HarroBridgeTest, testing::Values(HarroPmu::kA0, HarroPmu::kB0),
                         [](const auto& info) {
                           return info.param == HarroPmu::kA0 ? "A0" : "B0";
                         });

TEST(HarroOnSpmi, BurstsIntoABridgeFifoStayAtItsPort) {
  Clock clock;
  RegisterFile csr;
  IspSpmi spmi(clock, 0, csr);
  HarroPmu pmu(clock, HarroPmu::kB0);
  I2cRegisterChip eeprom(2, 0x2000);
  pmu.bridge(0).Attach(kEepromAddress, eeprom);
  spmi.Attach(HarroPmu::kSlave, pmu);
  pmu.SetReset(true);
  clock.AdvanceTo(10 * kMillisecond);
  spmi.Write(0x000, 4, 1);
  spmi.Write(0x090, 4, 1);
  auto write_long = [&](uint16_t address, std::vector<uint8_t> bytes) {
    spmi.Write(0x404, 4, (0x30 | (bytes.size() - 1)) | HarroPmu::kSlave << 8 | address << 16);
    for (size_t i = 0; i < bytes.size(); i += 4) {
      uint32_t word = 0;
      for (size_t j = i; j < std::min(i + 4, bytes.size()); ++j) {
        word |= uint32_t{bytes[j]} << 8 * (j - i);
      }
      spmi.Write(0x404, 4, word);
    }
  };
  write_long(0x3000, {1});
  // A B0 write packet of 2 address and 2 data bytes, in one burst of seven bytes.
  write_long(0x30E0, {1 << 2 | 2 | 1, 3, kEepromAddress << 1, 0x01, 0x00, 0xBE, 0xEF});
  clock.AdvanceTo(20 * kMillisecond);
  EXPECT_EQ(eeprom.registers[0x100], 0xBE);
  EXPECT_EQ(eeprom.registers[0x101], 0xEF);
}

}  // namespace
}  // namespace sim
