// "wakehint" on "aggregate1": hints that wake the host, and the aggregate dictionary.

#include "lumo/abi/wakehint.h"

#include "lumo/abi/operations.h"
#include "lumo/abi/record.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using mailbox::kAggregate1;

constexpr uint32_t kSlot = 2;  // of "wakehint" on "aggregate1"

struct WakeHint : Lumo {
  void SetUp() override { host.Boot(); }

  LumoHost::Response Ask(uint16_t operation, std::span<const uint8_t> input = {}) {
    return host.Request(kAggregate1, kSlot, operation, input);
  }

  /// The dictionary's records so far: each entry's kind, key and value.
  std::vector<aggregate::Entry> Entries() {
    std::vector<aggregate::Entry> entries;
    for (const LumoHost::Record& record : host.Take(kAggregate1)) {
      if (record.header.type == kRecordAggregate) {
        EXPECT_EQ(record.key, kSlot);
        entries.push_back(base::LoadUnaligned<aggregate::Entry>(record.body.data()));
      }
    }
    return entries;
  }
};

TEST_F(WakeHint, AnnouncesItselfInItsSlotAndDescribesItsReports) {
  const auto announced = [&] {
    return std::ranges::find(host.announcements(), "wakehint", &LumoHost::Announcement::name);
  };
  host.RunUntil("the announcement", [&] { return announced() != host.announcements().end(); });
  const LumoHost::Announcement& hint = *announced();
  EXPECT_EQ(hint.name, "wakehint");
  EXPECT_EQ(hint.endpoint, kAggregate1);
  EXPECT_EQ(hint.flags, KALP_SERVICE_STARTED);
  EXPECT_EQ(host.reports(kAggregate1).at(0).key, kSlot);

  std::vector<uint8_t> name = Pack(uint64_t{0});
  name.insert(name.end(), std::begin(aggregate::kSupportProperty),
              std::end(aggregate::kSupportProperty));
  EXPECT_EQ(Ask(KALP_OP_GET_PROPERTY_BY_NAME, name).data, std::vector<uint8_t>{1});
  const LumoHost::Response descriptor = Ask(KALP_OP_GET_INFO);
  ASSERT_EQ(descriptor.data.size(), 20u);
  EXPECT_EQ(descriptor.data.front(), 0x06);
  EXPECT_EQ(descriptor.data.back(), 0xC0);
}

TEST_F(WakeHint, AHintWakesASleepingHostWithItsReason) {
  host.Take(kAggregate1);
  ASSERT_EQ(Ask(KALP_OP_SET_VALUE, Pack(5u)).status, KALP_ST_OK);
  host.RunUntil("the hint", [&] { return host.reports(kAggregate1).size() == 1; });
  EXPECT_EQ(host.Take(kAggregate1)[0].body, Pack(5u));

  host.SetEndpointAsleep(kAggregate1, true);
  // A hint that nobody on the host asked for: from the app, through its command 39.
  ASSERT_EQ(host.Request(mailbox::kMisc, 0, 39, Pack(0x10000001u, 2u, 279u, 9u)).status,
            KALP_ST_OK);
  host.RunUntil("the wake", [&] { return host.endpoint(kAggregate1).last_doorbell == 9; });
  EXPECT_TRUE(host.reports(kAggregate1).empty());
  host.SetEndpointAsleep(kAggregate1, false);
  host.RunUntil("the held hint", [&] { return !host.reports(kAggregate1).empty(); });
  const LumoHost::Record held = host.Take(kAggregate1).at(0);
  EXPECT_EQ(held.body, Pack(9u));
  EXPECT_EQ(held.header.flags & kRecordWokeHost, kRecordWokeHost);
}

TEST_F(WakeHint, TheDictionaryBatchesOnceEnabled) {
  using namespace aggregate;
  host.Take(kAggregate1);
  // Kept until the dictionary is enabled, and then all sent.
  for (uint32_t key = 1; key <= 7; ++key) {
    ASSERT_EQ(Ask(kSetLater, Pack(key, 100 + key)).status, KALP_ST_OK);
  }
  for (int i = 0; i < 3; ++i) {
    Ask(kCountLater, Pack(40u, 7u));
  }
  chip.RunFor(5 * kMillisecond);
  EXPECT_TRUE(Entries().empty());
  Ask(kEnable);
  host.RunUntil("the batch", [&] { return host.reports(kAggregate1).size() >= 8; });
  std::vector<Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[6].kind, kValue);
  EXPECT_EQ(entries[6].key, 7);
  EXPECT_EQ(entries[6].value, 107u);
  EXPECT_EQ(entries[7].kind, kCountedOnce + 2);  // three times
  EXPECT_EQ(entries[7].value, 7u);

  // Seven "later" updates wait; the eighth sends them all.
  for (uint32_t key = 1; key <= 7; ++key) {
    Ask(kAddLater, Pack(key, 2u));
  }
  chip.RunFor(5 * kMillisecond);
  EXPECT_TRUE(Entries().empty());
  Ask(kFlagLater, Pack(99u));
  host.RunUntil("the second batch", [&] { return host.reports(kAggregate1).size() >= 8; });
  entries = Entries();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0].kind, kSum);
  EXPECT_EQ(entries[7].kind, kFlag);

  // A seventeenth key has no room.
  for (uint32_t key = 1; key <= 17; ++key) {
    Ask(kAddLater, Pack(key, 1u));
    if (key % 8 == 0) {
      Entries();
    }
  }
  Ask(kFlush);
  chip.RunFor(5 * kMillisecond);
  EXPECT_EQ(Entries().size(), 1u);
}

}  // namespace
}  // namespace sim
