// Work on the kick slots: control streams run, their kicks run on the GPU model, and they complete
// with their stamps, their notices and the slots free again.

#include <gmock/gmock.h>

#include <memory>
#include <set>
#include <vector>

#include "grenn/abi/rings.h"
#include "grenn/abi/sku.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

struct GrennKicks : testing::Test {
  void SetUp() override { host.Boot(); }
  void Settle() { chip.RunFor(2 * kMillisecond); }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennKicks, WorkOfEachDmRunsOnItsSlotAndCompletes) {
  GrennChannel compute(host, {.number = 1, .dm = 2, .priority = 1});
  GrennChannel pixel(host, {.number = 2, .dm = 1, .priority = 2, .context = 1});
  GrennChannel geometry(host, {.number = 3, .dm = 0, .context = 2});
  for (int i = 0; i < 3; ++i) {
    compute.Push(compute.Compute());
    pixel.Push(pixel.Pixel());
    geometry.Push(geometry.Vertex(3));
  }
  compute.Submit(1);
  pixel.Submit(2);
  geometry.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  for (const GrennChannel* channel : {&compute, &pixel, &geometry}) {
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(channel->Stamp(i), GrennChannel::StampValue(i)) << int{channel->number()} << i;
    }
    EXPECT_EQ(channel->ring_control().read, 3u);
  }
  ASSERT_EQ(board.gpu.kicks().size(), 9u);
  unsigned per_dm[3] = {};
  for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
    EXPECT_EQ(kick.outcome, GrennGpu::Outcome::kDone);
    EXPECT_NE(kick.end, kNever);
    ++per_dm[kick.dm];
  }
  EXPECT_THAT(per_dm, testing::ElementsAre(3, 3, 3));
  EXPECT_EQ(host.runtime().in_flight[0] + host.runtime().in_flight[1] + host.runtime().in_flight[2],
            0u);
  // Every slot record is clear again, and the notices reached the host as completion events.
  EXPECT_EQ(host.compute().slots[0].run_state, 0u);
  EXPECT_EQ(host.vertex().slots[0].run_state, 0u);
  unsigned completions = 0;
  for (const abi::EventRecord& event : host.TakeEvents()) {
    completions += event.type == static_cast<uint32_t>(abi::Event::kCompletions) ? 1 : 0;
  }
  EXPECT_GE(completions, 3u);
}

TEST_F(GrennKicks, KicksOfOneDmShareItsSlotsAndEachWaitsForItsOwnEvent) {
  // Three compute channels at once, whose priorities 0, 1 and 3 give them sub-queues 0, 1 and 2:
  // each kick takes its own slot, and they end in the reverse order of their start.
  std::vector<std::unique_ptr<GrennChannel>> channels;
  Time duration = 90 * kMicrosecond;
  board.gpu.script = [&](const GrennGpu::Kick&) {
    duration -= 30 * kMicrosecond;
    return GrennGpu::Script{.duration = duration};
  };
  for (uint8_t n = 0; n < 3; ++n) {
    channels.push_back(std::make_unique<GrennChannel>(
        host, GrennChannel::Options{
                  .number = static_cast<uint8_t>(10 + n), .dm = 2, .priority = n == 2 ? 3u : n}));
    channels.back()->Push(channels.back()->Compute());
    channels.back()->Submit();
  }
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  std::set<unsigned> slots;
  for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
    slots.insert(kick.slot);
  }
  EXPECT_EQ(slots.size(), 3u);
  ASSERT_EQ(board.gpu.kicks().size(), 3u);
  EXPECT_LT(board.gpu.kicks()[2].end, board.gpu.kicks()[0].end);
  for (const auto& channel : channels) {
    EXPECT_EQ(channel->Stamp(0), 0u);
  }
}

}  // namespace
}  // namespace sim
