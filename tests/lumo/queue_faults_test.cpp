// What the host may break in shared memory, and what the hub does when its own room runs out.

#include <algorithm>
#include <cstddef>

#include "lumo/abi/operations.h"
#include "lumo/abi/profile.h"
#include "lumo/abi/sensor.h"
#include "lumo/board.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using mailbox::kMisc;

constexpr uint16_t kEcho = 0;
constexpr uint16_t kCallInstance = 39;
constexpr uint32_t kEndpointStatistics = 227;
constexpr uint32_t kWakeHint = 0x10000001;

TEST(LumoQueues, OffsetsBeyondTheMappedMemoryStopTheHub) {
  struct Case {
    const char* what;
    uint32_t size_delta;  // added to the data area's size
    uint32_t read;
    uint32_t write;
  };
  const Case cases[] = {
      {"a data area larger than the memory", 64, 0, 64},
      {"a write offset beyond the data area", 0, 0, 0x100000},
  };
  for (const Case& c : cases) {
    Chip chip;
    LumoBoard board(chip);
    LumoHost host(board);
    host.Boot();
    host.ExpectCrash();
    HostQueue& commands = host.endpoint(kMisc).commands;
    commands.SetOffsets(commands.data_size() + c.size_delta, c.read, c.write);
    host.Send(kMisc, mailbox::kType(base::ToUnderlying(mailbox::Type::kCommandDoorbell)));
    EXPECT_TRUE(host.WaitForCrash().Says("ringbuffer abort at iop_ringbuffer")) << c.what;
  }
}

TEST_F(Lumo, HeldReportsThatFindNoRoomAreCountedAsLost) {
  host.Boot();
  host.SetEndpointAsleep(mailbox::kAggregate1, true);
  const unsigned doorbells = host.endpoint(mailbox::kAggregate1).doorbells;
  // Each hint waits in the 16 KB ring; a few hundred cannot all fit.
  for (uint32_t reason = 0; reason < 300; ++reason) {
    ASSERT_EQ(AskApp(kCallInstance, Pack(kWakeHint, 2u, 279u, reason)).status, KALP_ST_OK);
  }
  // The first woke the host, once, and holds it awake; the others came while it was waking, and
  // so did the lost ones.
  EXPECT_EQ(host.endpoint(mailbox::kAggregate1).doorbells, doorbells + 1);
  Signal& host_awake = board.peripherals.force_wake.request(board::kWakeAp);
  EXPECT_TRUE(host_awake.IsRaised());
  const LumoHost::Response statistics =
      host.RequestWithBuffers(kMisc, 0, KALP_OP_GET_PROPERTY, Pack(kEndpointStatistics), 0x4000);
  ASSERT_EQ(statistics.status, KALP_ST_OK);
  bool found = false;
  for (size_t at = 0; at + 48 <= statistics.data.size(); at += 48) {
    const std::string name = FieldText(statistics.data.data() + at, 16);
    if (name != "aggregate1") {
      continue;
    }
    found = true;
    const auto held = base::LoadUnaligned<uint32_t>(statistics.data.data() + at + 28);
    const auto lost = base::LoadUnaligned<uint32_t>(statistics.data.data() + at + 40);
    EXPECT_GT(held, 100u);
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(held + lost, 300u);
  }
  EXPECT_TRUE(found);

  // The ones that were kept arrive in order once the host is back.
  host.Take(mailbox::kAggregate1);
  host.SetEndpointAsleep(mailbox::kAggregate1, false);
  EXPECT_FALSE(host_awake.IsRaised());
  chip.RunFor(20 * kMillisecond);
  const std::vector<LumoHost::Record> arrived = host.Take(mailbox::kAggregate1);
  ASSERT_FALSE(arrived.empty());
  for (size_t i = 0; i < arrived.size(); ++i) {
    EXPECT_EQ(arrived[i].body, Pack(static_cast<uint32_t>(i)));
  }
  EXPECT_EQ(AskApp(kEcho, Pack(1u)).data, Pack(1u));
}

TEST_F(Lumo, TheHostIsRungAsTheReportQueueFillsAndAgainAsItPassesHalfFull) {
  host.Boot();
  host.Take(kMisc);
  const LumoHost::Endpoint& misc = host.endpoint(kMisc);
  const std::vector<uint8_t> text(180, 'x');
  // Echoes that the host does not read yet: each answer takes 256 bytes of the 16 KB queue.
  const auto post = [&](int count) {
    const unsigned before = misc.doorbells;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> body = Pack(0u);
      body.insert(body.end(), text.begin(), text.end());
      host.PostBuffer(kMisc, 0, host.MakeBuffer(RecordKind::kRequest, kEcho, 1, body));
    }
    chip.RunFor(20 * kMillisecond);
    return misc.doorbells - before;
  };
  struct Step {
    const char* what;
    int echoes;
    unsigned doorbells;
    uint64_t code;
  };
  // Half the data area is 8096 bytes: the 32nd answer passes it.
  const Step steps[] = {
      {"an empty queue gets answers", 10, 1, mailbox::kNewReports},
      {"more while it is not empty", 21, 0, mailbox::kNewReports},
      {"past half full", 1, 1, mailbox::kHighWater},
      {"more above the mark", 10, 0, mailbox::kHighWater},
  };
  host.SetReading(kMisc, false);
  for (const Step& step : steps) {
    EXPECT_EQ(post(step.echoes), step.doorbells) << step.what;
    EXPECT_EQ(misc.last_doorbell, step.code) << step.what;
  }
  host.SetReading(kMisc, true);
  EXPECT_EQ(host.Take(kMisc).size(), 42u);

  // Read, the queue is empty and below the mark: it rings for the first answer, and once more on
  // its way past half full again (where, depends on the room lost at the end of the area).
  host.SetReading(kMisc, false);
  EXPECT_EQ(post(1), 1u);
  EXPECT_EQ(misc.last_doorbell, mailbox::kNewReports);
  EXPECT_EQ(post(41), 1u);
  EXPECT_EQ(misc.last_doorbell, mailbox::kHighWater);
  host.SetReading(kMisc, true);
  EXPECT_EQ(host.Take(kMisc).size(), 42u);
}

TEST_F(Lumo, AWordOfNoKnownTypeIsLoggedAndDroppedAndACloseIsAcknowledged) {
  host.Boot();
  host.Send(mailbox::kGyro, mailbox::kType(0xA7) | 0x1234);
  EXPECT_EQ(GetProperty(mailbox::kGyro, sensor::kInterval).status, KALP_ST_OK);
  host.RunUntil(
      "the word in the log",
      [&] {
        return std::ranges::any_of(host.bruvo.records(), [](const BruvoReader::Record& record) {
          return record.text == "unexpected: msg=00a7000000001234";
        });
      },
      40 * kSecond);

  LumoHost::Endpoint& gyro = host.endpoint(mailbox::kGyro);
  const size_t before = gyro.acknowledgements.size();
  host.Send(mailbox::kGyro, mailbox::kType(base::ToUnderlying(mailbox::Type::kClose)));
  host.RunUntil("the close to be acknowledged",
                [&] { return gyro.acknowledgements.size() > before; });
  EXPECT_EQ(mailbox::kType.Get(gyro.acknowledgements.back()),
            base::ToUnderlying(mailbox::Type::kCloseAck));
  // The other endpoints carry on.
  EXPECT_EQ(AskApp(kEcho, Pack(7u)).data, Pack(7u));
}

}  // namespace
}  // namespace sim
