// "profile": masks set by text and by records, the trace ring, and the host's queue.

#include "lumo/abi/profile.h"

#include <algorithm>
#include <string>

#include "lumo/abi/operations.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::profile;
using mailbox::kProfile;

// Requests go to the instance that the "profile" announcement names, looked up afresh on each
// call, so that announcement must have arrived before the first request.
struct Profile : Lumo {
  void SetUp() override { host.Boot(); }

  LumoHost::Response Ask(uint16_t operation, std::span<const uint8_t> input = {}) {
    const auto entry =
        std::ranges::find(host.announcements(), "profile", &LumoHost::Announcement::name);
    EXPECT_NE(entry, host.announcements().end());
    return host.Request(kProfile, entry->instance, operation, input);
  }

  // Sends the text with a closing zero byte, which the string's own iterators leave out.
  LumoHost::Response Configure(const std::string& text) {
    std::vector<uint8_t> input(text.begin(), text.end());
    input.push_back(0);
    return Ask(kConfigureByText, input);
  }

  // Reads the masks back as a packed array and takes the number of records from the answer's size.
  // An empty answer gives an empty vector and skips the copy.
  std::vector<Configuration> Configurations() {
    const auto entry =
        std::ranges::find(host.announcements(), "profile", &LumoHost::Announcement::name);
    const LumoHost::Response response = host.RequestWithBuffers(
        kProfile, entry->instance, KALP_OP_GET_PROPERTY, Pack(uint32_t{kConfigurations}), 0x4000);
    EXPECT_EQ(response.status, KALP_ST_OK);
    std::vector<Configuration> records(response.data.size() / sizeof(Configuration));
    if (!records.empty()) {
      std::memcpy(records.data(), response.data.data(), records.size() * sizeof(Configuration));
    }
    return records;
  }
};

TEST_F(Profile, TextSetsTheMasksAndABadEntryResetsThemAll) {
  host.RunUntil("the announcement", [&] {
    return std::ranges::find(host.announcements(), "profile", &LumoHost::Announcement::name) !=
           host.announcements().end();
  });
  // The boot's configuration, read back as records of the profilers that have any mask set.
  EXPECT_FALSE(Configurations().empty());

  // Each entry is profiler:index:value in hexadecimal, so "c:2:ff" comes back as profiler 12 with
  // the value 0xff.
  ASSERT_EQ(Configure("6:1:3,c:2:ff").status, KALP_ST_OK);
  std::vector<Configuration> records = Configurations();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].profiler, 6u);
  EXPECT_EQ(records[0].index, 1u);
  EXPECT_EQ(records[0].value, 3u);
  EXPECT_EQ(records[1].profiler, 12u);
  EXPECT_EQ(records[1].value, 0xffu);

  // A field missing, one too many, capital digits, an index of 9, and a good entry followed by a
  // bad one. The last shows that a valid first entry does not survive a later bad one.
  for (const char* bad : {"7:0", "6:1:3:4", "6:1:FF", "6:9:1", "6:1:3,x:0:1"}) {
    // Sets a known mask before each bad text; without it an empty list afterwards would not prove
    // that the bad text had cleared anything.
    ASSERT_EQ(Configure("6:1:3").status, KALP_ST_OK);
    EXPECT_EQ(Configure(bad).status, KALP_ST_ERROR) << bad;
    EXPECT_TRUE(Configurations().empty()) << bad;
  }
  // A record for a profiler that does not exist.
  const Configuration absent{3, 0, MaskOperation::kSet, 1, {}};
  EXPECT_EQ(Ask(KALP_OP_SET_PROPERTY, Pack(uint32_t{kConfigurations}, absent)).status,
            KALP_ST_UNSUPPORTED);
  // Number 14 is refused as a bad argument, where 3 above is refused as unsupported, so the two
  // statuses must stay distinct.
  const Configuration beyond{14, 0, MaskOperation::kSet, 1, {}};
  EXPECT_EQ(Ask(KALP_OP_SET_PROPERTY, Pack(uint32_t{kConfigurations}, beyond)).status,
            KALP_ST_BAD_ARGUMENT);
}

