// Work on the kick slots: control streams run, their kicks run on the GPU model, and they complete
// with their stamps, their notices and the slots free again.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "grenn/abi/messages.h"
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

  /// The GPU stores the first kick part-way, leaving each of `state`'s values in its register as
  /// the stage that the kick reached, and finishes every later kick.
  void StoreTheFirstKick(std::vector<std::pair<base::Register64, uint64_t>> state = {}) {
    board.gpu.script = [this, state, first = true](const GrennGpu::Kick&) mutable {
      const bool store = std::exchange(first, false);
      if (store) {
        for (const auto& [reg, value] : state) {
          board.gpu.Set(reg, value);
        }
      }
      return GrennGpu::Script{.outcome =
                                  store ? GrennGpu::Outcome::kStored : GrennGpu::Outcome::kDone};
    };
  }

  /// Keeps in `writes` every value that the firmware writes to the two registers.
  void RecordWrites(const base::Register64 (&registers)[2]) {
    for (unsigned i = 0; i < 2; ++i) {
      board.gpu.AfterWrite(registers[i], [this, i](uint64_t value) { writes[i].push_back(value); });
    }
  }

  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
  std::vector<uint64_t> writes[2];  // of the registers that RecordWrites watches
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

/// A booted grenn with one pixel channel that holds the commands, not yet submitted: p a pixel
/// kick, s a stamp-only command.
struct OneChannelOfCommands {
  explicit OneChannelOfCommands(std::string_view commands) : commands(commands) {
    host.Boot();
    pixel.emplace(host, GrennChannel::Options{.number = 2, .dm = 1, .priority = 2, .context = 1});
    for (const char command : commands) {
      pixel->Push(command == 'p' ? pixel->Pixel() : pixel->StampOnly());
    }
  }

  /// Every stamp written, in the channel's order, and grenn still running.
  void ExpectAllStamps() {
    ASSERT_FALSE(host.HasCrashed()) << commands << ": " << host.WaitForCrash().Describe();
    for (uint32_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(pixel->Stamp(i), GrennChannel::StampValue(i)) << commands << " " << i;
    }
  }

  std::string_view commands;
  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
  std::optional<GrennChannel> pixel;
};

// A stamp-only command retires as soon as it is issued, while the kicks before it on its channel
// may still run on two slots; its stamp waits for theirs, however many follow it.
TEST(GrennStampOrder, AStampOnlyCommandBehindKicksOfItsChannelIsWrittenInItsTurn) {
  for (const std::string_view commands : {"ppsp", "pssssp", "ppsspps"}) {
    OneChannelOfCommands run(commands);
    run.pixel->Submit(2);
    run.chip.RunFor(2 * kMillisecond);
    run.ExpectAllStamps();
    std::set<unsigned> slots;
    for (const GrennGpu::Kick& kick : run.board.gpu.kicks()) {
      slots.insert(kick.slot);
    }
    if (commands.starts_with("pp")) {
      EXPECT_GT(slots.size(), 1u) << commands << ": the first two kicks ran side by side";
    }
  }
}

// Behind a long kick, a run of stamp-only commands longer than the kick slots: each stamp still
// waits for the kicks before it, and none is lost or stops the firmware.
TEST(GrennStampOrder, StampOnlyCommandsBehindALongKickAreWrittenInTheirTurn) {
  for (const std::string_view commands : {"pssss", "ppssssss", "psssspss"}) {
    OneChannelOfCommands run(commands);
    run.board.gpu.script = [](const GrennGpu::Kick&) {
      return GrennGpu::Script{.duration = 500 * kMicrosecond};
    };
    run.pixel->Submit(2);
    run.chip.RunFor(200 * kMicrosecond);
    ASSERT_FALSE(run.host.HasCrashed()) << commands << ": " << run.host.WaitForCrash().Describe();
    EXPECT_EQ(run.pixel->Stamp(1), ~uint32_t{0}) << commands << ": written before the kick ended";
    run.chip.RunFor(5 * kMillisecond);
    run.ExpectAllStamps();
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

/// Records of the control streams, as the host driver writes them.
struct Sku {
  static constexpr uint32_t kR0 = 0, kR1 = 1, kImmediate = 2;
  GrennStream stream;

  void MemRead32(uint32_t to, uint64_t address) {
    stream.Word(16 | to << 31);
    stream.Record(GrennHost::Virtual(address));
  }
  void MemWrite32(uint32_t from, uint64_t address, uint32_t immediate = 0) {
    stream.Word(14 | from << 28);
    stream.Record(GrennHost::Virtual(address));
    if (from == kImmediate) {
      stream.Word(immediate);
    }
  }
  void MemWrite64(uint32_t from, uint64_t address) {
    stream.Word(15 | from << 28);
    stream.Record(GrennHost::Virtual(address));
  }
  void AddImmediate(uint32_t to, uint32_t from, uint32_t value) {
    stream.Word(23 | value << 11 | from << 27 | to << 31);
  }
  void RegWrite32(uint32_t reg, uint32_t value) {
    stream.Word(5 | kImmediate << 8 | reg << 12);
    stream.Word(value);
  }
  void RegRead32(uint32_t to, uint32_t reg) { stream.Word(9 | to << 11 | reg << 12); }
  void AluImmediate(uint32_t op, uint32_t to, uint32_t b, uint64_t a) {
    stream.Word(22 | op << 19 | b << 23 | kImmediate << 27 | to << 31);
    stream.Record(a);
  }
  void SetCondition(uint32_t reg, bool nonzero) {
    stream.Word(21 | reg << 27 | (nonzero ? 1u << 31 : 0));
  }
  void Branch(int32_t offset, bool conditional) {
    stream.Word(30 | (conditional ? 1u << 7 : 0) | static_cast<uint32_t>(offset) << 8);
  }
  void RegToMemory(uint32_t reg, uint64_t address) {
    stream.Word(33 | 1u << 6 | 1u << 7);
    stream.Record(GrennHost::Virtual(address));
    stream.Word(reg);
    stream.Word(0);
  }
};

constexpr uint32_t kScratchRegister = 0x1f100;  // a GPU register nothing else uses

TEST_F(GrennKicks, TheStreamsRegistersConditionsAndBranchesWorkAsTheHostWroteThem) {
  const uint64_t words = host.AllocatePages(72);
  const auto word = [&](unsigned n) -> uint32_t& { return host.At<uint32_t>(words + 8 * n); };
  word(0) = 5;
  Sku sku;
  sku.MemRead32(Sku::kR0, words);                  // r0 = 5
  sku.AddImmediate(Sku::kR1, Sku::kR0, 3);         // r1 = 8
  sku.MemWrite32(Sku::kR1, words + 8);             // [1] = 8
  sku.RegWrite32(kScratchRegister, 0xabcd);        // an immediate: 8 bytes
  sku.RegRead32(Sku::kR0, kScratchRegister);       // r0 = 0xabcd
  sku.MemWrite32(Sku::kR0, words + 16);            // [2] = 0xabcd
  sku.AluImmediate(4, Sku::kR1, Sku::kR1, 4);      // r1 = 8 << 4
  sku.MemWrite64(Sku::kR1, words + 24);            // [3] = 128
  sku.SetCondition(Sku::kR0, false);               // r0 is not 0: false
  sku.Branch(20, true);                            // not taken
  sku.MemWrite32(Sku::kImmediate, words + 32, 1);  // [4] = 1
  sku.SetCondition(Sku::kR1, true);                // r1 is not 0: true
  sku.Branch(20, true);                            // taken, over the next record
  sku.MemWrite32(Sku::kImmediate, words + 40, 1);  // skipped
  sku.stream.Word(33);                             // a block copy of no registers
  sku.RegToMemory(kScratchRegister, words + 48);   // [6] = 0xabcd
  sku.AluImmediate(7, Sku::kR1, Sku::kR1, 0);      // no such operation: r1 stays
  sku.MemWrite64(Sku::kR1, words + 56);            // [7] = 128
  sku.AluImmediate(3, Sku::kR1, Sku::kR1, 68);     // r1 = 128 >> 4: counts go modulo 64
  sku.MemWrite64(Sku::kR1, words + 64);            // [8] = 8
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute({.before = sku.stream}));
  channel.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(channel.Stamp(0), 0u);
  EXPECT_EQ(board.gpu.Get(base::Register32{kScratchRegister}), 0xabcdu);
  EXPECT_THAT((std::vector<uint32_t>{word(1), word(2), word(3), word(4), word(5), word(6), word(7),
                                     word(8)}),
              testing::ElementsAre(8, 0xabcd, 128, 1, 0, 0xabcd, 128, 8));
}

TEST_F(GrennKicks, UnknownAndUnsupportedCommandsStopTheFirmware) {
  struct Case {
    uint32_t type;
    const char* message;
  };
  for (const Case& c :
       {Case{40, "Unknown SKU command type 40"}, Case{0, "Unknown SKU command type 0"},
        Case{13, "SKU command type 13 (ColthSKUCommandTypeJump) is not supported"}}) {
    Chip fresh;
    GrennBoard fresh_board(fresh);
    GrennHost fresh_host(fresh_board);
    fresh_host.Boot();
    GrennStream before;
    before.Word(c.type);
    GrennChannel channel(fresh_host, {.number = 4, .dm = 2});
    channel.Push(channel.Compute({.before = before}));
    fresh_host.ExpectCrash();
    channel.Submit();
    EXPECT_THAT(fresh_host.WaitForCrash().Describe(), testing::HasSubstr(c.message)) << c.type;
  }
}

TEST_F(GrennKicks, ABindingEntryBeyondTheBankStopsTheFirmware) {
  GrennStream before;
  before.Word(27 | 3u << 26 | 5u << 17 | 1u << 30);  // bind PBID 5 at entry 3
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute({.before = before}));
  host.ExpectCrash();
  channel.Submit();
  EXPECT_THAT(host.WaitForCrash().Describe(),
              testing::HasSubstr("Invalid parameter buffer binding: bank 1 entry 3 PBID 0x5"));
}

