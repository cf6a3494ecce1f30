// The image's DRAM segment, as the processor's translation tables show it: mapped while anybody
// needs DRAM, and not while nobody does.

#include <fmt/format.h>

#include <span>
#include <vector>

#include "lumo/abi/loader_tags.h"
#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr uint16_t kHoldDram = 34;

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
    return Translate(first) == physical && Translate(last) == physical + boot->size - 1;
  };
  const auto unmapped = [&] { return !Translate(first) && !Translate(last); };
  EXPECT_TRUE(mapped());

  // The host's sleep lets the boot's own hold go, and with it the segment; other code stays.
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  EXPECT_TRUE(unmapped());
  EXPECT_TRUE(Translate(text).has_value());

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

// Where a loader that copied the boot code to DRAM says it lies; a page of RAM that the image
// does not use.
constexpr uint64_t kBootCodeElsewhere = 0x1180'0000;

TEST_F(Lumo, BootCodeThatTheLoaderPutElsewhereIsMappedFromThere) {
  const Firmware::Section& boot = *board.core.firmware().FindSection("__ETEXT");
  const std::span<const uint8_t> bytes =
      board.ram.Bytes(host.loader.PhysicalAddress(boot.address), boot.size);
  board.ram.CopyIn(kBootCodeElsewhere, std::vector(bytes.begin(), bytes.end()));
  host.loader.SetParameter(lumo::tag::kBootSegment, kBootCodeElsewhere);
  host.Boot();

  // Once the host's sleep has unmapped it, a DRAM hold maps it again from the loader's place,
  // every page of it.
  host.management.SetApPower(ULX_POWER_SUSPEND);
  chip.RunFor(10 * kMillisecond);
  ASSERT_FALSE(Translate(boot.address).has_value());
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  chip.RunFor(5 * kMillisecond);
  for (const uint64_t offset : {uint64_t{0}, uint64_t{0x1000} + 0x24, boot.size - 1}) {
    EXPECT_EQ(Translate(boot.address + offset), kBootCodeElsewhere + offset) << offset;
  }
  // The code after it is the image's own, and stays where the loader left the image.
  EXPECT_EQ(Translate(boot.address + boot.size),
            host.loader.PhysicalAddress(boot.address + boot.size));
}

// A page maps a byte only to the same offset within its page, and the boot code starts a page. A
// place inside a page cannot be mapped right, so the image stops instead of running wrong code.
TEST_F(Lumo, BootCodeThatTheLoaderPutInsideAPageStopsTheImage) {
  constexpr uint64_t kInsideAPage = kBootCodeElsewhere + 0x40;
  host.loader.SetParameter(lumo::tag::kBootSegment, kInsideAPage);
  host.ExpectCrash();
  host.Start();
  const CrashLog& log = host.WaitForCrash();
  EXPECT_TRUE(log.Says(fmt::format("DRAM segment at {:#x} is not page-aligned", kInsideAPage)))
      << log.Describe();
}

}  // namespace
}  // namespace sim
