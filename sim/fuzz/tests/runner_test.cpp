/*
 * Tests the fuzz runner from its parts up to whole runs. The generator must repeat itself for a
 * seed and favour edge values, and the search for stray writes must respect the allocator's
 * blocks. Small fake targets then go through Run: they fill in the Message as a real image's
 * target would, or call Fail, and the tests read the counts or the text of the error. The planted
 * faults rely on the generator's habit of drawing one past the largest listed value, which a test
 * here also holds it to.
 */
#include "sim/fuzz/runner.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <map>

#include "sim/core/error.h"

namespace sim::fuzz {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Generator, GivesTheSameMessagesForTheSameSeed) {
  Generator first(7);
  Generator second(7);
  Generator other(8);
  std::vector<uint32_t> a, b, c;
  // Three kinds of draw are folded into one word, so a difference in any of them can show in the
  // comparison.
  for (int i = 0; i < 100; ++i) {
    a.push_back(first.Pick({3, 5, 9}) ^ first.Length(64) ^ first.Index(4));
    b.push_back(second.Pick({3, 5, 9}) ^ second.Length(64) ^ second.Index(4));
    c.push_back(other.Pick({3, 5, 9}) ^ other.Length(64) ^ other.Index(4));
  }
  EXPECT_EQ(a, b);
  // The seeds need only differ somewhere in the 100 words; single words may well agree.
  EXPECT_NE(a, c);
}

// The bounds are loose floors on 10,000 draws: over 7,500 named values, over 200 that are one past
// the largest, and over 500 for the length and index edges. The fake targets need the second one:
// at one draw in 50, a run of 2000 messages meets its planted command some 40 times.
TEST(Generator, LeansTowardsNamedValuesAndTheirEdges) {
  Generator generator(1);
  int named = 0, past_largest = 0, at_limit = 0, one_past_limit = 0, one_past_end = 0;
  constexpr int kDraws = 10'000;
  for (int i = 0; i < kDraws; ++i) {
    const uint32_t value = generator.Pick({10, 20, 30});
    named += value == 10 || value == 20 || value == 30;
    past_largest += value == 31;
    const uint32_t length = generator.Length(256);
    at_limit += length == 256;
    one_past_limit += length == 257;
    // Index(12) stands for positions 0 to 11, so 12 is the first that is out of range.
    one_past_end += generator.Index(12) == 12;
  }
  EXPECT_GT(named, kDraws * 3 / 4);
  EXPECT_GT(past_largest, kDraws / 50);
  EXPECT_GT(at_limit, kDraws / 20);
  EXPECT_GT(one_past_limit, kDraws / 20);
  EXPECT_GT(one_past_end, kDraws / 20);
}

// The allocator is built on `memory`, so it has to be declared after it.
struct StrayWrites : testing::Test {
  Ram memory{0x1000'0000, 0x10'0000};
  Allocator allocator{memory};
};

TEST_F(StrayWrites, AreFoundOutsideTheBlocksOnly) {
  const uint64_t block = allocator.Allocate(100);
  memory.Fill(block, 100, 0xaa);
  EXPECT_EQ(FindStrayWrite(memory, allocator), std::nullopt);
  memory.Store<uint8_t>(block + 100, 1);  // one past the end
  // The block ends at the 100 bytes asked for; any rounding up by the allocator gives no right to
  // the bytes beyond.
  EXPECT_EQ(FindStrayWrite(memory, allocator), block + 100);
}

TEST_F(StrayWrites, IncludeWritesIntoAFreedBlock) {
  const uint64_t first = allocator.Allocate(0x3000);
  const uint64_t second = allocator.Allocate(64);
  memory.Fill(first, 0x3000, 0x55);
  allocator.Free(first);
  // The 0x55 fill is gone because Free cleared it; otherwise the freed block itself would be
  // reported as a stray write.
  EXPECT_EQ(FindStrayWrite(memory, allocator), std::nullopt);
  // This lies in the last 16 bytes of the freed 0x3000, so a search that looked only at the start
  // of a free range would miss it.
  memory.Store<uint32_t>(first + 0x2ff0, 7);
  // The second block is still held, so this write is allowed and must not be reported.
  memory.Store<uint32_t>(second + 8, 7);
  EXPECT_EQ(FindStrayWrite(memory, allocator), first + 0x2ff0);
}

/// Refuses odd words, and fails on the message that holds 0xdead.
class WordTarget final : public Target {
 public:
  void Send(Generator& generator, Message& message) override {
    const uint32_t word = generator.Pick({0xdead, 2, 4});
    message.Record("the word endpoint", word);
    message.refused = word % 2 != 0;
    // The count moves only on 0xdead, and the third one fails the run. Record has run by then, so
    // the report can quote the bytes. A test that wants no failure starts `deaths` far below zero.
    if (word == 0xdead && ++deaths == 3) {
      Fail("bad word");
    }
  }
  void SendGood(Generator&, Message& message) override { message.where = "the word endpoint"; }