// A full restart forgets the channels and the work that was on the kick slots with them. The pixel
// kick that hung stays behind on no slot: a channel that takes the same number afterwards runs
// its own work, and the progress checks after it is gone find nothing of the old one.
TEST_F(GrennKicks, AFullRestartLeavesNoEntryOfTheForgottenChannelsOnTheSlots) {
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang, .ignores_stops = true};
  };
  GrennChannel old(host, {.number = 7, .dm = 1});
  old.Push(old.Pixel());
  old.Submit();
  Settle();
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  host.Command(abi::MakeCommand(abi::Command::kQuiesce, host.handoff().sequence));
  host.AnswerHandover([&] {
    board.gpu.LosePower();
    host.config().reregister = 1;
  });
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(host.handoff().full_restart, 1u);

  board.gpu.script = [](const GrennGpu::Kick&) { return GrennGpu::Script{}; };
  GrennChannel render(host, {.number = 7, .dm = 1});
  for (uint32_t n = 0; n < 3; ++n) {
    render.Push(render.Pixel());
    render.Submit();
    Settle();
    ASSERT_FALSE(host.HasCrashed()) << n;
    EXPECT_EQ(render.Stamp(n), GrennChannel::StampValue(n)) << n;
  }
  chip.RunFor(50 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_EQ(board.gpu.kicks().size(), 4u) << "the old kick ran again";
}

abi::RangeSlot& RangeSlot(GrennHost& host, unsigned slot) {
  return host.At<abi::RangeSlot>(GrennHost::Physical(host.runtime().range_slots) +
                                 slot * sizeof(abi::RangeSlot));
}

TEST_F(GrennKicks, AKickHoldsOneReferenceToARangeSlotHoweverManyOfItsRangesItHolds) {
  // Two ranges of one kick lie in one slot; a second kick on another slot shares it. Each kick
  // holds one reference, and the slot is free once both have finished.
  board.gpu.script = [](const GrennGpu::Kick& kick) {
    return GrennGpu::Script{.duration = kick.slot == 0 ? 20 * kMicrosecond : 400 * kMicrosecond};
  };
  const std::vector<abi::RangeEntry> ranges = {
      {.address = 0x8000'0000, .length = 64, .resource = 7},
      {.address = 0x8000'0800, .length = 16, .resource = 7},
  };
  GrennChannel first(host, {.number = 4, .dm = 2, .priority = 0});
  GrennChannel second(host, {.number = 5, .dm = 2, .priority = 1});
  // Flag bit 0 asks the finish to release the kick's ranges.
  second.Push(second.Compute({.ranges = {ranges[0]}, .check_flags = 1}));
  second.Submit(1);
  first.Push(first.Compute({.ranges = ranges, .check_flags = 1}));
  first.Submit();
  chip.RunFor(200 * kMicrosecond);
  ASSERT_EQ(first.Stamp(0), 0u);
  // The first kick is done; the second still holds the slot.
  EXPECT_EQ(RangeSlot(host, 0).references, 1u);
  EXPECT_EQ(RangeSlot(host, 0).key, 1u);
  EXPECT_NE(board.gpu.Get(grenn::gpu::RangeEnd(0)), 0u);
  Settle();
  ASSERT_EQ(second.Stamp(0), 0u);
  EXPECT_EQ(RangeSlot(host, 0).references, 0u);
  EXPECT_EQ(RangeSlot(host, 0).key, 0xffffffffu);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::RangeEnd(0)), 0u);
  const auto& uses = host.At<abi::RangeUses>(GrennHost::Physical(host.runtime().range_uses));
  EXPECT_EQ(uses.in_use, 0u);
}

