// Messages of the control ring, which every ring pass drains.

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "grenn/abi/messages.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennControl : testing::Test {
  void Pass() {
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(1) | abi::kKickCounter(1)));
    chip.RunFor(kMillisecond);
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennControl, HistogramsAreEnabledDisabledAndZeroedByDm) {
  host.Boot();
  abi::RuntimeBlock& runtime = host.runtime();
  for (unsigned bin = 0; bin < 18; ++bin) {
    runtime.histograms[bin] = 7;
  }
  host.PostControl(abi::ControlHistogram{.type = 30, .dm = 1, .action = 3});
  host.PostControl(abi::ControlHistogram{.type = 30, .dm = 2, .action = 2});
  host.PostControl(abi::ControlHistogram{.type = 30, .dm = 9, .action = 2});  // no DM
  Pass();
  EXPECT_EQ(runtime.histogram_enable, 0b010);
  for (unsigned bin = 0; bin < 18; ++bin) {
    EXPECT_EQ(runtime.histograms[bin], bin >= 12 ? 0u : 7u) << bin;
  }
  const auto& ring =
      host.At<abi::RingControl>(GrennHost::Physical(runtime.rings[abi::kControlRing].control));
  EXPECT_EQ(ring.read, 3u);
  EXPECT_EQ(ring.cleaned, 3u);
}

TEST_F(GrennControl, InitWordsAreKeptAndTheSequenceRunsAgain) {
  host.Boot();
  Pass();
  board.gpu.Set(base::Register64{0x17168}, 0);
  abi::ControlInitWords message{.type = 20};
  for (uint8_t i = 0; i < 16; ++i) {
    message.words[i] = i + 1;
  }
  host.PostControl(message);
  Pass();
  EXPECT_EQ(host.runtime().init_words[15], 16);
  EXPECT_EQ(board.gpu.Get(base::Register64{0x17168}), 0x308030803080308u);
}

// The gating units are loaded from the firmware's copy of the configuration: what the host writes
// counts only once a copy has been asked for and a copy point has passed.
TEST_F(GrennControl, GatingTakesHostChangesOnlyAfterACopyPoint) {
  constexpr base::Register64 kUnit0{0x10198};
  constexpr base::Register64 kUnit4{0x10930};
  abi::ConfigBlock& config = host.config();
  config.gating_explicit = 1;
  config.gating_shares = 5 | 9u << 24;  // unit 0 share 5, unit 4 share 9
  config.gating_groups = 2 | 1u << 8;   // unit 0 group 2, unit 4 group 1
  config.gating_delay = 0x12;
  host.Boot();
  Pass();
  EXPECT_EQ(board.gpu.Get(kUnit0), 0x1200u | 5 << 2 | 2);
  EXPECT_EQ(board.gpu.Get(kUnit4), 0x1200u | 9 << 2 | 1);
  EXPECT_EQ(config.gating_explicit, 2u);

  const auto rerun_sequence = [&] { host.PostControl(abi::ControlInitWords{.type = 20}); };
  config.gating_shares = 33 | 40u << 24;
  config.gating_groups = 3 | 2u << 8;
  config.gating_delay = 0x34;
  rerun_sequence();
  Pass();
  EXPECT_EQ(board.gpu.Get(kUnit0), 0x1200u | 5 << 2 | 2) << "no copy was asked for";

  host.PostControl(abi::ControlWord{.type = 25});
  rerun_sequence();
  Pass();
  EXPECT_EQ(board.gpu.Get(kUnit0), 0x1200u | 5 << 2 | 2) << "asked for, but no copy point yet";

  rerun_sequence();
  Pass();
  EXPECT_EQ(board.gpu.Get(kUnit0), 0x3400u | 33 << 2 | 3);
  EXPECT_EQ(board.gpu.Get(kUnit4), 0x3400u | 40 << 2 | 2);
}

