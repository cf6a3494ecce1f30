// The host's counter sources: the firmware's own sampler writes what the GPU model's counters
// counted around a kick, and the model's sampler engine is programmed, tagged with each kick and
// stopped with its ring pointer kept for the host.

#include <gmock/gmock.h>

#include "grenn/abi/config.h"
#include "grenn/abi/perf.h"
#include "grenn/abi/sku.h"
#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;
namespace gpu = grenn::gpu;
namespace engine = grenn::gpu::engine;

struct GrennCounters : testing::Test {
  static constexpr uint32_t kRingWords = 64;
  static constexpr uint64_t kEngineRing = 0x100000;  // in the GPU's space, as the engine sees it
  static constexpr uint32_t kEngineRingBytes = 0x100;

  void SetUp() override {
    host.Boot();
    abi::ConfigBlock& config = host.config();
    sources = host.AllocatePages(3 * sizeof(abi::SourceDescriptor));
    records = host.AllocatePages(4 * sizeof(abi::SampleRingRecord));
    ring = host.AllocatePages(8 * kRingWords);
    config.sources = GrennHost::Virtual(sources);
    config.source_count = 3;
    config.ring_records = GrennHost::Virtual(records);
    config.staging = GrennHost::Virtual(host.AllocatePages(0x1000));
    config.previous_values = GrennHost::Virtual(host.AllocatePages(256));
    config.previous_size = 256;
    // Source 0 samples four counters at kick boundaries: the compute slots' work, all work, the
    // vertex DM's work and the compute sub-queues' usage as the share arbitration counts it.
    constexpr uint32_t kTypes[4] = {8, 5, 7, 4};
    for (uint8_t i = 0; i < 4; ++i) {
      config.entries[i] = {.control = 0, .counter_type = kTypes[i], .position = i};
    }
    config.entry_count = 4;
    abi::SourceDescriptor& firmware = Source(0);
    firmware.options = abi::kSampleAtKicks;
    firmware.ring_count = 1;
    firmware.first_ring = 0;
    firmware.select_count = 4;
    Record(0) = {.size = 8 * kRingWords, .base = GrennHost::Virtual(ring)};
    Record(0).write_pointer = Record(0).base;
    // Source 1 is the sampler engine, tagging kicks and sampling every 240 microseconds.
    abi::SourceDescriptor& hardware = Source(1);
    hardware = EngineDescriptor();
    hardware.options = abi::kTagKicks | abi::kPeriodMicroseconds;
    hardware.period = 240;
    hardware.first_ring = 1;
    hardware.select_count = 1;
    hardware.selects[0] = 0x55;
    Record(1) = {.size = kEngineRingBytes, .base = kEngineRing};
    Record(1).write_pointer = Record(1).read_pointer = kEngineRing;
    // Source 2's second ring has no size, so the source stays inactive.
    abi::SourceDescriptor& broken = Source(2);
    broken = EngineDescriptor();
    broken.options = abi::kTagKicks;
    broken.ring_count = 2;
    broken.first_ring = 2;
    Record(2) = {.size = kEngineRingBytes, .base = kEngineRing};
    Record(3) = {.size = 0, .base = kEngineRing};
  }

  static abi::SourceDescriptor EngineDescriptor() {
    abi::SourceDescriptor d{};
    d.ring_count = 1;
    d.stop_register = engine::kStop;
    d.ring_select = engine::kRingSelect;
    d.running = engine::kRunning;
    d.status = engine::kStatus;
    d.first_select = engine::kSelects;
    d.format = engine::kFormat;
    d.base = engine::kBase;
    d.end = engine::kEnd;
    d.read_pointers[0] = engine::kReadPointers[0];
    d.read_pointers[1] = engine::kReadPointers[1];
    d.write_pointer = engine::kWritePointer;
    d.limit_b = engine::kLimitB;
    d.limit_a = engine::kLimitA;
    d.trigger_block = engine::kTriggers;
    d.trigger_status = engine::kTriggerStatus;
    d.enable_register = engine::kEnable;
    d.enable_bit = 3;
    for (uint32_t kind = 0; kind < 3; ++kind) {
      d.tag_registers[kind] = engine::kTags + 24 * kind;
    }
    d.address_mask = ~uint64_t{0};
    d.trigger_enable = 0x10;
    return d;
  }