TEST_F(GrennKicks, AResourceSignalsWhenItsLastUserFinishes) {
  constexpr unsigned kResource = 70;
  auto& resource = host.At<abi::ResourceRecord>(GrennHost::Physical(host.runtime().resource_table) +
                                                kResource * sizeof(abi::ResourceRecord));
  resource.target = 3;
  GrennChannel channel(host, {.number = 4, .dm = 2});
  GrennChannel::ComputeExtras extras{.check_flags = 1};
  extras.check[kResource / 64] = uint64_t{1} << (kResource % 64);
  for (unsigned n = 0; n < 3; ++n) {
    channel.Push(channel.Compute(extras));
    channel.Submit();
    Settle();
    const uint32_t signal = board.gpu.Get(grenn::gpu::ResourceSignal(3, kResource));
    EXPECT_EQ(signal, n == 2 ? 1u : 0u) << n;
  }
  EXPECT_EQ(resource.target, 0u);
  EXPECT_EQ(resource.completed, 0u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(GrennKicks, AnUrgentJobStopsALessUrgentOneWhichIsIssuedAgainAndCompletes) {
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.duration = 300 * kMicrosecond};
  };
  host.runtime().histogram_enable = 1 << 2;  // the compute DM's stop latencies
  GrennChannel background(host, {.number = 8, .dm = 2, .priority = 3});
  GrennChannel urgent(host, {.number = 9, .dm = 2, .priority = 0, .context = 1});
  background.Push(background.Compute());
  background.Submit(3);
  chip.RunFor(100 * kMicrosecond);
  ASSERT_EQ(board.gpu.running(), 1u);
  urgent.Push(urgent.Compute());
  urgent.Submit(0);
  chip.RunFor(5 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(urgent.Stamp(0), 0u);
  EXPECT_EQ(background.Stamp(0), 0u);
  const auto& kicks = board.gpu.kicks();
  ASSERT_EQ(kicks.size(), 3u);
  // The background kick was stopped part-way when the urgent one went in flight; both then ran
  // to their end, the background one again from its stream's start.
  EXPECT_TRUE(kicks[0].stopped);
  EXPECT_EQ(kicks[0].outcome, GrennGpu::Outcome::kStored);
  EXPECT_LT(kicks[0].end, kicks[0].start + 200 * kMicrosecond);
  std::vector<unsigned> ran;
  for (size_t k = 1; k < kicks.size(); ++k) {
    EXPECT_FALSE(kicks[k].stopped) << k;
    EXPECT_EQ(kicks[k].outcome, GrennGpu::Outcome::kDone) << k;
    ran.push_back(GrennChannel::ChannelOfTag(kicks[k].tag));
  }
  EXPECT_THAT(ran, testing::UnorderedElementsAre(8u, 9u));
  // The stop was counted in the compute DM's latency histogram, below 500 microseconds.
  EXPECT_EQ(host.runtime().histograms[2 * 6], 1u);
  EXPECT_EQ(host.compute().slots[2].stop_value, 0u);
}

TEST_F(GrennKicks, AStoredVertexKickRunsAgainFromTheStateItSaved) {
  // The first kick stores its state part-way; the GPU's state registers then hold the stage it
  // reached, which the finish saves and the second start writes back.
  constexpr uint64_t kState[2] = {0x1234'5678'9abc, 0x42};
  namespace gpu = grenn::gpu;
  StoreTheFirstKick({{gpu::kVertexState[0], kState[0]}, {gpu::kVertexState[1], kState[1]}});
  RecordWrites(gpu::kVertexState);
  GrennChannel geometry(host, {.number = 5, .dm = 0});
  geometry.Push(geometry.Vertex(4));
  geometry.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(geometry.Stamp(0), 0u);
  ASSERT_EQ(board.gpu.kicks().size(), 2u);
  // The start-up clears them; the second start is the only other write.
  EXPECT_THAT(writes[0], testing::Contains(kState[0]).Times(1));
  EXPECT_EQ(writes[0].back(), kState[0]);
  EXPECT_EQ(writes[1].back(), kState[1]);
}

TEST_F(GrennKicks, AStoredPixelKickRunsAgainFromTheStateItSaved) {
  // The first kick stores its state part-way: the finish saves the GPU's two pixel state words,
  // and the second start hands them back as the store addresses, with the restore bit set.
  constexpr uint64_t kState[2] = {0x5566'7788'0000, 0x99};
  constexpr uint64_t kRestoreBit = 1u << 4;
  namespace gpu = grenn::gpu;
  StoreTheFirstKick({{gpu::kPixelState[0], kState[0]}, {gpu::kPixelState[1], kState[1]}});
  RecordWrites(gpu::kStoreAddress);
  // The pixel control register as each kick starts.
  std::vector<uint64_t> control;
  board.gpu.AfterWrite(gpu::kPixelControl, [&](uint64_t) {});
  const auto kicked = [&] {
    while (control.size() < board.gpu.kicks().size()) {
      control.push_back(board.gpu.Get(gpu::kPixelControl));
    }
  };
  GrennChannel render(host, {.number = 5, .dm = 1});
  render.Push(render.Pixel());
  render.Submit();
  for (unsigned step = 0; step < 400; ++step) {
    chip.RunFor(5 * kMicrosecond);
    kicked();
  }
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(render.Stamp(0), 0u);
  ASSERT_EQ(board.gpu.kicks().size(), 2u);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0] & kRestoreBit, 0u);
  EXPECT_EQ(control[1] & kRestoreBit, kRestoreBit);
  ASSERT_FALSE(writes[0].empty());
  EXPECT_EQ(writes[0].back(), kState[0]);
  EXPECT_EQ(writes[1].back(), kState[1]);
}

TEST_F(GrennKicks, AKickThatTheGpuStoredUnaskedIsIssuedAgainAndItsChannelGoesOn) {
  // Nothing asked the first kick to stop, yet the GPU stored its state: the entry goes back to its
  // channel and runs again, and the commands behind it still run.
  StoreTheFirstKick();
  GrennChannel compute(host, {.number = 4, .dm = 2, .priority = 2});
  for (int i = 0; i < 3; ++i) {
    compute.Push(compute.Compute());
  }
  compute.Submit(2);
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(compute.Stamp(i), GrennChannel::StampValue(i)) << i;
  }
  const auto& kicks = board.gpu.kicks();
  ASSERT_EQ(kicks.size(), 4u);
  EXPECT_FALSE(kicks[0].stopped);
  EXPECT_EQ(kicks[0].outcome, GrennGpu::Outcome::kStored);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

/// A vertex job whose kick runs out of parameter memory half-way, and what the host hears of it.
struct GrennMemory : GrennKicks {
  static constexpr uint64_t kBlock = uint64_t{1} << 25;
  static constexpr uint64_t kListAddress = 0x8'0000'0000;  // mapped in no space but the job's

  std::vector<abi::EventRecord> StarveVertexJob(uint32_t needs_memory) {
    board.gpu.script = [](const GrennGpu::Kick&) {
      return GrennGpu::Script{.outcome = GrennGpu::Outcome::kOutOfMemory};
    };
    PrepareVertexJob(needs_memory);
    return RunVertexJob();
  }

  void PrepareVertexJob(uint32_t needs_memory) {
    channel = std::make_unique<GrennChannel>(
        host, GrennChannel::Options{.number = 6, .dm = 0, .context = 1});
    command = channel->Vertex(9);
    vertex = &host.At<abi::VertexCommand>(command);
    vertex->needs_memory = needs_memory;
    // The host's ring of pages is in the GPU's space, which every context maps one to one, and
    // its control record is the firmware's. The page list lies where only the tables of the
    // job's own address space (2, that of context 1) map it.
    buffer = &host.At<abi::ParameterBuffer>(GrennHost::Physical(vertex->pb_object));
    list = host.AllocatePages(4096);
    host.MapBlockInSpace(2, kListAddress, list & ~(kBlock - 1));
    ring = host.AllocatePages(64);
    ring_control = host.AllocatePages(8);
    buffer->list = kListAddress + (list & (kBlock - 1));
    buffer->ring = ring;
    buffer->ring_control = GrennHost::Virtual(ring_control);
    buffer->ring_size = 8;
    buffer->granule = 0x20000;
  }

  /// Submits the job, after a record of the host's when `before` names one.
  std::vector<abi::EventRecord> RunVertexJob(uint64_t before = 0) {
    if (before != 0) {
      channel->Push(before);
    }
    channel->Push(command);
    channel->Submit();
    Settle();
    std::vector<abi::EventRecord> requests;
    for (const abi::EventRecord& event : host.TakeEvents()) {
      if (event.type == static_cast<uint32_t>(abi::Event::kPbRequest)) {
        requests.push_back(event);
      }
    }
    return requests;
  }