// The host's grouping request shares each group out by the units' weights on the progress ticks;
// a mode goes to the selected units once the host names it.
TEST_F(GrennControl, GatingSharesFollowTheGroupingRequestAndTheModeGoesToTheSelectedUnits) {
  constexpr base::Register64 kUnits[] = {{0x10198}, {0x101a0}, {0x101a8}, {0x10938}, {0x10930}};
  constexpr base::Register64 kModes{0x10918};
  abi::ConfigBlock& config = host.config();
  config.gating_delay = 0x12;
  host.Boot();
  Pass();
  // Without explicit values: group 3, shares 6, 17 and 5.
  EXPECT_EQ(board.gpu.Get(kUnits[4]), 0x121bu);
  EXPECT_EQ(board.gpu.Get(kUnits[3]), 0x1247u);
  EXPECT_EQ(board.gpu.Get(kUnits[0]), 0x1217u);
  const auto low_bytes = [&] {
    std::vector<uint64_t> bytes;
    for (const base::Register64 unit : kUnits) {
      bytes.push_back(board.gpu.Get(unit) & 0xff);
    }
    return bytes;
  };
  struct Case {
    uint64_t request;
    std::vector<uint64_t> low;  // group | share << 2, by unit
  };
  const Case cases[] = {
      // Units 0 and 1 in group 0 with 16 each, unit 2 in group 1 with all 32.
      {0x0000040101, {0 | 16 << 2, 0 | 16 << 2, 1 | 32 << 2, 0, 0}},
      // Unit 1 leaves; unit 4 joins group 0 and is shared out first: 12 x 32 / 20 = 19, then its
      // weight is left out and unit 0 takes 8 x 32 / 8. Group 1 is as it was.
      {0x0200040001, {0 | 32 << 2, 0, 1 | 32 << 2, 0, 0 | 19 << 2}},
      // Byte 0x40: group 3. Units 3 and 4 there: 12 x 32 / 36 = 10, then 24 x 32 / 24 = 32.
      {0x4040000000, {0, 0, 0, 3 | 32 << 2, 3 | 10 << 2}},
  };
  for (const Case& each : cases) {
    config.gating_request = each.request;
    Pass();
    EXPECT_EQ(low_bytes(), each.low) << std::hex << each.request;
    EXPECT_EQ(board.gpu.Get(kUnits[3]) >> 8, 0x12u) << "the delay stays";
  }
  // Loaded again at a new start of the sequence, the units get the request's shares back.
  host.PostControl(abi::ControlInitWords{.type = 20});
  Pass();
  EXPECT_EQ(low_bytes(), cases[2].low);

  config.gating_delay1 = 0x21;
  config.gating_delay2 = 0x43;
  config.mode_select = 0b011 | 0b010 << 4;  // modes for units 0 and 1, the first delay for unit 1
  config.gating_mode = 2;
  host.PostControl(abi::ControlWord{.type = 25});
  Pass();
  Pass();
  EXPECT_EQ((board.gpu.Get(kModes) >> 14) & 0xf, 0b1010u);
  EXPECT_EQ(board.gpu.Get(kUnits[1]) >> 8, 0x21u);
  EXPECT_EQ(board.gpu.Get(kUnits[0]) >> 8, 0x43u);
  EXPECT_EQ(board.gpu.Get(kUnits[4]) >> 8, 0x43u);
  EXPECT_EQ(low_bytes(), cases[2].low) << "the shares stay";
}

TEST_F(GrennControl, RearmingArmsTheSocHotAlarmWithTheNewOffsets) {
  host.hardware().power_enable_a = 1;
  host.hardware().power_enable_b = 1;
  host.power().soc_hot_sensors = 0b100;
  host.power().soc_hot_alarm = 1;
  host.power().soc_hot_threshold = 100;
  host.Boot();
  Pass();
  host.power().soc_hot_offsets[2] = 2.5f;
  host.PostControl(abi::ControlWord{.type = 16});
  Pass();
  EXPECT_EQ(host.power().armed_alarms[2], 0b10u);
  // 100 degrees less the offset rounded up.
  EXPECT_EQ(board.sensors.Get(grenn::sensors::kThreshold.At(2, 0x200).At(1, 4)), 97u);
}