TEST_F(Profile, RecordsReachTheHostsQueueInOrder) {
  constexpr uint32_t kSlots = 8;
  const uint64_t queue = host.AllocatePages(0x4000);
  // The capacity is in bytes and counts the records alone, without the header: 8 slots of 48 bytes
  // are 384. It must be in place before the setup request, which has the hub look at the queue.
  host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, capacity), kSlots * 48);
  // Keeping the newest 0 records empties the ring, so that the write offset below counts just the
  // three flush markers.
  Ask(kKeepNewest, Pack(0u));
  ASSERT_EQ(
      Ask(KALP_OP_SET_PROPERTY, Pack(uint32_t{kHostQueue}, QueueSetup{1, 0x4000, queue})).status,
      KALP_ST_OK);
  // Clears earlier reports, so that the notice awaited below comes from these flushes.
  host.Take(kProfile);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Ask(kFlush).status, KALP_ST_OK);
  }
  host.RunUntil("the notice", [&] {
    return std::ranges::any_of(host.reports(kProfile), [](const LumoHost::Record& record) {
      return record.header.type == kRecordProfileQueue;
    });
  });
  chip.RunFor(5 * kMillisecond);
  const uint32_t written = host.memory().Load<uint32_t>(queue + offsetof(QueueHeader, writeOffset));
  ASSERT_EQ(written, 3 * 48u);
  uint32_t sequence = 0;
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const auto record = host.memory().Load<TraceRecord>(queue + sizeof(QueueHeader) + slot * 48);
    EXPECT_EQ(record.code, kFlushMarkerCode);
    // The first record's sequence number depends on what was traced before, so it merely sets the
    // start for the comparisons that follow.
    if (slot != 0) {
      EXPECT_EQ(record.sequence, sequence + 1);
    }
    sequence = record.sequence;
  }

  // The ring gives way to the host's queue only up to one empty slot.
  for (uint32_t i = 0; i < 10; ++i) {
    // With the 3 markers already there, 13 records compete for 8 slots. Nobody moves the read
    // offset, so copying stops at 7 slots, or 336 bytes; an eighth would wrap the write offset
    // round to the read offset, and a full queue would look empty.
    Ask(kFlush);
  }
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(host.memory().Load<uint32_t>(queue + offsetof(QueueHeader, writeOffset)),
            (kSlots - 1) * 48u);

  // A kick that finds nothing to copy still tells the host where the queue stands.
  Ask(kKeepNewest, Pack(0u));
  host.Take(kProfile);
  ASSERT_EQ(Ask(kKick).status, KALP_ST_OK);
  host.RunUntil("the notice of a kick", [&] {
    return std::ranges::any_of(host.reports(kProfile), [](const LumoHost::Record& record) {
      return record.header.type == kRecordProfileQueue;
    });
  });
}

TEST_F(Profile, AQueueLargerThanItsMemoryIsRefused) {
  const uint64_t queue = host.AllocatePages(0x4000);
  // The capacity alone equals the 0x4000 bytes of memory, so the header in front of the records
  // pushes their end past it.
  host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, capacity), 0x4000);
  EXPECT_EQ(
      Ask(KALP_OP_SET_PROPERTY, Pack(uint32_t{kHostQueue}, QueueSetup{1, 0x4000, queue})).status,
      KALP_ST_ERROR);
  // A refused setup leaves no queue behind: the property reads back as zero.
  EXPECT_EQ(Ask(KALP_OP_GET_PROPERTY, Pack(uint32_t{kHostQueue})).data, Pack(0u));
}