  std::unique_ptr<GrennChannel> channel;
  uint64_t command = 0;
  abi::VertexCommand* vertex = nullptr;
  abi::ParameterBuffer* buffer = nullptr;
  uint64_t list = 0;
  uint64_t ring = 0;
  uint64_t ring_control = 0;
};

TEST_F(GrennMemory, AJobThatNeedsNoMoreMemoryAsksOnlyWhenTheHostWantsToHear) {
  host.config().memory_requests = 1;
  EXPECT_EQ(StarveVertexJob(/*needs_memory=*/0).size(), 1u);
  ASSERT_FALSE(host.HasCrashed());
}

TEST_F(GrennMemory, APreActionPutsTheHostsPagesIntoTheListBeforeItsJobIsSubmitted) {
  PrepareVertexJob(/*needs_memory=*/0);
  host.At<uint32_t>(ring) = 200;
  host.At<uint32_t>(ring_control + 4) = 1;
  const uint64_t record = host.AllocatePages(sizeof(abi::PreAction));
  host.At<abi::PreAction>(record) = {.kind = static_cast<uint32_t>(abi::Kind::kPreAction),
                                     .context = 2,
                                     .value = 9,
                                     .pb_object = vertex->pb_object,
                                     .stamp_value = GrennChannel::StampValue(0)};
  RunVertexJob(record);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(channel->Stamp(0), 0u);
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 5), testing::ElementsAre(200, 201, 202, 203, 0));
  EXPECT_EQ(buffer->count, 4u);
}

// The PBID that a pre-action gives its buffer names the descriptor slot that the list is written
// to: a pre-action beyond the table is skipped, and its job runs on the buffer as it was.
struct GrennPreActionPbid : GrennMemory {
  void ExpectSkipped(uint64_t record) {
    host.At<uint32_t>(ring) = 200;
    host.At<uint32_t>(ring_control + 4) = 1;
    const uint32_t count = buffer->count;
    RunVertexJob(record);
    ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
    EXPECT_EQ(channel->Stamp(0), 0u);
    EXPECT_EQ(buffer->count, count);
    EXPECT_NE(buffer->pbid, 0xc8u);
  }
};

TEST_F(GrennPreActionPbid, BeyondTheTableIsSkipped) {
  PrepareVertexJob(/*needs_memory=*/0);
  const uint64_t record = host.AllocatePages(sizeof(abi::PreAction));
  host.At<abi::PreAction>(record) = {.kind = static_cast<uint32_t>(abi::Kind::kPreAction),
                                     .context = 2,
                                     .value = 0xc8,
                                     .pb_object = vertex->pb_object,
                                     .stamp_value = GrennChannel::StampValue(0)};
  ExpectSkipped(record);
}

TEST_F(GrennPreActionPbid, BeyondTheTableInARebuildIsSkipped) {
  PrepareVertexJob(/*needs_memory=*/0);
  const uint64_t record = host.AllocatePages(sizeof(abi::PreActionRebuild));
  host.At<abi::PreActionRebuild>(record) = {
      .kind = static_cast<uint32_t>(abi::Kind::kPreActionRebuild),
      .context = 2,
      .value = 0xc8,
      .append = 1,
      .target = vertex->pb_object,
      .stamp_value = GrennChannel::StampValue(0)};
  ExpectSkipped(record);
}

// A job whose rebuild pre-action names its own buffer, which holds two pages already; the host's
// ring has one 128 KB entry after the record's read index.
struct GrennRebuildPreAction : GrennMemory {
  void RunWith(uint32_t append) {
    PrepareVertexJob(/*needs_memory=*/0);
    host.memory().Array<uint32_t>(list, 2)[0] = 7;
    host.memory().Array<uint32_t>(list, 2)[1] = 8;
    buffer->count = 2;
    host.At<uint32_t>(ring) = 300;
    host.At<uint32_t>(ring_control + 4) = 1;
    const uint64_t record = host.AllocatePages(sizeof(abi::PreActionRebuild));
    host.At<abi::PreActionRebuild>(record) = {
        .kind = static_cast<uint32_t>(abi::Kind::kPreActionRebuild),
        .context = 2,
        .value = 9,
        .read_index = 0,
        .append = append,
        .target = vertex->pb_object,
        .stamp_value = GrennChannel::StampValue(0)};
    RunVertexJob(record);
    ASSERT_FALSE(host.HasCrashed());
    EXPECT_EQ(channel->Stamp(0), 0u);
    EXPECT_EQ(buffer->pbid, 9u);
  }
};

TEST_F(GrennRebuildPreAction, AppendingPutsTheHostsPagesAfterThoseInTheList) {
  RunWith(/*append=*/1);
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 7),
              testing::ElementsAre(7, 8, 300, 301, 302, 303, 0));
  EXPECT_EQ(buffer->count, 6u);
}

TEST_F(GrennRebuildPreAction, RebuildingMakesTheListAnewFromTheRecordsReadIndex) {
  RunWith(/*append=*/0);
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 5), testing::ElementsAre(300, 301, 302, 303, 0));
  EXPECT_EQ(buffer->count, 4u);
  EXPECT_EQ(buffer->read_index, 0u);
}

// With 32 KB host pages each entry gives four page numbers, its own two words and the next
// entry's; the ring's last entry takes the first entry's words.
TEST_F(GrennMemory, ThirtyTwoKilobytePagesReadOnIntoTheNextEntryAndRoundTheRingsEnd) {
  PrepareVertexJob(/*needs_memory=*/0);
  buffer->granule = 0x8000;
  const std::span<uint32_t> words = host.memory().Array<uint32_t>(ring, 16);
  for (uint32_t w = 0; w < 16; ++w) {
    words[w] = 500 + w;
  }
  // The host's write index went round from the last entry to the first.
  host.At<uint32_t>(ring_control + 4) = 0;
  const uint64_t record = host.AllocatePages(sizeof(abi::PreActionRebuild));
  host.At<abi::PreActionRebuild>(record) = {
      .kind = static_cast<uint32_t>(abi::Kind::kPreActionRebuild),
      .context = 2,
      .value = 9,
      .read_index = 7,
      .append = 0,
      .target = vertex->pb_object,
      .stamp_value = GrennChannel::StampValue(0)};
  RunVertexJob(record);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(buffer->count, 4u);
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 5), testing::ElementsAre(514, 515, 500, 501, 0));
}

TEST_F(GrennMemory, OutOfParameterMemoryIsReportedAndTheHostsNewPagesGoIntoTheList) {
  const std::vector<abi::EventRecord> requests = StarveVertexJob(/*needs_memory=*/1);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(channel->Stamp(0), 0xffffffffu) << "it waits for memory";
  ASSERT_EQ(requests.size(), 1u);
  uint32_t words[4];
  memcpy(words, requests[0].payload, sizeof words);
  EXPECT_EQ(words[0], 2u);  // the address space of context 1
  EXPECT_EQ(words[1], 9u);  // the buffer's identifier
  const uint32_t slot = words[3];
  EXPECT_EQ(host.vertex().pb_reply, 1u);

  // The host grows the buffer by one entry of its 128 KB pages and answers.
  host.At<uint32_t>(ring) = 100;
  host.At<uint32_t>(ring_control + 4) = 1;
  host.PostControl(abi::ControlPbReply{.type = 13,
                                       .grow = 1,
                                       .context = words[0],
                                       .slot = slot,
                                       .sequence = host.handoff().sequence});
  host.Kick(0);
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(channel->Stamp(0), 0u);
  // One host page of 128 KB is four 32 KB page numbers in the GPU's list, and the descriptor
  // counts them.
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 5), testing::ElementsAre(100, 101, 102, 103, 0));
  EXPECT_EQ(buffer->count, 4u);
  EXPECT_EQ(buffer->taken, 1u);
  EXPECT_EQ(vertex->ta_completions, 1u);
  const auto* descriptor =
      &host.At<uint32_t>(GrennHost::Physical(host.runtime().pb_descriptor_table) + 16 * 9);
  EXPECT_EQ(descriptor[1] & 0x3fffff, 4u);
  EXPECT_EQ(host.vertex().slots[slot].ta_substate, 0u);
}

