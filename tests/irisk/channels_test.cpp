// Commands, the log, shared memory and doorbells, with page wiring on; and what a command costs
// without it.

#include <map>

#include "base/fourcc.h"
#include "sim/host/irisk/command_cost.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Header;
using testing::HasSubstr;

// Added to an address that kMalloc gave, this reaches the same memory a second way: a word stored
// once reads back at both addresses, and after the free the alias must fault too.
constexpr uint64_t kCachedAlias = uint64_t{1} << 32;
constexpr unsigned kCommandDoorbell = 1;

TEST_F(IriskProbe, AThousandCommandsAreAnsweredInPlaceAndSomeOutOfOrder) {
  Memory& memory = chip_.host_memory();
  struct Sent {
    int number;
    std::vector<uint8_t> payload;
  };
  std::map<uint32_t, Sent> outstanding;
  int overtaken = 0;
  int newest = 0;
  // Runs once for each answer. The slot's address identifies the message, since an answer comes
  // back in the memory of its command; an unknown or repeated address makes at() throw.
  channels_.channel("IO").on_receive = [&](const Slot& slot) {
    // A copy, because the erase on the next line destroys the map's entry.
    const Sent sent = outstanding.at(slot.address);
    outstanding.erase(slot.address);
    EXPECT_EQ(slot.argument1, sizeof(Header) + sent.payload.size());
    EXPECT_EQ(BytesAt(slot.address + sizeof(Header), sent.payload.size()), Inverted(sent.payload));
    // newest is the highest number answered so far, so answers in the order 0, 2, 1 count one
    // overtaken.
    overtaken += sent.number < newest;
    newest = std::max(newest, sent.number);
    // Freed last, once the payload has been compared: the allocator may give the address to a
    // later message.
    chip_.host_allocator().Free(slot.address);
  };

  for (int number = 0; number < 1000; ++number) {
    // Most share their pages with their neighbours; a few span several.
    const std::vector<uint8_t> payload = RandomBytes(random_.Below(number % 20 ? 3000 : 40000));
    const uint32_t length = sizeof(Header) + payload.size();
    const uint32_t address = chip_.host_allocator().Allocate(length);
    memory.Store(address, Header{.id = random_.Chance(0.2) ? Id::kInvertLater : Id::kInvert});
    memory.CopyIn(address + sizeof(Header), payload);
    // Recorded before the post, so that the callback finds the entry however soon the answer
    // comes.
    outstanding[address] = {number, payload};
    channels_.Post("IO", {address, length, length});
  }
  chip_.RunUntil("the last answers", [&] { return outstanding.empty(); });
  // A fifth of the commands, some 200 of 1000, ask for a late answer; half of that leaves room for
  // chance.
  EXPECT_GT(overtaken, 100);
}

TEST_F(IriskProbe, AMessageIsUnwiredOnceItIsAnswered) {
  // The message takes a whole 16 KiB although 100 bytes are sent, so that no neighbour's wiring
  // keeps its page reachable.
  const uint32_t address = chip_.host_allocator().Allocate(0x4000, 0x4000);
  chip_.host_memory().Store(address, Header{.id = Id::kInvertLater});
  channels_.Post("IO", {address, 100, 100});
  channels_.Await("IO", address);
  ExpectFaultAt(address);
}

// While the host is stalled, 800 lines are printed, of which the first 512 survive. Printing then
// resumes at number 512, so the log must read 0 to 1111 without a gap; a lost older line or a
// surviving newer one would break the sequence.
TEST_F(IriskProbe, AStalledHostLosesTheNewestLinesAndNothingElse) {
  const size_t boot_lines = Log().size();
  channels_.SetStalled(true);
  std::vector<uint32_t> messages;
  for (uint64_t i = 0; i < 8; ++i) {
    messages.push_back(Post(Id::kPrint, {i * 100, 100}));
  }
  chip_.RunFor(50 * kMillisecond);
  EXPECT_FALSE(channels_.channel("IO").CanSend());
  channels_.SetStalled(false);
  for (const uint32_t message : messages) {
    EXPECT_EQ(Await(message).header.status, irisk_probe::kDone);
  }
  // More lines than survived the stall, so they arrive whole only if room in the log is used
  // again.
  Do(Id::kPrint, {512, 600});

  ASSERT_EQ(Log().size() - boot_lines, 512u + 600);
  for (size_t line = 0; line < 512 + 600; ++line) {
    ASSERT_EQ(Log()[boot_lines + line],
              fmt::format("line {} of the probe, which squares to {}", line, line * line));
  }
}