TEST_F(GrennControl, CaptureArmsTheCpmsUnitAndItsStopDrainsIt) {
  host.Boot();
  const uint64_t buffer = host.AllocatePages(0x4000);
  const uint64_t entries = host.AllocatePages(64 * 18);
  host.At<abi::CpmsHostEntry>(entries) = {.buffer = GrennHost::Virtual(buffer),
                                          .buffer_size = 0x4000};
  host.PostControl(
      (abi::ControlSampleRing{.type = 4, .ring = GrennHost::Virtual(buffer), .size = 0x4000}));
  host.PostControl(abi::ControlCaptureMode{.type = 5, .period = 240, .options = 1});
  host.PostControl(abi::ControlCpmsSetup{.type = 9,
                                         .controls = GrennHost::Virtual(entries),
                                         .entries = GrennHost::Virtual(entries),
                                         .count = 1,
                                         .kind = 2,
                                         .id = 0x34});
  host.PostControl(abi::ControlWord{.type = 6});
  Pass();
  abi::RuntimeBlock& runtime = host.runtime();
  EXPECT_EQ(runtime.capture_active, 1);
  EXPECT_EQ(runtime.cpms[0].drain_pending, 1);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kCpmsId), 0x3402u);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kCpmsBuffer[1]),
            (GrennHost::Virtual(buffer) + 0x4000 - 16) & 0xfffffffff0);

  board.gpu.Set(grenn::gpu::kCpmsResultB[1], 0x1234);
  host.PostControl(abi::ControlWord{.type = 7});
  Pass();
  EXPECT_EQ(runtime.capture_active, 0);
  EXPECT_EQ(runtime.cpms[0].drain_pending, 0);
  EXPECT_EQ(runtime.cpms[0].results[1], 0x1234u);
}

TEST(GrennRegisterList, EntriesAreSkippedCountedOrWrittenWithTheirCompanionsAndTrigger) {
  // Plain registers of the GPU model, which read back what was written.
  constexpr uint32_t kTarget = 0x1f208;
  constexpr uint32_t kCompanion = 0x1f300;
  constexpr uint32_t kTrigger = 0x1f400;
  const auto reg = [](uint32_t offset) { return base::Register32{offset}; };
  for (const bool host_list : {false, true}) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.Boot();
    board.gpu.Set(reg(kTarget), 0xff00ff00);
    abi::RuntimeBlock& runtime = host.runtime();
    runtime.sample_ring = GrennHost::Virtual(host.AllocatePages(0x1000));
    runtime.sample_ring_size = 0x1000;
    runtime.cpms[0].buffer = GrennHost::Virtual(host.AllocatePages(0x1000));
    runtime.cpms[0].buffer_size = 0x1000;
    runtime.capture_options2 = host_list ? 2 : 0;
    const auto control = [](uint64_t kind, uint32_t target) {
      return kind | uint64_t{target / 4} << 6 | uint64_t{kCompanion} << 24;
    };
    runtime.register_list[0] = {.control = control(0, 0x1f200), .value = 0x11};
    runtime.register_list[1] = {.control = control(1, 0x1f204), .value = 0x22};
    runtime.register_list[2] = {.control = control(2, kTarget),
                                .value = 0x1200,
                                .mask = 0xff00,
                                .companion_value = 0x77,
                                .trigger = kTrigger,
                                .companions = 3};
    runtime.register_list_count = 3;
    host.PostControl(abi::ControlWord{.type = 6});
    host.Command(abi::MakeCommand(abi::Command::kKick, abi::kKickEvent(1) | abi::kKickCounter(1)));
    chip.RunFor(kMillisecond);
    ASSERT_FALSE(host.HasCrashed());
    EXPECT_EQ(board.gpu.Get(reg(0x1f200)), 0u);
    EXPECT_EQ(board.gpu.Get(reg(0x1f204)), 0u);
    EXPECT_EQ(board.gpu.Get(reg(kTarget)), 0xff001200u);
    // Three companion writes: 4 at +16 and +8, the entry's value at +0, none at +24.
    EXPECT_EQ(board.gpu.Get(reg(kCompanion)), 0x77u);
    EXPECT_EQ(board.gpu.Get(reg(kCompanion + 8)), 4u);
    EXPECT_EQ(board.gpu.Get(reg(kCompanion + 16)), 4u);
    EXPECT_EQ(board.gpu.Get(reg(kCompanion + 24)), 0u);
    EXPECT_EQ(board.gpu.Get(reg(kTrigger)), 256u);
    // The host's own list counts every entry; otherwise the counted ones are taken off.
    EXPECT_EQ(runtime.register_list_applied, host_list ? 3u : 1u) << host_list;
  }
}

TEST_F(GrennControl, CopiesNoMoreEntriesThanTheRuntimeBlockHolds) {
  host.config().entry_count = 512;
  host.config().cpms[0].count = 300;
  host.Boot();
  host.PostControl(abi::ControlWord{.type = 8});
  host.PostControl(abi::ControlWord{.type = 10});
  Pass();
  EXPECT_EQ(host.runtime().register_list_count, 224u);
  EXPECT_EQ(host.runtime().cpms[0].parameter_count, 256u);
  EXPECT_EQ(host.runtime().cpms[1].parameter_count, 0u);
}

}  // namespace
}  // namespace sim