// The host has no more pages for a job that needs none: the stage waits for the partial renders
// that free the buffer's pages, and goes on once the renders counted in the buffer have caught up.
TEST_F(GrennMemory, AStageTheHostIsDoneWithWaitsForItsPartialRendersAndThenGoesOn) {
  // The GPU's page counter: 2 single pages and 5 groups of three.
  board.gpu.Set(grenn::gpu::kPageCounter, 2 | 5u << 2);
  PrepareVertexJob(/*needs_memory=*/0);
  buffer->usage[0] = 3;
  buffer->usage[1] = 4;
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kOutOfMemory};
  };
  EXPECT_TRUE(RunVertexJob().empty()) << "nothing is asked of the host";
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  const unsigned slot = board.gpu.kicks()[0].slot;
  EXPECT_EQ(host.vertex().slots[slot].ta_substate, 4u);
  EXPECT_EQ(buffer->expected, 1u);
  EXPECT_EQ(buffer->page_total, 2u + 15u + 3u + 4u);
  EXPECT_EQ(vertex->page_counter, 2u | 5u << 2);
  EXPECT_EQ(host.pixel().finished_stages[0], 1u);
  EXPECT_EQ(channel->Stamp(0), 0xffffffffu);

  // A TA event while the render is not yet over changes nothing.
  const auto release_event = [&] {
    board.gpu.Set(grenn::gpu::kSubStatus[6].status, 1u << slot);
    board.gpu.RaiseStatus(uint64_t{1} << grenn::gpu::kSubStatus[6].source);
    Settle();
  };
  release_event();
  EXPECT_EQ(host.vertex().slots[slot].ta_substate, 4u);
  // The render's stream counts it over in the buffer; the next TA event lets the stage go on.
  buffer->finished = 1;
  release_event();
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(host.vertex().slots[slot].ta_substate, 0u);
  EXPECT_EQ(buffer->completions, 1u);
  EXPECT_EQ(vertex->ta_completions, 1u);
  EXPECT_EQ(channel->Stamp(0), 0u);
  EXPECT_EQ(board.gpu.kicks().size(), 1u) << "the job ran once";
}

// The stage names its render in the command: that pixel job, held behind the vertex job, is freed
// and issued as a partial render while the stage waits for it.
TEST_F(GrennMemory, AStageTheHostIsDoneWithIssuesTheRenderItNamesAsAPartialRender) {
  board.gpu.script = [](const GrennGpu::Kick& kick) {
    return kick.dm == 0 ? GrennGpu::Script{.outcome = GrennGpu::Outcome::kOutOfMemory}
                        : GrennGpu::Script{};
  };
  PrepareVertexJob(/*needs_memory=*/0);
  GrennChannel render(host, {.number = 7, .dm = 1});
  render.Push(render.BarrierOn(*channel, 0));
  const uint64_t pixel = render.Pixel();
  render.Push(pixel);
  render.Submit();
  vertex->render_channel = render.number();
  vertex->render_entry = 0;
  RunVertexJob();
  ASSERT_FALSE(host.HasCrashed());
  const unsigned slot = board.gpu.kicks().at(0).slot;
  EXPECT_EQ(host.vertex().slots[slot].ta_substate, 4u);
  EXPECT_EQ(channel->Stamp(0), 0xffffffffu);
  const auto pixel_kicks = std::ranges::count_if(
      board.gpu.kicks(), [](const GrennGpu::Kick& kick) { return kick.dm == 1; });
  EXPECT_EQ(pixel_kicks, 1);
  EXPECT_EQ(host.At<abi::PixelCommand>(pixel).partial, 1u);
  // The DM 1 count of the class's entries resumed for a partial render.
  EXPECT_EQ(host.At<uint32_t>(GrennHost::Physical(host.runtime().unit_status[1]) + 252), 1u);
}

TEST_F(GrennKicks, APixelJobRaisesItsParameterBuffersHighWaterMarks) {
  GrennChannel render(host, {.number = 7, .dm = 1});
  const uint64_t statistics = host.AllocatePages(sizeof(abi::PbStatistics));
  // A peak past 2^31 is larger as an unsigned word, smaller as a signed one.
  host.At<abi::PbStatistics>(statistics) = {
      .pages_high = 10, .peak_high = 7, .usage = {3, 4, 5}, .peak = 0x80000000};
  const uint64_t first = render.Pixel();
  host.At<abi::PixelCommand>(first).pb_statistics = GrennHost::Virtual(statistics);
  render.Push(first);
  render.Submit();
  Settle();
  ASSERT_EQ(render.Stamp(0), 0u);
  const abi::PbStatistics& marks = host.At<abi::PbStatistics>(statistics);
  EXPECT_EQ(marks.pages_high, 12u);
  EXPECT_EQ(marks.peak_high, 0x80000000u);

  // A smaller render leaves both marks.
  host.At<abi::PbStatistics>(statistics).usage[2] = 0;
  host.At<abi::PbStatistics>(statistics).peak = 9;
  const uint64_t second = render.Pixel();
  host.At<abi::PixelCommand>(second).pb_statistics = GrennHost::Virtual(statistics);
  render.Push(second);
  render.Submit();
  Settle();
  ASSERT_EQ(render.Stamp(1), GrennChannel::StampValue(1));
  EXPECT_EQ(marks.pages_high, 12u);
  EXPECT_EQ(marks.peak_high, 0x80000000u);
}

TEST_F(GrennMemory, RecoveryZeroesThePagesOfTheVertexKickThatHung) {
  constexpr uint64_t kPage = 0x8000;
  host.hardware().progress_tracking = 1;
  PrepareVertexJob(/*needs_memory=*/0);
  // Four listed pages of the buffer's and a fifth after them, all written.
  const uint64_t pages = (host.AllocatePages(6 * kPage) + kPage - 1) & ~(kPage - 1);
  for (uint32_t n = 0; n < 4; ++n) {
    host.memory().Array<uint32_t>(list, 4)[n] = static_cast<uint32_t>(pages / kPage + n);
  }
  buffer->count = 4;
  for (uint8_t& byte : host.memory().Array<uint8_t>(pages, 5 * kPage)) {
    byte = 0xa5;
  }
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang, .ignores_stops = true};
  };
  RunVertexJob();
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  ASSERT_FALSE(host.HasCrashed());
  const std::span<uint8_t> written = host.memory().Array<uint8_t>(pages, 5 * kPage);
  EXPECT_EQ(std::count(written.begin(), written.begin() + 4 * kPage, 0), 4 * kPage);
  EXPECT_EQ(std::count(written.begin() + 4 * kPage, written.end(), 0xa5), kPage);
}