  int deaths = 0;
};

TEST(Run, CountsWhatWentAndWhatWasRefused) {
  Chip chip;
  WordTarget target;
  // A thousand messages cannot bring the count from here up to 3.
  target.deaths = -1'000'000;
  const Counts counts = fuzz::Run(chip, target, {.messages = 1000, .good_every = 10});
  EXPECT_EQ(counts.sent, 1000u);
  EXPECT_EQ(counts.good, 100u);
  EXPECT_GT(counts.refused, 0u);
  // Of the 1000 messages 100 are good requests, which are never marked refused, so 900 random ones
  // remain; the even words 2 and 4 among them are accepted.
  EXPECT_LT(counts.refused, 900u);
  EXPECT_THAT(Describe(counts), HasSubstr("1000 messages sent"));
}

TEST(Run, NamesTheSeedTheMessageAndItsBytesWhenItFails) {
  Chip chip;
  WordTarget target;
  EXPECT_THAT([&] { fuzz::Run(chip, target, {.messages = 1000, .seed = 5}); },
              ThrowsMessage<Error>(AllOf(HasSubstr("seed 5, message "),
                                         HasSubstr("(the word endpoint): bad word"),
                                         HasSubstr("ad de 00 00"))));
}

/// A small image behind a host: it answers pings, takes a lent buffer and gives it back, and stops
/// on a power-down by design. One fault can be planted in it or in its host, and shows on the one
/// command that the run draws as `kPlanted`.
class PlantedTarget final : public Target {
 public:
  enum class Fault { kNone, kAssert, kNeverAnswered, kLateAnswer, kBufferKept, kBlockLeaked };
  // As kPlanted is one past kPowerDown, Pick can draw it although Send does not list it.
  static constexpr uint32_t kPing = 1, kLend = 2, kPowerDown = 3, kPlanted = 4;

  PlantedTarget(Chip& chip, Fault fault) : chip_(chip), fault_(fault) {}

  void Send(Generator& generator, Message& message) override {
    const uint32_t command = generator.Pick({kPing, kLend, kPowerDown, kPing, kLend});
    message.Record("the command endpoint", command);
    ++index_;
    // The stop is only recorded here. The run compares it with the beginnings in StopsByDesign and
    // counts it as by design.
    if (command == kPowerDown) {
      message.stop = "power down";
      return;
    }
    const bool planted = command == kPlanted;
    if (command == kLend || planted) {
      const uint64_t buffer = chip_.host_allocator().Allocate(256);
      lent_[buffer] = index_;
      // Returning here leaves the buffer both in lent_ and held in the allocator, so Finish is the
      // first to notice it.
      if (planted && fault_ == Fault::kBufferKept) {
        return;  // the image keeps it
      }
      lent_.erase(buffer);
      // The buffer has already left lent_, so Finish sees nothing wrong, and only the run's own
      // look at blocks still held can find the leak.
      if (!(planted && fault_ == Fault::kBlockLeaked)) {
        chip_.host_allocator().Free(buffer);  // the host frees what comes back
      }
    }
    // These faults are written into the message and not raised with Fail, because the test is
    // whether the run itself judges them. A planted command without one of them is an ordinary
    // lend.
    if (planted && fault_ == Fault::kAssert) {
      message.stop = "ASSERT queue.cpp:40 entries < kDepth";
    } else if (planted && fault_ == Fault::kNeverAnswered) {
      message.silence = "the answer to command 4";
    } else if (planted && fault_ == Fault::kLateAnswer) {
      message.late.push_back("the answer to command 1, a second time");
    }
  }
  void SendGood(Generator&, Message& message) override { message.where = "the command endpoint"; }

  std::span<const std::string_view> StopsByDesign() const override { return kStops; }

  void Finish() override {
    // The map is ordered by address, so with several buffers kept the report names the lowest one,
    // not the one lent first.
    if (!lent_.empty()) {
      Fail("the buffer at {:#x} that went with message {} never came back", lent_.begin()->first,
           lent_.begin()->second);
    }
  }

 private:
  static constexpr std::string_view kStops[] = {"power down"};
  Chip& chip_;
  Fault fault_;
  uint64_t index_ = 0;  // counts Send and SendGood alike, as the run's indices do
  std::map<uint64_t, uint64_t> lent_;
};