  abi::SourceDescriptor& Source(unsigned s) {
    return host.At<abi::SourceDescriptor>(sources + s * sizeof(abi::SourceDescriptor));
  }
  abi::SampleRingRecord& Record(unsigned r) {
    return host.At<abi::SampleRingRecord>(records + r * sizeof(abi::SampleRingRecord));
  }
  void Control(abi::Control type) {
    host.PostControl(abi::ControlRecord{.type = static_cast<uint32_t>(type), .body = {}});
    host.Kick(0);
    chip.RunFor(kMillisecond);
  }
  /// A compute job with sample points around its kick, whose kick record asks for filter values.
  void RunSampledJob() {
    const uint64_t kick = host.AllocatePages(0x1000);
    host.At<uint32_t>(kick) = 2;  // a compute command
    host.At<uint32_t>(kick + 1536) = 100;
    host.At<uint32_t>(kick + 1540) = 20000;
    GrennStream before;
    GrennStream after;
    for (auto [stream, start] : {std::pair{&before, true}, {&after, false}}) {
      stream->Record(abi::SkuSample{.word = 31u | 2u << 27 | (start ? 1u << 31 : 0),
                                    .first = 0xa1,
                                    .second = 0xb2,
                                    .kick = GrennHost::Virtual(kick)});
    }
    GrennChannel channel(host, {.number = 4, .dm = 2});
    channel.Push(channel.Compute({.before = before, .after = after}));
    channel.Submit();
    chip.RunFor(2 * kMillisecond);
    ASSERT_EQ(channel.Stamp(0), 0u);
  }
  uint64_t Engine64(uint32_t offset) { return board.gpu.Get(base::Register64{offset}); }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
  uint64_t sources = 0;
  uint64_t records = 0;
  uint64_t ring = 0;
};

TEST_F(GrennCounters, BringUpProgramsTheSourcesWhoseRingsAreComplete) {
  Control(abi::Control::kSamplerBringUp);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(host.config().source_sampling, 1u);
  EXPECT_EQ(Source(0).valid, 1u);
  EXPECT_EQ(Source(1).valid, 1u);
  EXPECT_EQ(Source(2).valid, 0u) << "its second ring has no size";
  EXPECT_EQ(Engine64(engine::kBase), kEngineRing);
  EXPECT_EQ(Engine64(engine::kEnd), kEngineRing + kEngineRingBytes - 16);
  EXPECT_EQ(board.gpu.Get(base::Register32{engine::kEnable}), 1u << 3);
  EXPECT_EQ(board.gpu.Get(base::Register32{engine::kSelects}), 0x55u);
  // 240 microseconds are 10000 of the sampler's units, with the period's enable bit.
  EXPECT_EQ(board.gpu.Get(gpu::kSamplingPeriod), uint64_t{1} << 32 | 10000);
  EXPECT_EQ(board.gpu.Get(gpu::kSamplerMarkerRegister), abi::kSamplerMarker);
}

TEST_F(GrennCounters, KickSamplesCarryTheWorkThatTheGpuDidAndTheEngineIsTaggedAndStopped) {
  Control(abi::Control::kSamplerBringUp);
  RunSampledJob();
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  const GrennGpu::Kick& kick = board.gpu.kicks()[0];
  const uint64_t worked = (kick.end - kick.start) / kTick;
  ASSERT_GT(worked, 0u);
  ASSERT_EQ(board.gpu.Work(2), worked);

  // Two records of eight words: the start saw no work yet, the end all of the compute kick's, and
  // half its usage in the arbitration's buckets, which count a compute slot's usage so.
  const auto words = host.memory().Array<uint64_t>(ring, 16);
  for (unsigned record = 0; record < 2; ++record) {
    const uint64_t* r = &words[8 * record];
    EXPECT_EQ(r[0] >> 48, 0xfeedu) << record;
    EXPECT_EQ(r[0] & 0xf, record + 1) << record;  // kick start, then kick end
    EXPECT_EQ((r[0] >> 6) & 0xff, 4u) << record;
    EXPECT_EQ((r[0] >> 16) & 0xffffffff, 0xb2u) << record;
    EXPECT_EQ(r[2] >> 32, 0xa1u) << record;
  }
  EXPECT_THAT(std::vector<uint64_t>(&words[4], &words[8]), testing::ElementsAre(0, 0, 0, 0));
  // Each arbitration pass halves what it took on its own, so a pass during the kick may lose one.
  EXPECT_THAT(
      std::vector<uint64_t>(&words[12], &words[16]),
      testing::ElementsAre(worked, worked, 0,
                           testing::AllOf(testing::Ge(worked / 2 - 1), testing::Le(worked / 2))));
  EXPECT_EQ(Record(0).write_pointer, Record(0).base + 16 * 8);
  // The kick's filter values, the second clamped.
  EXPECT_EQ(board.gpu.Get(gpu::kCounterFilter[0]), 0x3fffu << 16 | 100);

  // The engine was started at the first kick and took the kick's tags as one sample.
  EXPECT_THAT(board.gpu.engine_tags(), testing::ElementsAre(uint64_t{0xa1} << 32 | 0xb2));
  EXPECT_EQ(board.gpu.Get(base::Register32{engine::kRunning}), 1u);
  Control(abi::Control::kSamplerStop);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(board.gpu.Get(base::Register32{engine::kRunning}), 0u);
  EXPECT_EQ(Record(1).write_pointer, kEngineRing + 16) << "the next set-up goes on from here";
  EXPECT_EQ(host.config().source_sampling, 0u);
}

}  // namespace
}  // namespace sim