// A recovery frees the kick slots' binding words with the rest of the GPU's state: the host's
// late answer to that slot grows no buffer.
TEST_F(GrennMemory, AfterARecoveryAnAnswerForTheOldSlotGrowsNoBuffer) {
  host.hardware().progress_tracking = 1;
  PrepareVertexJob(/*needs_memory=*/1);
  board.gpu.script = [](const GrennGpu::Kick&) {
    return GrennGpu::Script{.outcome = GrennGpu::Outcome::kHang, .ignores_stops = true};
  };
  RunVertexJob();
  host.AnswerHandover([&] { board.gpu.LosePower(); });
  ASSERT_FALSE(host.HasCrashed());
  const size_t kicks = board.gpu.kicks().size();
  ASSERT_GE(kicks, 1u);
  host.At<uint32_t>(ring) = 100;
  host.At<uint32_t>(ring_control + 4) = 1;
  host.PostControl(abi::ControlPbReply{.type = 13,
                                       .grow = 1,
                                       .context = 2,
                                       .slot = board.gpu.kicks()[0].slot,
                                       .sequence = host.handoff().sequence});
  host.Kick(0);
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(board.gpu.kicks().size(), kicks) << "nothing was kicked again";
  EXPECT_EQ(buffer->count, 0u);
  EXPECT_THAT(host.memory().Array<uint32_t>(list, 2), testing::ElementsAre(0, 0));
}

// With its power managed and a controller that asks for nothing, the GPU is asked to power down
// at the end of its first period.
struct GrennMemoryPowerDown : GrennMemory {
  void SetUp() override {
    host.ManagePower(/*idle_ticks=*/1000);
    host.power().period = 2 * 24'000;
    host.Boot();
  }
};

TEST_F(GrennMemoryPowerDown, PixelWorkIsStillTakenWhileAPowerDownWaitsForAVertexJobInItsTaStages) {
  // The vertex kick waits for memory and does not give way to the power-down's stop.
  board.gpu.script = [](const GrennGpu::Kick& kick) {
    return kick.dm == 0
               ? GrennGpu::Script{.outcome = GrennGpu::Outcome::kOutOfMemory, .ignores_stops = true}
               : GrennGpu::Script{};
  };
  PrepareVertexJob(/*needs_memory=*/1);
  RunVertexJob();
  ASSERT_EQ(channel->Stamp(0), 0xffffffffu);
  Settle();
  // The vertex job cannot finish before the power-down; pixel work may still come and go.
  ASSERT_EQ(host.power().mode, 2u);
  GrennChannel render(host, {.number = 7, .dm = 1});
  render.Push(render.Pixel());
  render.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(render.Stamp(0), 0u);
  EXPECT_EQ(channel->Stamp(0), 0xffffffffu);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

struct GrennCleanup : GrennKicks {
  /// A vertex job that binds parameter buffer 5, then a pixel job that reads it and whose host
  /// word says that its generation is the last.
  abi::ParameterBuffer& RunVertexThenPixel(bool leak) {
    GrennChannel geometry(host, {.number = 6, .dm = 0});
    const uint64_t vertex = geometry.Vertex(5);
    const uint64_t buffer = GrennHost::Physical(host.At<abi::VertexCommand>(vertex).pb_object);
    auto& record = host.At<abi::ParameterBuffer>(buffer);
    const uint64_t word = host.AllocatePages(4);
    record.generation = 2;
    host.At<uint32_t>(word) = 2;
    record.cleanup_word = GrennHost::Virtual(word);
    if (leak) {
      record.head = 3;  // pages in use that were never given back
      record.tail = 1;
    }
    geometry.Push(vertex);
    geometry.Submit();
    Settle();
    GrennChannel render(host, {.number = 7, .dm = 1});
    const uint64_t pixel = render.Pixel();
    host.At<abi::PixelCommand>(pixel).pb_object = GrennHost::Virtual(buffer);
    render.Push(pixel);
    render.Submit();
    Settle();
    return record;
  }
};

TEST_F(GrennCleanup, ABufferWhosePixelWorkIsOverLeavesItsDescriptorSlot) {
  const abi::ParameterBuffer& record = RunVertexThenPixel(false);
  ASSERT_FALSE(host.HasCrashed());
  EXPECT_EQ(record.descriptor_slot, 0xffffffffu);
  // The slot was stopped, its state read back, and released.
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kDescriptorCommand), 5u << 8);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kDescriptorWriteBack), 5u << 8 | 1);
}

TEST_F(GrennCleanup, LeakedPagesStopTheFirmwareWhenTheHostAsksForTheCheck) {
  host.hardware().leak_check = 1;
  host.ExpectCrash();
  RunVertexThenPixel(true);
  EXPECT_THAT(host.WaitForCrash().Describe(),
              testing::HasSubstr("ColthParameterBufferCleanup: !!! Fatal Error: Parameter buffer "
                                 "pages leaked for PBID 5, rebuild [0]!"));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

struct GrennSamples : GrennKicks {
  static constexpr uint32_t kCounter = 0x1f108;  // a GPU register the sample reads
  static constexpr uint32_t kLatch = 0x1f110;
  static constexpr uint32_t kRingWords = 64;

  /// Capture at kick boundaries into the runtime block's ring, of one register entry.
  void Capture(uint8_t options, uint8_t options2) {
    abi::RuntimeBlock& block = host.runtime();
    ring = host.AllocatePages(8 * kRingWords);
    block.sample_ring = GrennHost::Virtual(ring);
    block.sample_ring_size = 8 * kRingWords;
    block.scratch = GrennHost::Virtual(host.AllocatePages(0x4000));
    block.capture_mode = 2;  // the whole ring is free each time
    block.capture_options = options;
    block.capture_options2 = options2;
    block.sampling_period = 24;  // ticks between periodic samples
    // Kind 1: latch, then read the counter. Its read word is the value and the mask together.
    block.register_list[0] = {.control = 1,
                              .value = kCounter | (kLatch & 0xff) << 24,
                              .mask = 1u << 28 | kLatch >> 8,
                              .position = 0};
    block.register_list_count = 1;  // the power-up makes it the software sample's one entry
    block.capture_active = 1;
    board.gpu.Set(base::Register64{kCounter}, 0x1234);
  }
  /// A compute job whose stream has a sample point before its kick and one after its finish;
  /// both name `kick` as their kick record.
  void RunSampledJob(uint64_t kick = 0) {
    GrennStream before;
    GrennStream after;
    for (auto [stream, start] : {std::pair{&before, true}, {&after, false}}) {
      const abi::SkuSample point{.word = 31u | 2u << 27 | (start ? 1u << 31 : 0),
                                 .first = 0xa1,
                                 .second = 0xb2,
                                 .kick = kick};
      stream->Record(point);
    }
    GrennChannel channel(host, {.number = 4, .dm = 2});
    channel.Push(channel.Compute({.before = before, .after = after}));
    channel.Submit();
    Settle();
    ASSERT_EQ(channel.Stamp(0), 0u);
  }
  std::span<uint64_t> Ring() { return host.memory().Array<uint64_t>(ring, kRingWords); }

  /// A capture mode 1 record of one extended block: header, time, cycles and pending word, then
  /// the block's eight values.
  static constexpr unsigned kBlockRecordWords = 7;
  static constexpr uint64_t kOneBlock = 0xfeedffffffffc003 | 32 << 3;
  struct BlockRecord {
    uint64_t header;
    uint64_t time;
    uint32_t values[8];
  };
  /// The whole one-block records that end at the firmware's write offset, oldest first. The words
  /// just past the offset are left alone: the firmware may be writing its next record there.
  std::vector<BlockRecord> LatestBlockRecords() {
    const std::span<uint64_t> words = Ring();
    const uint32_t end = host.config().sample_write / 8;
    const unsigned count = kRingWords / kBlockRecordWords - 1;
    std::vector<BlockRecord> records(count);
    for (unsigned k = 0; k < count; ++k) {
      uint64_t record[kBlockRecordWords];
      const uint32_t start = end + kRingWords * count - kBlockRecordWords * (count - k);
      for (unsigned i = 0; i < kBlockRecordWords; ++i) {
        record[i] = words[(start + i) % kRingWords];
      }
      records[k].header = record[0];
      records[k].time = record[1];
      memcpy(records[k].values, &record[3], sizeof records[k].values);
    }
    // Before the ring first fills, the oldest places hold no record yet.
    std::erase_if(records, [](const BlockRecord& record) { return record.header == 0; });
    return records;
  }

  uint64_t ring = 0;
};

TEST_F(GrennSamples, KickSamplePointsWriteTheirCountersIntoTheRing) {
  Capture(/*options=*/2, /*options2=*/2);
  RunSampledJob();
  ASSERT_FALSE(host.HasCrashed());
  const std::span<uint64_t> ring = Ring();
  // Two records of one entry: header, time, cycles and the first tag, the slot, the value.
  for (unsigned record = 0; record < 2; ++record) {
    const uint64_t* words = &ring[5 * record];
    EXPECT_EQ(words[0] >> 48, 0xfeedu) << record;
    EXPECT_EQ((words[0] >> 14) & 3, record + 1) << record;  // kick start, then kick end
    EXPECT_EQ((words[0] >> 16) & 0xffffffff, 0xb2u) << record;
    EXPECT_EQ(words[2] >> 32, 0xa1u) << record;
    EXPECT_EQ(words[4], 0x1234u) << record;
  }
  EXPECT_LT(ring[1], ring[6]);  // the end sample is later
  EXPECT_EQ(host.config().sample_write, 8u * 10);
  EXPECT_EQ(board.gpu.Get(base::Register32{kLatch}), 257u);
  // The DM's tag register holds the two words of the kick.
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kTag[2]), uint64_t{0xa1} << 32 | 0xb2);
}

