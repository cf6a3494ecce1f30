// The rig under the fuzz scenarios, on dravo: a stop that the host's words may lead to boots the
// image again and gives its host memory back; any other stop fails the run.

#include "sim/cli/ulmex/fuzz_rig.h"

#include <gmock/gmock.h>

#include <bit>

#include "sim/host/dravo/dravo_host.h"

namespace sim {
namespace {

using dravo::Type;
using dravo::Word;

constexpr std::string_view kStops[] = {
    "abort: Attempt to retrieve DMA buffer outside of segment list."};

struct DravoFuzzRig : testing::Test {
  Chip chip;
  size_t blocks_before = chip.host_allocator().blocks_in_use();
  cli::UlmexFuzzRig<DravoBoard, DravoHost> rig{
      chip, [](DravoBoard&, DravoHost& host) { host.Boot(); }, kStops};

  void StopOn(Word word) {
    rig.host().Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(word));
    rig.host().RunUntil("a stop", [&] { return rig.host().HasCrashed(); });
  }
};

TEST_F(DravoFuzzRig, ANamedStopBootsTheImageAgainWithTheHostMemoryItHad) {
  EXPECT_FALSE(rig.Stopped());
  const size_t blocks_booted = chip.host_allocator().blocks_in_use();
  // A configuration one unit past the descriptor area.
  StopOn({40, 0, Type::kConfigure, 0, DravoHost::kAreaUnits});
  EXPECT_TRUE(rig.Stopped());
  EXPECT_EQ(rig.restarts(), 1u);
  EXPECT_EQ(chip.host_allocator().blocks_in_use(), blocks_booted);
  EXPECT_GT(blocks_booted, blocks_before);
  EXPECT_EQ(rig.host().Command({dravo::kControlEndpoint, 0, Type::kGetVersion}).value,
            dravo::kProtocolVersion);
}

TEST_F(DravoFuzzRig, AnyOtherStopFailsTheRun) {
  rig.host().CrashByMessage();
  EXPECT_THROW(rig.Stopped(), Error);
}

}  // namespace
}  // namespace sim
