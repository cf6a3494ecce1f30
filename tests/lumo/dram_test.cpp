// The image's DRAM segment, as the processor's translation tables show it: mapped while anybody
// needs DRAM, and not while nobody does.

#include <fmt/format.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "lumo/abi/loader_tags.h"
#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr uint16_t kHoldDram = 34;
constexpr uint16_t kTestFlags = 38;
constexpr uint32_t kKeepDramPowered = 1u << 1;  // a test flag

// The DRAM wake device's operations.
constexpr uint32_t kAssert = 20;
constexpr uint32_t kAssertNotify = 25;
constexpr uint32_t kDeassert = 21;
constexpr uint32_t kSetWatchdog = 22;

/// Sees every operation that the image asks of the DRAM wake device, through the control slot of
/// the forced-wake method table, as a debugger would.
struct LumoDram : Lumo {
  LumoDram() {
    const Firmware& firmware = board.core.firmware();
    const uint64_t table = firmware.AddressOf("ULX_dev_force_wake_dispatch");
    const uint64_t device = firmware.AddressOf("lumo::devices::wake_dram");
    uint64_t control = 0;
    for (const Firmware::Section& section : firmware.sections()) {
      if (section.is_loaded && table >= section.address &&
          table + sizeof control <= section.address + section.size) {
        memcpy(&control, section.bytes.data() + (table - section.address), sizeof control);
      }
    }
    board.core.Watch(control, [this, device] {
      const Cpu& cpu = board.core.cpu();
      if (cpu.X(0) == device) {
        operations.emplace_back(static_cast<uint32_t>(cpu.X(1)), cpu.X(2));
      }
    });
  }

  /// The arguments of the watchdog switches so far; the device starts with its watchdog on.
  std::vector<uint64_t> WatchdogSwitches() const {
    std::vector<uint64_t> switches;
    for (const auto& [operation, argument] : operations) {
      if (operation == kSetWatchdog) {
        switches.push_back(argument);
      }
    }
    return switches;
  }
  long Count(uint32_t operation) const {
    return std::ranges::count(operations, operation, &std::pair<uint32_t, uint64_t>::first);
  }
  bool WatchdogOn() const {
    const std::vector<uint64_t> switches = WatchdogSwitches();
    return switches.empty() || switches.back() != 0;
  }
  bool BootCodeMapped() {
    const Firmware::Section* boot = board.core.firmware().FindSection("__ETEXT");
    return Translate(boot->address).has_value();
  }
  void HostState(uint32_t state) {
    host.management.SetApPower(state);
    chip.RunFor(10 * kMillisecond);
  }

  Signal& request = board.peripherals.force_wake.request(lumo::board::kWakeDram);
  std::vector<std::pair<uint32_t, uint64_t>> operations;
};

// The awake host keeps DRAM powered, so a request may last: the device's 10 s watchdog is off then
// and on again once the host sleeps. No request of the host's own reaches the request line.
TEST_F(LumoDram, TheHostsStateSwitchesTheWatchdogAndLeavesTheRequestLineAlone) {
  host.Boot();
  EXPECT_TRUE(WatchdogOn());
  HostState(ULX_POWER_SUSPEND);  // gives the boot's hold back; DRAM was never asked for
  EXPECT_TRUE(WatchdogSwitches().empty());
  HostState(ULX_POWER_ON);
  EXPECT_FALSE(WatchdogOn());
  EXPECT_FALSE(request.IsRaised());
  HostState(ULX_POWER_SUSPEND);
  EXPECT_TRUE(WatchdogOn());
  EXPECT_THAT(WatchdogSwitches(), testing::ElementsAre(0u, 1u));
  EXPECT_FALSE(request.IsRaised());
  EXPECT_EQ(Count(kAssert), 0);
}

// The device's duty-cycle limit of 50 % counts only DRAM requests, which an awake host makes none
// of: a host that stays up for long and then sleeps leaves the image running.
TEST_F(LumoDram, ALongAwakeHostThatSleepsIsNoRequestHeldTooLong) {
  host.Boot();
  HostState(ULX_POWER_SUSPEND);
  HostState(ULX_POWER_ON);
  chip.RunFor(3 * kSecond);
  HostState(ULX_POWER_SUSPEND);
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 0u)).status, lumo::KALP_ST_OK);
  chip.RunFor(10 * kMillisecond);
  EXPECT_FALSE(host.HasCrashed());
  EXPECT_EQ(Count(kDeassert), 1);
}

TEST_F(LumoDram, AHostSleepDuringAHoldKeepsTheSegmentButDropsTheHostsRequest) {
  host.Boot();
  HostState(ULX_POWER_SUSPEND);
  HostState(ULX_POWER_ON);
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  chip.RunFor(5 * kMillisecond);
  ASSERT_TRUE(request.IsRaised());
  HostState(ULX_POWER_SUSPEND);
  EXPECT_TRUE(BootCodeMapped());  // the hold's
  EXPECT_TRUE(WatchdogOn());
  EXPECT_TRUE(request.IsRaised());
  chip.RunFor(1100 * kMillisecond);
  EXPECT_FALSE(BootCodeMapped());
  EXPECT_FALSE(request.IsRaised());
  EXPECT_EQ(Count(kDeassert), 1);
}

// The hold through the DRAM event source and the test flag's: the segment stays while either holds.
TEST_F(LumoDram, TwoHoldsKeepTheSegmentMappedUntilBothEnd) {
  host.Boot();
  HostState(ULX_POWER_SUSPEND);
  ASSERT_FALSE(BootCodeMapped());
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  ASSERT_EQ(AskApp(kTestFlags, Pack(kKeepDramPowered)).status, lumo::KALP_ST_OK);
  EXPECT_FALSE(WatchdogOn());  // the flag keeps DRAM powered
  chip.RunFor(1100 * kMillisecond);
  EXPECT_FALSE(request.IsRaised());
  EXPECT_TRUE(BootCodeMapped());
  ASSERT_EQ(AskApp(kTestFlags, Pack(0u)).status, lumo::KALP_ST_OK);
  EXPECT_FALSE(BootCodeMapped());
  EXPECT_TRUE(WatchdogOn());
}

// The second hold comes while the source that runs the first is not idle.
TEST_F(LumoDram, ASecondSignalBeforeTheSourceIsIdleAsksTheDeviceNoMore) {
  host.Boot();
  HostState(ULX_POWER_SUSPEND);
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  ASSERT_EQ(AskApp(kHoldDram, Pack(0u, 1u)).status, lumo::KALP_ST_OK);
  chip.RunFor(1100 * kMillisecond);
  EXPECT_EQ(Count(kAssertNotify), 1);
  EXPECT_EQ(Count(kDeassert), 1);
  EXPECT_FALSE(request.IsRaised());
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