TEST_F(GrennSamples, CaptureModeOneRecordsTheExtendedBlocksOfTheDmAtWork) {
  Capture(/*options=*/1, /*options2=*/2);
  host.runtime().capture_mode = 1;
  RunSampledJob();
  ASSERT_FALSE(host.HasCrashed());
  // Only the compute DM's block holds data, so every record is one block: its work so far, the
  // kicks it started and the kicks it ended. The GPU stays on and the sampler goes on writing, so
  // the host reads as a host must: back from the write offset, which moves once a record is whole.
  const std::vector<BlockRecord> records = LatestBlockRecords();
  ASSERT_FALSE(records.empty());
  const auto compute_kicks = static_cast<uint32_t>(std::ranges::count_if(
      board.gpu.kicks(), [](const GrennGpu::Kick& kick) { return kick.dm == 2; }));
  ASSERT_EQ(compute_kicks, 1u);
  const BlockRecord* previous = nullptr;
  for (const BlockRecord& record : records) {
    EXPECT_EQ(record.header, kOneBlock);
    EXPECT_GT(record.values[0], 0u);
    EXPECT_LE(record.values[0], board.gpu.Work(2));
    EXPECT_EQ(record.values[1], compute_kicks);
    EXPECT_LE(record.values[2], record.values[1]);
    if (previous != nullptr) {
      EXPECT_GT(record.time, previous->time);
      EXPECT_GE(record.values[0], previous->values[0]);
    }
    previous = &record;
  }
  // One tag register serves every DM in this mode.
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kTag[0]), uint64_t{0xa1} << 32 | 0xb2);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kTag[2]), 0u);
}

TEST_F(GrennSamples, ThePeriodicSamplerSamplesUntilItIsParkedForThePowerDown) {
  host.ManagePower(3);
  host.Restart();
  Capture(/*options=*/1, /*options2=*/2);
  RunSampledJob();
  ASSERT_FALSE(host.HasCrashed());
  // The kick woke the sampler, which took periodic samples, and the power-down parked it.
  chip.RunFor(10 * kMillisecond);
  EXPECT_EQ(board.murno.state(), 0u);
  const uint32_t written = host.config().sample_write;
  EXPECT_GT(written, 0u);
  unsigned periodic = 0;
  const std::span<uint64_t> ring = Ring();
  // The ring has wrapped many times over, so records need not start at multiples of their size.
  for (const uint64_t word : ring) {
    periodic += word >> 48 == 0xfeed && ((word >> 14) & 3) == 3;
  }
  EXPECT_GE(periodic, 1u);
  chip.RunFor(2 * kMillisecond);
  EXPECT_EQ(host.config().sample_write, written) << "still sampling after the park";
}

// Counter types 0 and 1 of a kick sample are a pixel command's: its statistics block's two counts
// while no sample came before, then its partial-render count. Another command gives 0, and a
// sample of nothing but zeros is not written.
TEST_F(GrennSamples, TheRenderCountersOfAKickSampleComeFromItsPixelCommand) {
  struct Case {
    uint32_t kind;
    bool written;
  };
  for (const Case each : {Case{1, true}, Case{0, false}}) {
    Capture(/*options=*/2, /*options2=*/2);
    abi::RuntimeBlock& block = host.runtime();
    block.register_list[0] = {.control = 0, .companion_value = 1, .position = 0};  // type 1
    const uint64_t counts = host.AllocatePages(16);
    host.At<uint64_t>(counts) = 5;
    host.At<uint64_t>(counts + 8) = 6;
    const uint64_t record = host.AllocatePages(sizeof(abi::PixelCommand));
    host.At<abi::PixelCommand>(record).kind = each.kind;
    host.At<abi::PixelCommand>(record).partial_renders = 7;
    host.At<abi::PixelCommand>(record).pb_statistics = GrennHost::Virtual(counts);
    const uint32_t written = host.config().sample_write;
    RunSampledJob(GrennHost::Virtual(record));
    ASSERT_FALSE(host.HasCrashed());
    if (!each.written) {
      EXPECT_EQ(host.config().sample_write, written) << each.kind;
      continue;
    }
    const std::span<uint64_t> ring = Ring();
    EXPECT_EQ(ring[4], uint64_t{5 + 6} << 15);
    EXPECT_EQ(ring[9], 7u);
  }
}

