// The depth engine where the board puts it: its windows on the core's bus, its DMA on the host's
// memory and never the core's own, its two lines at the interrupt controller, and its power
// domain at the ISP's power manager.

#include <gmock/gmock.h>

#include "irisk/board.h"
#include "sim/boards/irisk/irisk_board.h"
#include "sim/core/chip.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

namespace board = irisk::board;

constexpr uint64_t kOutput = Chip::kHostMemoryBase + 0x10000;

class DepthEngineRoute : public testing::Test {
 protected:
  void Set(uint32_t offset, uint32_t value) {
    board_.core.bus.Write(board::kDepthEngine + offset, 4, value);
  }
  uint32_t Get(uint32_t offset) {
    return static_cast<uint32_t>(board_.core.bus.Read(board::kDepthEngine + offset, 4));
  }
  /// Read channel 1 alone, from `input`, and write channel 8 into host memory.
  void Program(uint64_t input) {
    Set(0x1E040, 0);
    Set(0x1E068, 1);
    Set(0x1E068 + 0x10, static_cast<uint32_t>(input));
    Set(0x1E068 + 0x14, 64);
    Set(0x1E068 + 0x1C, 4 << 16 | 32);
    Set(0x1F1D0, 1);
    Set(0x1F1D0 + 0x14, static_cast<uint32_t>(kOutput));
    Set(0x1F1D0 + 0x18, 64);
    Set(0x1F1D0 + 0x20, 2 << 16 | 32);
    Set(0x1A000, 1u << 8);
  }
  void Settle() { chip_.clock().AdvanceTo(chip_.Now() + 50 * kMillisecond); }

  Chip chip_;
  IriskBoard board_{chip_};
};

TEST_F(DepthEngineRoute, APassOnHostMemoryRaisesLineSixteenAndTheGdrsLineEighteen) {
  Program(Chip::kHostMemoryBase);
  Set(0x40, 1);
  Settle();
  EXPECT_TRUE(board_.interrupts.lines[board::kDepthEngineInterrupt].IsRaised());
  EXPECT_EQ(chip_.host_memory().Load<uint32_t>(kOutput), kDepthStampTag);
  EXPECT_EQ(Get(0x1A0D4 + 8 * 8), 16u);
  Set(0x2C, ~0u);
  Set(0x1A0AC, ~0u);
  EXPECT_FALSE(board_.interrupts.lines[board::kDepthEngineInterrupt].IsRaised());

  Set(0x22CA8, 1);  // no GDR channel enabled: the pass only ends
  Settle();
  EXPECT_TRUE(board_.interrupts.lines[board::kDepthGdrInterrupt].IsRaised());
  EXPECT_FALSE(board_.interrupts.lines[board::kDepthEngineInterrupt].IsRaised());
}

TEST_F(DepthEngineRoute, TheCoresOwnMemoryIsNoHostMemory) {
  Program(0xA00000);
  EXPECT_THAT([&] { Set(0x40, 1); },
              ThrowsMessage<Error>(HasSubstr("read channel 1 (descriptor 0x1e068)")));
}

TEST_F(DepthEngineRoute, DomainSixOfThePowerManagerTakesItsRegisters) {
  Set(0x90B8, 0x00100010);
  board_.core.bus.Write(board::kIspPowerManager + 8 * board::kDepthPowerDomain, 4,
                        PowerDomains::kRequestOff);
  Settle();
  EXPECT_EQ(Get(0x90B8), 0u);
  board_.core.bus.Write(board::kIspPowerManager + 8 * board::kDepthPowerDomain, 4,
                        PowerDomains::kRequestOn);
  Settle();
  EXPECT_EQ(Get(0x90B8), 0x02CF037Fu);
  board_.core.bus.Write(board::kDepthTunables + 0x10, 4, 5);
  EXPECT_EQ(board_.core.bus.Read(board::kDepthTunables + 0x10, 4), 5u);
}

}  // namespace
}  // namespace sim