// Offsets that the host has broken leave its queue as it was: nothing is copied into it, and the
// write offset stays; once the host mends them, records come again.
TEST_F(Profile, AQueueWithABrokenOffsetIsLeftAlone) {
  constexpr uint32_t kSlots = 8;
  constexpr uint32_t kBytes = kSlots * 48;
  const uint64_t queue = host.AllocatePages(0x4000);
  const uint64_t records = queue + sizeof(QueueHeader);
  host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, capacity), kBytes);
  Ask(kKeepNewest, Pack(0u));
  ASSERT_EQ(
      Ask(KALP_OP_SET_PROPERTY, Pack(uint32_t{kHostQueue}, QueueSetup{1, 0x4000, queue})).status,
      KALP_ST_OK);
  // A usable offset is a multiple of 48 below 384, so the last one is 336. The capacity itself is
  // already out of range, and 50 falls two bytes into the second record.
  const struct {
    const char* what;
    uint32_t read;
    uint32_t write;
  } kCases[] = {
      {"a read offset past the end", kBytes, 0},
      {"a write offset past the end", 0, kBytes},
      {"a write offset far past the pages", 0, 0x100000},
      {"a write offset inside a record", 0, 50},
      {"a read offset inside a record", 20, 0},
  };
  // A pattern over the whole record area makes a stray copy visible even where the write offset
  // has not moved.
  const std::vector<uint8_t> marks(kBytes, 0xA5);
  for (const auto& c : kCases) {
    host.memory().CopyIn(records, marks);
    host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, readOffset), c.read);
    host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, writeOffset), c.write);
    // The flush itself still succeeds, since the broken offsets hold up the copy to the host and
    // not the marker's entry in the ring.
    ASSERT_EQ(Ask(kFlush).status, KALP_ST_OK) << c.what;
    chip.RunFor(5 * kMillisecond);
    const std::span<const uint8_t> left = host.memory().Bytes(records, kBytes);
    EXPECT_TRUE(std::ranges::equal(left, marks)) << c.what;
    EXPECT_EQ(host.memory().Load<uint32_t>(queue + offsetof(QueueHeader, writeOffset)), c.write)
        << c.what;
  }
  // Both offsets are mended before the next flush, which then has a valid place to copy to.
  host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, readOffset), 0);
  host.memory().Store<uint32_t>(queue + offsetof(QueueHeader, writeOffset), 0);
  ASSERT_EQ(Ask(kFlush).status, KALP_ST_OK);
  chip.RunFor(5 * kMillisecond);
  EXPECT_GT(host.memory().Load<uint32_t>(queue + offsetof(QueueHeader, writeOffset)), 0u);
}

TEST_F(Profile, TheWakeProfilerCountsWhatWokeTheHost) {
  // Profiler "a" is number 10 in hexadecimal; its mask is set before the wake that is to be
  // counted.
  ASSERT_EQ(Configure("a:0:1").status, KALP_ST_OK);
  host.SetEndpointAsleep(mailbox::kAggregate1, true);
  // The request travels on one endpoint while another sleeps. Its last word, 9, is the reason,
  // which returns as the doorbell's value and picks the counter checked below.
  ASSERT_EQ(host.Request(mailbox::kMisc, 0, 39, Pack(0x10000001u, 2u, 279u, 9u)).status,
            KALP_ST_OK);
  host.RunUntil("the wake", [&] { return host.endpoint(mailbox::kAggregate1).last_doorbell == 9; });
  host.SetEndpointAsleep(mailbox::kAggregate1, false);
  chip.RunFor(5 * kMillisecond);
  const LumoHost::Response counters = Ask(kProfilerCommand, Pack(uint32_t{kWakeProfiler}, 0u, 0u));
  ASSERT_EQ(counters.status, KALP_ST_OK);
  ASSERT_EQ(counters.data.size(), kWakeReasons * sizeof(uint32_t));
  // The answer is an array of 32-bit counters indexed by reason, so reason 9 lies at byte 36.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(counters.data.data() + 9 * 4), 1u);
  EXPECT_EQ(Ask(kProfilerCommand, Pack(uint32_t{kWakeProfiler}, 0u, 1u)).status,
            KALP_ST_BAD_ARGUMENT);
}

}  // namespace
}  // namespace sim