// The register list that a power-up applies starts the samples afresh: the first kick sample after
// it takes the render counts from the statistics block again, as the very first sample did.
TEST_F(GrennSamples, APowerUpStartsTheKickSamplesAfresh) {
  host.ManagePower(3);
  host.Restart();
  Capture(/*options=*/2, /*options2=*/2);
  host.runtime().register_list[0] = {.control = 0, .companion_value = 1, .position = 0};  // type 1
  const uint64_t counts = host.AllocatePages(16);
  host.At<uint64_t>(counts) = 5;
  host.At<uint64_t>(counts + 8) = 6;
  const uint64_t record = host.AllocatePages(sizeof(abi::PixelCommand));
  host.At<abi::PixelCommand>(record).kind = 1;
  host.At<abi::PixelCommand>(record).partial_renders = 7;
  host.At<abi::PixelCommand>(record).pb_statistics = GrennHost::Virtual(counts);
  RunSampledJob(GrennHost::Virtual(record));
  chip.RunFor(10 * kMillisecond);
  ASSERT_EQ(board.murno.state(), 0u) << "powered down between the jobs";
  RunSampledJob(GrennHost::Virtual(record));
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(host.power().power_ups, 2u);
  // Four records of one entry, two per job: the value is the record's fifth word.
  const std::span<uint64_t> ring = Ring();
  ASSERT_EQ(host.config().sample_write, 8u * 20);
  EXPECT_EQ(ring[4], uint64_t{5 + 6} << 15);
  EXPECT_EQ(ring[9], 7u);
  EXPECT_EQ(ring[14], uint64_t{5 + 6} << 15);
  EXPECT_EQ(ring[19], 7u);
}

// With both bits of the second options byte a periodic sample is preceded by a record of the
// extended counter blocks that hold data; with bit 1 alone it is not.
TEST_F(GrennSamples, PeriodicSamplesCarryTheExtendedBlocksWhenTheHostAsks) {
  struct Case {
    uint8_t options2;
    bool extended;
  };
  for (const Case each : {Case{3, true}, Case{2, false}}) {
    Capture(/*options=*/1, each.options2);
    RunSampledJob();
    chip.RunFor(kMillisecond);
    ASSERT_FALSE(host.HasCrashed());
    // One block, the compute DM's, holds data: four 8-byte units, with all-ones tags.
    constexpr uint64_t kHeader = 0xfeed00000000c003 | uint64_t{0xffffffff} << 16 | 4 << 6;
    // The ring has wrapped many times over: a record may have been overwritten in part by later
    // ones, so only whole pairs of records are judged.
    const std::span<uint64_t> ring = Ring();
    unsigned headers = 0;
    unsigned pairs = 0;
    for (unsigned i = 0; i < kRingWords; ++i) {
      if (ring[i] != kHeader) {
        continue;
      }
      ++headers;
      const uint64_t next = ring[(i + 8) % kRingWords];
      if (next >> 48 != 0xfeed || ((next >> 14) & 3) != 3) {
        continue;  // the periodic sample's own record follows the blocks
      }
      ++pairs;
      EXPECT_EQ(ring[(i + 2) % kRingWords], uint64_t{0xffffffff} << 32);
      EXPECT_EQ(ring[(i + 3) % kRingWords], 0u);
      const uint64_t values = ring[(i + 4) % kRingWords];
      EXPECT_LE(static_cast<uint32_t>(values), board.gpu.Work(2));
      EXPECT_EQ(values >> 32, 1u) << "the kicks the compute DM started";
    }
    EXPECT_EQ(pairs != 0, each.extended) << int{each.options2};
    EXPECT_EQ(headers != 0, each.extended) << int{each.options2};
  }
}

TEST_F(GrennSamples, AQuiesceWhileTheSamplerSamplesDoesNotWaitForEver) {
  Capture(/*options=*/1, /*options2=*/2);
  RunSampledJob();
  ASSERT_FALSE(host.HasCrashed());
  // The GPU stays on, so the sampler goes on sampling until the pause for the handover.
  const uint32_t sampling = host.config().sample_write;
  chip.RunFor(kMillisecond);
  ASSERT_NE(host.config().sample_write, sampling);
  host.Command(abi::MakeCommand(abi::Command::kQuiesce, host.handoff().sequence));
  host.AnswerHandover();
  EXPECT_FALSE(host.HasCrashed());
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(GrennKicks, TimestampsAroundAKickGiveItsTimesAndUsage) {
  // The records lie below the host's timestamp area, which spans 64 MB from its start.
  const uint64_t records = host.AllocatePages(256);
  const uint64_t area = host.AllocatePages(4096);
  host.hardware().timestamp_area = GrennHost::Virtual(area);
  const auto word = [&](unsigned n) -> uint64_t& { return host.At<uint64_t>(records + 8 * n); };
  // The usage target, the range record and its two words, the host record: its start
  // destination lies in the timestamp area, its end destination outside it.
  const uint64_t usage = records;
  const uint64_t range = records + 8;
  const uint64_t host_record = records + 32;
  word(1) = GrennHost::Virtual(records + 24);  // earliest start
  word(2) = GrennHost::Virtual(records + 56);  // latest end
  word(4) = GrennHost::Virtual(area + 16);
  word(5) = GrennHost::Virtual(records + 48);  // outside the area: not written
  abi::SkuTimestamp stamp{.word = 25u | 1u << 31,
                          .usage_target = GrennHost::Virtual(usage),
                          .range = GrennHost::Virtual(range),
                          .host = GrennHost::Virtual(host_record),
                          .tag = 0x77};
  GrennStream before;
  before.Record(stamp);
  // The end charges the kick's elapsed time into a command record's usage fields.
  const uint64_t charged = host.AllocatePages(sizeof(abi::ComputeCommand));
  stamp.word = 25;
  stamp.command = GrennHost::Virtual(charged);
  GrennStream after;
  after.Record(stamp);
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute({.before = before, .after = after}));
  channel.Submit();
  Settle();
  ASSERT_FALSE(host.HasCrashed());
  ASSERT_EQ(channel.Stamp(0), 0u);
  const uint64_t start = board.gpu.Get(grenn::gpu::PipeStart(2));
  const uint64_t end = board.gpu.Get(grenn::gpu::PipeEnd(2));
  EXPECT_EQ(end - start, 20u * 24);  // the model's 20 microseconds
  // The slot's usage counter reached the target: the kick's ticks.
  EXPECT_EQ(word(0), 20u * 24);
  EXPECT_EQ(word(3), start);
  EXPECT_EQ(word(7), end);
  EXPECT_EQ(host.At<uint64_t>(area + 16), start * 125 / 3);
  EXPECT_EQ(word(4), 0u) << "the start destination is cleared";
  EXPECT_EQ(word(6), 0u) << "outside the area";
  EXPECT_EQ(word(5), GrennHost::Virtual(records + 48));
  // 480 ticks are 0.02 ms, which rounds to no whole millisecond.
  EXPECT_EQ(host.At<abi::ComputeCommand>(charged).elapsed_ms, 0u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST_F(GrennKicks, TheComputePreemptionPeriodStopsARunningComputeKick) {
  host.config().compute_preemption = 2;            // progress ticks of 1 ms
  host.PostControl(abi::ControlWord{.type = 25});  // the firmware copies it at its next tick
  board.gpu.script = GrennGpu::Hanging;
  GrennChannel channel(host, {.number = 4, .dm = 2});
  channel.Push(channel.Compute());
  channel.Submit();
  chip.RunFor(kMillisecond / 2);
  ASSERT_EQ(board.gpu.running(), 1u);
  chip.RunFor(4 * kMillisecond);
  ASSERT_FALSE(host.HasCrashed());
  // The stop ended the kick; a requested stop finishes it as it stands, not to be issued again.
  ASSERT_EQ(board.gpu.kicks().size(), 1u);
  EXPECT_TRUE(board.gpu.kicks()[0].stopped);
  EXPECT_EQ(channel.Stamp(0), 0u);
  EXPECT_EQ(board.gpu.Get(grenn::gpu::kComputeControl) >> 14 & 3, 2u);
}

}  // namespace
}  // namespace sim
