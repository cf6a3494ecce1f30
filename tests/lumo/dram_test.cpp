// The image's DRAM segment, as the processor's translation tables show it: mapped while anybody
// needs DRAM, and not while nobody does.

#include <optional>

#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr uint16_t kHoldDram = 34;
constexpr uint64_t kOutputAddress = 0x0000'ffff'ffff'f000;

/// Reads the tables from TTBR0 as the MMU does, with 4 KB pages: the physical address that a valid
/// page or block gives the address, if any.
std::optional<uint64_t> Translate(LumoBoard& board, uint64_t address) {
  const Cpu& cpu = board.core.cpu();
  const unsigned bits = 64 - (cpu.Read(system_register::kTcr) & 0x3f);
  unsigned shift = 12 + 9 * ((bits - 12 - 1) / 9);  // of the first level's index
  uint64_t table = cpu.Read(system_register::kTtbr0) & kOutputAddress;
  for (;; shift -= 9) {
    const uint64_t index = (address >> shift) & ((uint64_t{1} << std::min(9u, bits - shift)) - 1);
    const uint64_t entry = board.ram.Load<uint64_t>(table + index * 8);
    const uint64_t offset = address & ((uint64_t{1} << shift) - 1);
    if ((entry & 1) == 0 || (shift == 12 && (entry & 2) == 0)) {
      return std::nullopt;
    }
    if (shift == 12 || (entry & 2) == 0) {
      return (entry & kOutputAddress & ~((uint64_t{1} << shift) - 1)) | offset;
    }
    table = entry & kOutputAddress;
  }
}

TEST_F(Lumo, TheBootCodeIsMappedOnlyWhileDramIsNeeded) {
  host.Boot();
  const Firmware::Section* boot = board.core.firmware().FindSection("__ETEXT");
  ASSERT_NE(boot, nullptr);
  ASSERT_GT(boot->size, 0u);
  const uint64_t first = boot->address;
  const uint64_t last = boot->address + boot->size - 1;
  const uint64_t text = board.core.firmware().FindSection(".text")->address;
  // The loader leaves the image where it put it, at its link address's distance from the RAM's
  // start, and every mapping of the segment must take it there again.
  const uint64_t physical = board.ram.base() + first - board.core.firmware().link_base();
  const auto mapped = [&] {
    return Translate(board, first) == physical &&
           Translate(board, last) == physical + boot->size - 1;
  };
  const auto unmapped = [&] { return !Translate(board, first) && !Translate(board, last); };
  EXPECT_TRUE(mapped());

  // The host's sleep lets the boot's own hold go, and with it the segment; other code stays.
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  EXPECT_TRUE(unmapped());
  EXPECT_TRUE(Translate(board, text).has_value());

  // A DRAM hold maps it for its time.
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  chip.RunFor(5 * kMillisecond);  // DRAM takes a while to wake
  EXPECT_TRUE(mapped());
  chip.RunFor(1100 * kMillisecond);
  EXPECT_TRUE(unmapped());

  // The host's waking maps it again, and the hub goes on answering.
  host.management.SetApPower(ULX_POWER_ON);
  chip.RunFor(10 * kMillisecond);
  EXPECT_TRUE(mapped());
  EXPECT_EQ(AskApp(0, Pack(7u)).data, Pack(7u));
}

}  // namespace
}  // namespace sim
