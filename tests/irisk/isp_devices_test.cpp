// The ISP's devices on irisk's board: each at its address, and each raising its own line of the
// interrupt controller.

#include <gmock/gmock.h>

#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/boards/irisk/irisk_board.h"

namespace sim {
namespace {

using namespace irisk::board;

class IriskIspDevices : public testing::Test {
 protected:
  void Set(uint64_t address, uint32_t value) { board_.core.bus.Write(address, 4, value); }
  bool Line(unsigned line) const { return board_.interrupts.lines[line].IsRaised(); }

  Chip chip_;
  IriskBoard board_{chip_};
};

TEST_F(IriskIspDevices, TheTopLevelSourcesRaiseLines32To94) {
  const uint64_t top_level = irisk::regmap::bank::kBankAddresses[0];
  Set(top_level + 0x014, 0xFF);   // source 0, line 32
  Set(top_level + 0x6C8, 0x300);  // source 76, line 94
  board_.isp.top_level.Raise(0);
  board_.isp.top_level.Raise(76);
  EXPECT_TRUE(Line(32));
  EXPECT_TRUE(Line(94));
  Set(top_level + 0x018, 0xFF);
  EXPECT_FALSE(Line(32));
}

TEST_F(IriskIspDevices, TheTimersRaiseLines8To13) {
  for (unsigned timer = 0; timer < kIspTimerCount; ++timer) {
    const uint64_t block = kIspTimers + kIspTimerStride * timer;
    Set(block + 0x0C, 24);  // a microsecond
    Set(block + 0x10, IspTimers::kExpired);
    Set(block + 0x04, 1);
  }
  chip_.RunFor(2 * kMicrosecond);
  for (unsigned timer = 0; timer < kIspTimerCount; ++timer) {
    EXPECT_TRUE(Line(kFirstIspTimerInterrupt + timer)) << timer;
  }
}

TEST_F(IriskIspDevices, TheSmbusMastersRaiseLines0To3) {
  for (unsigned master = 0; master < kSmbMasterCount; ++master) {
    const uint64_t block = kSmbMasters + kSmbMasterStride * master;
    Set(block + 0x1C, 0x800 | 18);         // 400 kHz
    Set(block + 0x18, 0x08A2'0000);        // transfer done and the errors
    Set(block + 0x00, 0x300 | 0x50 << 1);  // an address with nobody there
  }
  chip_.RunFor(kMillisecond);
  for (unsigned master = 0; master < kSmbMasterCount; ++master) {
    EXPECT_TRUE(Line(kFirstSmbInterrupt + master)) << master;
  }
}

TEST_F(IriskIspDevices, TheCameraPowerChipsAreFittedByBoard) {
  struct Case {
    uint32_t board;
    bool two_pmus;
    std::array<bool, kSpmiBusCount> pmus;
    bool quib, power_ic, bias_dac;
  };
  const Case cases[] = {
      {172, false, {true, false, false}, true, false, false},
      {172, true, {true, true, false}, true, false, true},
      {173, true, {true, true, false}, true, false, true},
      {175, true, {true, false, false}, true, false, false},
      {94, false, {true, false, false}, false, false, true},
      {7, false, {true, false, false}, false, false, false},
      {174, false, {false, false, false}, true, false, false},
      {16, false, {false, false, false}, false, true, false},
      {6, true, {false, false, false}, false, false, false},
  };
  for (const Case& each : cases) {
    board_.FitCameraPower(each.board, each.two_pmus, HarroPmu::kA0);
    for (unsigned bus = 0; bus < kSpmiBusCount; ++bus) {
      EXPECT_EQ(board_.pmus[bus] != nullptr, each.pmus[bus]) << each.board << " bus " << bus;
    }
    EXPECT_EQ(board_.quib != nullptr, each.quib) << each.board;
    EXPECT_EQ(board_.power_ic != nullptr, each.power_ic) << each.board;
    EXPECT_EQ(board_.bias_dac != nullptr, each.bias_dac) << each.board;
  }
}

TEST_F(IriskIspDevices, Board174sQuibAnswersOnTheIspsBus3) {
  board_.FitCameraPower(174, false, HarroPmu::kA0);
  const uint64_t block = kSmbMasters + kSmbMasterStride * 3;
  Set(block + 0x1C, 0x800 | 18);  // 400 kHz
  // The pin register 0x1113 written with 1: address, register address, the byte with STOP.
  for (const uint32_t word : {0x100u | Quib::kAddress << 1, 0x11u, 0x13u, 0x201u}) {
    Set(block + 0x00, word);
  }
  chip_.RunFor(kMillisecond);
  EXPECT_TRUE(board_.quib->PinLevel());
  EXPECT_THAT(board_.power_record(), testing::ElementsAre("Quib pin on"));
}

TEST_F(IriskIspDevices, AHarroLeavesResetWithItsIspPinAndRaisesLine29WhenIdle) {
  board_.FitCameraPower(94, false, HarroPmu::kB0);  // its reset is on pin 13
  const uint64_t bus0 = kSpmiBuses;
  Set(kSpmiCsr + 0x24, 1);             // route bus 0's master 0 to the ISP
  Set(bus0 + 0x000, 1);                // select master 0
  Set(bus0 + 0x090, 1);                // the bases are set
  Set(bus0 + 0x040, 0xF0000);          // external interrupts
  Set(bus0 + 0x420 + 7 * 4, 1u << 4);  // vector 228, the idle report
  chip_.RunFor(10 * kMillisecond);
  EXPECT_FALSE(board_.pmus[0]->IsIdle()) << "held in reset";

  Set(kPinConfiguration + 4 * (13 - 4), 0x41);
  chip_.RunFor(10 * kMillisecond);
  EXPECT_TRUE(board_.pmus[0]->IsIdle());
  EXPECT_TRUE(Line(kFirstSpmiInterrupt));
  EXPECT_FALSE(Line(kFirstSpmiInterrupt + 1));

  // The revision through the bus: one extended register read long of register 0.
  Set(bus0 + 0x404, 0x38 | HarroPmu::kSlave << 8 | 1u << 15);
  chip_.RunFor(kMillisecond);
  EXPECT_EQ(board_.core.bus.Read(bus0 + 0x408, 4), 0x38u | HarroPmu::kSlave << 8);
  EXPECT_EQ(board_.core.bus.Read(bus0 + 0x408, 4), HarroPmu::kB0);

  // A rail switched on through the bus goes into the board's record after the reset pin.
  Set(bus0 + 0x404, 0x30 | HarroPmu::kSlave << 8 | 0x1201u << 16);  // one byte to 0x1201
  Set(bus0 + 0x404, 1);
  chip_.RunFor(kMillisecond);

  board_.PowerOff();
  EXPECT_FALSE(board_.pmus[0]->Answers());
  EXPECT_FALSE(Line(kFirstSpmiInterrupt));
  EXPECT_THAT(board_.power_record(), testing::ElementsAre("ISP pin 13 on", "PMU0 pin 18 on",
                                                          "ISP pin 13 off", "PMU0 pin 18 off"));
}

}  // namespace
}  // namespace sim
