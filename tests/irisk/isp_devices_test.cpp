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

}  // namespace
}  // namespace sim