TEST(Run, CountsStopsByDesignAndPassesWithoutAFault) {
  Chip chip;
  PlantedTarget target(chip, PlantedTarget::Fault::kNone);
  const Counts counts = fuzz::Run(chip, target, {.messages = 2000, .good_every = 0});
  EXPECT_GT(counts.restarts, 0u);
  EXPECT_EQ(counts.restarts, counts.restarts_by_design);
  EXPECT_EQ(counts.unanswered, 0u);
  EXPECT_THAT(Describe(counts), HasSubstr(fmt::format("; {} restarts ({} by design), 0 unanswered "
                                                      "(0 by design), 0 late answers;",
                                                      counts.restarts, counts.restarts)));
  // The whole text is compared, so a second line, for some other stop or silence, would fail the
  // test too.
  EXPECT_EQ(DescribeByDesign(counts),
            fmt::format("  {:>9} restart: power down\n", counts.restarts));
}

TEST(Run, FailsOnEveryKindOfPlantedFaultNamingItsMessage) {
  using Fault = PlantedTarget::Fault;
  struct Case {
    Fault fault;
    const char* says;
    const char* names;  // how the report names the message that showed the fault
  };
  // The first three faults show on the message itself, which the report names by index and
  // endpoint. The last two show only after the last message, so there the pattern looks for the
  // message on which the memory was lent or taken.
  const Case kCases[] = {
      {Fault::kAssert, "the image stopped, which is not its answer to this message: ASSERT queue",
       "seed 3, message [0-9]+ \\(the command endpoint\\)"},
      {Fault::kNeverAnswered, "no answer came: the answer to command 4",
       "seed 3, message [0-9]+ \\(the command endpoint\\)"},
      {Fault::kLateAnswer, "an answer came that the host no longer waited for",
       "seed 3, message [0-9]+ \\(the command endpoint\\)"},
      {Fault::kBufferKept, "after the last message: the buffer at 0x", "went with message [0-9]+"},
      {Fault::kBlockLeaked, "that the host gave out during the run are held still after it:",
       "256 bytes, taken on message [0-9]+"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.says);
    Chip chip;
    PlantedTarget target(chip, test.fault);
    EXPECT_THAT([&] { fuzz::Run(chip, target, {.messages = 2000, .seed = 3, .good_every = 0}); },
                ThrowsMessage<Error>(AllOf(HasSubstr(test.says), ContainsRegex(test.names))));
  }
}

TEST(Run, SendsAFailingMessageAgainFirstFromItsIndex) {
  Chip chip;
  PlantedTarget target(chip, PlantedTarget::Fault::kAssert);
  // If the run passes, this stays empty and the ASSERT_NE below fails.
  std::string first;
  try {
    fuzz::Run(chip, target, {.messages = 2000, .seed = 9, .good_every = 0});
  } catch (const Error& error) {
    first = error.what();
  }
  const size_t again = first.find("again: --seed 9 --from ");
  ASSERT_NE(again, std::string::npos) << first;
  const uint64_t from = std::stoull(first.substr(again + 23));
  EXPECT_THAT(first, HasSubstr(fmt::format("seed 9, message {} (the command endpoint)", from)));

  // A fresh chip and target, so that nothing left by the first run can cause the failure.
  Chip replay_chip;
  PlantedTarget replay(replay_chip, PlantedTarget::Fault::kAssert);
  EXPECT_THAT(
      [&] {
        // Sends a single message: if `from` is 412, the run stops before 413.
        fuzz::Run(replay_chip, replay,
                  {.messages = from + 1, .seed = 9, .from = from, .good_every = 0});
      },
      ThrowsMessage<Error>(HasSubstr(fmt::format("seed 9, message {} (", from))));
}

TEST(Run, CatchesAWriteOutsideTheHostsBlocks) {
  class Scribbler final : public Target {
   public:
    explicit Scribbler(Chip& chip) : chip_(chip) {}
    void Send(Generator&, Message& message) override {
      message.where = "the scribbler";
      // The 40th random message falls between 32 and 63, as the few good requests before it push
      // its index only a little past 39. The check after message 31 finds nothing and the one
      // after message 63 finds the write, so the report can only give the span from 32 to 63.
      if (++sent_ == 40) {
        chip_.host_memory().Store<uint32_t>(Chip::kHostMemoryBase + 0x10'0000, 1);
      }
    }
    void SendGood(Generator&, Message&) override {}

   private:
    Chip& chip_;
    int sent_ = 0;
  };
  Chip chip;
  Scribbler target(chip);
  EXPECT_THAT([&] { fuzz::Run(chip, target, {.messages = 100, .check_every = 32}); },
              ThrowsMessage<Error>(AllOf(HasSubstr("message 63"), HasSubstr("since message 32"),
                                         HasSubstr("0x40100000"))));
}

}  // namespace
}  // namespace sim::fuzz