TEST_F(IriskProbe, BootArgumentsMayLieInAPageOfTheirOwn) {
  // The boot information starts 64 bytes before the end of a 16 KiB page. Index 2 is the last of
  // the three arguments, and index 3 must be refused.
  host_.Restart({.arguments = {11, 22, 33}, .boot_info_offset = 0x4000 - 64});
  EXPECT_EQ(Do(Id::kBootArg, {2}).words[0], 33u);
  EXPECT_FALSE(Succeeds(Id::kBootArg, {3}));
}

TEST_F(IriskProbe, SharedMemoryIsTaggedAndWiredUntilItIsFreed) {
  const struct {
    // The second case differs from MISC only in its top bit, which the host does not see; cache
    // mode 2 sends no tag at all.
    uint32_t tag, cache_mode, sent;
  } kCases[] = {
      {base::FourCc("MISC"), 0, 0x4D495343}, {0xCD495343, 0, 0x4D495343},
      {base::FourCc("VRAW"), 1, 0x801B4837}, {base::FourCc("\0\0a0"), 1, 0x80100020},
      {base::FourCc("A BC"), 1, 0x41204243}, {base::FourCc("MISC"), 2, 0},
  };
  const auto& blocks = channels_.blocks().blocks();
  uint64_t address = 0;
  // Nothing is freed in this loop: address ends as the last block's, and the five before it stay
  // allocated for the count below.
  for (const auto& [tag, cache_mode, sent] : kCases) {
    const Command answer = Do(Id::kMalloc, {100, tag, cache_mode});
    address = answer.words[0];
    EXPECT_EQ(blocks.at(address).tag, sent);
    EXPECT_EQ(blocks.at(address).size, 0x4000u);
    EXPECT_EQ(blocks.at(address).handle, answer.words[1]);
  }
  // The last word of the block: 100 bytes were asked for, but all 0x4000 must be usable.
  chip_.host_memory().Store<uint32_t>(address + 0x3ffc, 0xfeed);
  EXPECT_EQ(Do(Id::kPeek, {address + 0x3ffc}).words[0], 0xfeedu);
  EXPECT_EQ(Do(Id::kPeek, {address + 0x3ffc + kCachedAlias}).words[0], 0xfeedu);

  // A size of zero, one that passes 32 bits when rounded up to 0x4000, and a free of address 0
  // must be settled without ringing the host. The request above the host's own limit comes after
  // the comparison.
  const uint64_t requests = host_.board.mailbox.rings(3);
  EXPECT_FALSE(Succeeds(Id::kMalloc, {0, 1}));
  EXPECT_FALSE(Succeeds(Id::kMalloc, {0xffff'fff0, 1}));
  Do(Id::kFree, {0});
  EXPECT_EQ(host_.board.mailbox.rings(3), requests);
  EXPECT_FALSE(Succeeds(Id::kMalloc, {channels_.blocks().largest_block + 1, 1}));

  Do(Id::kFree, {address});
  EXPECT_FALSE(blocks.contains(address));
  // Five of these, the log's entries and the buffer records.
  EXPECT_THAT(host_.debug.Info("SharedMemoryManager"), HasSubstr("outstanding allocations = 7"));
  ExpectFaultAt(address + kCachedAlias);
}

TEST_F(IriskProbe, CadenceCoalescesDoorbellsAndNeverStrandsOne) {
  const auto rings = [&] { return host_.board.mailbox.rings(kCommandDoorbell); };
  Do(Id::kCadence, {0, 2000});
  const uint64_t before = rings();
  std::vector<uint32_t> messages;
  for (int i = 0; i < 8; ++i) {
    messages.push_back(Post(Id::kEmpty));
  }
  chip_.RunFor(10 * kMillisecond);
  // Eight answers within the 2000 us share one ring.
  EXPECT_EQ(rings() - before, 1u);
  std::ranges::for_each(messages, [&](uint32_t message) { Await(message); });

  // The one timer is taken, so the second manager keeps ringing at once.
  Do(Id::kCadence, {1, 2000});
  EXPECT_THAT(host_.debug.Info("DovelChMan03"), HasSubstr("cadence = 0 us"));
  // The first value is just past a second; the second, in nanoseconds, exceeds 2^32 by 32,704 and
  // would pass for a short cadence if cut to 32 bits. A refused value leaves the cadence at 0, not
  // at the earlier 2000.
  for (const uint64_t too_long : {1'000'001, 4'295'000}) {
    Do(Id::kCadence, {0, too_long});
    EXPECT_THAT(host_.debug.Info("DovelChMan01"), HasSubstr("cadence = 0 us"));
  }

  // Posted without waiting, since the new cadence holds back this command's own ring. Setting it
  // to 0 must then release that ring and add its own, hence two.
  Post(Id::kCadence, {0, 900'000});
  chip_.RunFor(kMillisecond);
  const uint64_t held_back = rings();
  Await(Post(Id::kCadence, {0, 0}));
  EXPECT_EQ(rings() - held_back, 2u);
}

TEST_F(IriskProbe, TokenWaitsForTheHost) {
  namespace handshake = vrm::handshake;
  ChannelMailbox& mailbox = host_.board.mailbox;
  Do(Id::kTokenGive);
  EXPECT_EQ(mailbox.Scratch(handshake::kToken), handshake::kTokenPosted);
  // The token is still posted, so this second give stays unanswered until the host clears the
  // register.
  const uint32_t second = Post(Id::kTokenGive);
  chip_.RunFor(kMillisecond);
  EXPECT_TRUE(channels_.channel("IO").received.empty());
  mailbox.SetScratch(handshake::kToken, 0);
  Await(second);
  Do(Id::kTokenGet);
  EXPECT_EQ(mailbox.Scratch(handshake::kToken), 0u);
}

TEST_F(IriskProbe, AFailedAssertionIsMarkedAsSuch) {
  // Posted rather than awaited: its words are zero, which fails the assertion, so no answer comes.
  Post(Id::kAssert);
  host_.CollectCoreDump();
  EXPECT_EQ(host_.board.mailbox.Scratch(vrm::kCoreDumpStatusRegister), 0x8042007u);
  EXPECT_TRUE(HasLogged("command.words[0] != 0"));
}

TEST_F(IriskProbe, ASmashedStackStopsTheImage) {
  Post(Id::kSmashStack);
  host_.CollectCoreDump();
  EXPECT_TRUE(HasLogged("stack smashed"));
}

// The pool gives a task twice the stack it asks for, and at least 8 KiB. One that stays within it
// ends, and the probe answers; one that writes past its stack's bottom is caught as it ends, or by
// a tick while it waits, and stops the image, naming the task and the stack it had.
constexpr uint64_t kDeepTaskGets = 8192;
// A tick looks at one of the kernel's 192 tasks; at 1 kHz, each within 192 ms.
constexpr Time kEveryTaskLookedAt = 250 * kMillisecond;

TEST_F(IriskProbe, ATaskWithinItsStackEnds) {
  EXPECT_EQ(Do(Id::kOutgrowStack, {kDeepTaskGets - 1024}).words[0], 1u);
  EXPECT_FALSE(HasLogged("stack overflow"));
}

TEST_F(IriskProbe, ATaskThatOutgrowsItsStackStopsTheImage) {
  // Keeps the task on the 8 KiB minimum, which the expected log line names.
  static_assert(2 * irisk_probe::kDeepTaskStack <= kDeepTaskGets);
  Post(Id::kOutgrowStack, {kDeepTaskGets});
  host_.CollectCoreDump();
  EXPECT_TRUE(HasLogged("task DEEP has outgrown its stack of 8192 bytes"));
  EXPECT_TRUE(HasLogged("ASSERT: "));
  EXPECT_TRUE(HasLogged("stack overflow"));
}

TEST_F(IriskProbe, ATaskThatOutgrowsItsStackIsCaughtWhileItWaits) {
  Post(Id::kOutgrowStack, {kDeepTaskGets, irisk_probe::kDeepTaskTicks});
  chip_.RunFor(kEveryTaskLookedAt);
  EXPECT_TRUE(HasLogged("task DEEP has outgrown its stack of 8192 bytes"));
  host_.CollectCoreDump();
  EXPECT_TRUE(HasLogged("stack overflow"));
}

TEST_F(IriskProbe, BacktraceFollowsTheFrameChainToTheTasksEntry) {
  std::string chain;
  for (const uint64_t address : Do(Id::kBacktrace).words) {
    chain += host_.board.core.firmware().Describe(address) + " < ";
  }
  // The innermost frame must be the probe's own; the class without '<' holds the first match to
  // that one entry.
  EXPECT_THAT(chain, testing::ContainsRegex("^irisk_probe::[^<]*< .*CController::Run"));
}

TEST_F(IriskProbe, RandomSlotsAndDebugRequestsNeverFaultIt) {
  const uint32_t message = chip_.host_allocator().Allocate(0x10000);
  const std::vector<uint32_t> handles = {0, host_.debug.HandleOf("Dovel"),
                                         host_.debug.HandleOf("PROBE"),
                                         host_.debug.HandleOf("GPIO")};
  for (int round = 0; round < 1500; ++round) {
    // The offset is at most 0x3ffc and the length below 0x8000, so the message stays inside the
    // 0x10000 bytes.
    const uint32_t address = message + 4 * random_.Below(0x1000);
    const Id id = random_.Chance(0.5) ? Id::kInvert : static_cast<Id>(random_.Between(100, 0xffff));
    chip_.host_memory().Store(address, Header{.id = id});
    channels_.Post("IO", {address, static_cast<uint32_t>(random_.Below(round % 2 ? 20 : 0x8000)),
                          static_cast<uint32_t>(random_.Between(1, 0x8000))});
    // Awaited before the next round, which may write its header over this message.
    channels_.Await("IO", address);

    // The firmware takes a room on trust, and any of the first two words may be one.
    constexpr uint32_t kRoom = 2000;
    std::vector<uint8_t> request = RandomBytes(80);
    auto& report = *reinterpret_cast<vrm::sDebugObjectReport*>(request.data());
    const uint16_t code = random_.Below(32);
    report.header.code = static_cast<vrm::eDebugRequest>(code);
    report.header.trace = random_.Chance(0.2);
    // For these codes the first word may be a room, so it is kept below the kRoom bytes that the
    // exchange provides. Half of the other requests get a handle looked up beforehand, to reach
    // beyond the handle check; the rest keep random bytes.
    if (code <= 3 || (code >= 20 && code <= 22) || code == 25) {
      report.handle = random_.Below(kRoom);
    } else if (random_.Chance(0.5)) {
      report.handle = handles[random_.Below(handles.size())];
    }
    if ((code >= 8 && code <= 10) || code == 19) {
      report.room = random_.Below(kRoom);
    }
    host_.debug.Exchange(request, kRoom);
  }
  // Surviving is not enough: the image must still answer a command and know its object by the same
  // handle.
  EXPECT_FALSE(channels_.HasCoreDump());
  Do(Id::kEmpty);
  EXPECT_EQ(host_.debug.HandleOf("PROBE"), handles[2]);
}

TEST(IriskCommands, AnEmptyCommandStaysWithinItsBudget) {
  Chip chip;
  // The median ignores a few slow commands, so only a shift in the typical cost fails this.
  EXPECT_LE(MedianCommandCost(chip), 3000u);
}

}  // namespace
}  // namespace sim
