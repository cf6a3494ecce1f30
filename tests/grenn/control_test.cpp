// Messages of the control ring, which every ring pass drains.

#include <gmock/gmock.h>

#include <cstring>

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
