// What tensa's start-up and its waits do to the core and its neighbours.

#include <gtest/gtest.h>

#include "tensa/abi/commands.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

constexpr uint64_t kClearCacheErrors = 0x10001bfc00000000;
constexpr SystemRegister kPrefetchSettings{3, 0, 15, 10, 0};
constexpr uint64_t kPrefetchStop = uint64_t{1} << 37;
/// A core whose own revision needs no prefetcher pulse, so that only the image's choice makes one.
constexpr uint64_t kCoreWithoutErratum = 0x000f'00d0;

TEST(TensaCore, EveryStartClearsTheCacheErrorsAndEveryWaitPulsesThePrefetcher) {
  Chip chip;
  TensaBoard board{chip};
  TensaHost host{board};
  board.core.midr = kCoreWithoutErratum;
  std::vector<uint64_t> cleared;
  board.cache_errors.AfterWrite(base::Register64{0},
                                [&](uint64_t value) { cleared.push_back(value); });
  std::vector<uint64_t> prefetch_settings;
  board.core.on_register_write[kPrefetchSettings] = [&](uint64_t value) {
    prefetch_settings.push_back(value);
  };
  size_t waits = 0;
  board.core.Watch(board.core.firmware().AddressOf("_ulx_arch_wait_for_interrupt_hwp_workaround"),
                   [&] { ++waits; });

  host.Boot();
  EXPECT_EQ(cleared, std::vector<uint64_t>{kClearCacheErrors});
  EXPECT_GT(waits, 0u);
  // A stop, then the settings as they were, around each wait.
  ASSERT_EQ(prefetch_settings.size(), 2 * waits);
  for (size_t i = 0; i < prefetch_settings.size(); i += 2) {
    EXPECT_EQ(prefetch_settings[i], kPrefetchStop) << i;
    EXPECT_EQ(prefetch_settings[i + 1], 0u) << i;
  }

  const Slot suspend = host.Place(tensa::SUSPEND, tensa::sCPemvoCmdReset{});
  host.channels.Post("IO", suspend);
  host.PowerDown();
  host.Resume();
  host.channels.Await("IO", suspend.address);
  EXPECT_EQ(cleared, (std::vector<uint64_t>{kClearCacheErrors, kClearCacheErrors}));
}

// Nothing in tensa greets the host: it has no power thread to carry the greeting. The host starts
// the kernel's endpoints itself, and then management answers as in any image.
TEST(TensaCore, TheManagementEndpointAnswersAHostThatStartedItUngreeted) {
  TensaRig rig;
  EXPECT_EQ(rig.host.management.greetings(), 0u);
  EXPECT_EQ(rig.host.management.Echo(0x5A5A), 0x5A5Au);
  EXPECT_EQ(rig.host.management.Echo(0xC0FFEE, uint64_t{0xABC} << 32), 0xC0FFEEu);
}

}  // namespace
}  // namespace sim
