/*
 * Checks the bookkeeping that compares what an image holds whenever it is idle with what it held
 * after boot, and that tracks buffers lent to it. The report parsers are tried first on literal
 * text. A small fake image then leaks a block or keeps a buffer inside a full fuzz run, and the
 * run's report must lead to a shorter run that fails the same way. The last test drives the
 * checker by hand, moving the host allocator's mark forward between checks to stand for messages.
 */
#include "sim/fuzz/quiet_points.h"

#include <gmock/gmock.h>

#include <regex>

#include "sim/core/error.h"
#include "sim/fuzz/runner.h"

namespace sim::fuzz {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

TEST(QuietPoints, ReadsTheDebugAgentsReports) {
  const std::string heap =
      "    HEAP head node: 0x1000\n       free memory: 4096 [0x1000]\n"
      "  allocated memory: 512 [0x200]\n     memory blocks: 9\n  allocated blocks: 7\n";
  // Only the two "allocated" lines count: free memory and the 9 memory blocks are passed over.
  EXPECT_EQ(HeapLevels(heap), (Levels{{"heap bytes", 512}, {"heap blocks", 7}}));
  // A figure that the text lacks is left out of the levels, not reported as zero.
  EXPECT_EQ(HeapLevels("       free memory: 1 [0x1]\n  allocated memory: 96 [0x60]\n"),
            (Levels{{"heap bytes", 96}}));
  // The level is total less available, so 64 - 60 gives 4, and an available count of -1 gives 8 +
  // 1 = 9, above the pool's total.
  EXPECT_EQ(KernelObjectLevels("Queues: Total: 64, Available = 60\nSignals: Total: 8, "
                               "Available = -1\n"),
            (Levels{{"Queues", 4}, {"Signals", 9}}));
  EXPECT_THAT([] { HeapLevels("nothing here"); }, ThrowsMessage<Error>(HasSubstr("nothing here")));
  EXPECT_THAT([] { KernelObjectLevels(""); }, ThrowsMessage<Error>(HasSubstr("names no pool")));
}

/// An image that holds a block for each open and gives it back at each close, and borrows the
/// host's buffer for each read; one planted command keeps its block or its buffer. The image is
/// quiet whenever nothing is open.
class Image final : public Target {
 public:
  enum class Fault { kNone, kBlockLeaked, kBufferKept };
  // kPlanted is one past the largest command that Send lists, a value that Pick also draws now and
  // then; raising kRead without it would leave the fault undrawn.
  static constexpr uint32_t kOpen = 1, kClose = 2, kRead = 3, kPlanted = 4;

  // The lambda reads blocks_, which is declared after quiet_ and so gets its 3 later; it must not
  // be called before the constructor's body.
  Image(Chip& chip, Fault fault)
      : chip_(chip), fault_(fault), quiet_(chip, "the image", [this] {
          return Levels{{"heap blocks", blocks_}};
        }) {
    // Without a baseline here the first Check would take it, and a run that starts on the leaking
    // message would accept 4 blocks as normal.
    quiet_.Baseline();
  }

  void Send(Generator& generator, Message& message) override {
    // kClose is listed twice so that closes outnumber opens and open_ keeps returning to zero, the
    // only state in which anything is checked.
    const uint32_t command = generator.Pick({kOpen, kClose, kRead, kClose});
    message.Record("the command endpoint", command);
    const bool planted = command == kPlanted;
    if (command == kOpen) {
      ++blocks_;
      ++open_;
    } else if (command == kClose && open_ > 0) {
      --blocks_;
      --open_;
    } else if (command == kRead || planted) {
      quiet_.Lend(0x1000, "the read's buffer");
      if (!(planted && fault_ == Fault::kBufferKept)) {
        quiet_.GiveBack(0x1000);
      }
      // open_ does not move with this block, so no close gives it back and the figure stays one
      // higher at the quiet points that follow.
      blocks_ += planted && fault_ == Fault::kBlockLeaked ? 1 : 0;
    }
    if (open_ == 0) {
      // With something open, the blocks held for it would look like a leak.
      quiet_.Check();
    }
  }
  void SendGood(Generator&, Message& message) override { message.where = "the good endpoint"; }

 private:
  Chip& chip_;
  Fault fault_;
  QuietPoints quiet_;
  int64_t blocks_ = 3;  // what the boot leaves
  int64_t open_ = 0;
};

TEST(QuietPoints, FailTheRunOnTheMessageThatLeftABlockOrKeptABuffer) {
  using Fault = Image::Fault;
  struct Case {
    Fault fault;
    const char* says;
  };
  const Case kCases[] = {
      {Fault::kBlockLeaked,
       "the image holds more at a quiet point than once it had booted: heap blocks 4 (was 3; no "
       "more "},
      {Fault::kBufferKept,
       "the image has kept 1 buffers that the host lent it past a quiet point; the first, the "
       "read's buffer at 0x1000, was lent by message"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.says);
    Chip chip;
    Image image(chip, test.fault);
    const std::optional<std::string> failure =
        FailureOf(chip, image, {.messages = 2000, .seed = 5, .good_every = 0});
    ASSERT_TRUE(failure.has_value()) << "the run passed";
    EXPECT_THAT(*failure, HasSubstr(test.says));
    const size_t again = failure->find("again: --seed 5 --from ");
    ASSERT_NE(again, std::string::npos) << *failure;
    // The text searched for is 23 characters long, and stoull stops at the first character after
    // the digits.
    const uint64_t index = std::stoull(failure->substr(again + 23));
    // A buffer kept is named by the message that lent it, which alone keeps it again; a figure
    // that grew, by the last quiet point before, and the messages after it grow it again.
    uint64_t from = 0;
    std::smatch named;
    if (test.fault == Fault::kBufferKept) {
      ASSERT_TRUE(std::regex_search(*failure, named, std::regex("was lent by message (\\d+)")));
      from = std::stoull(named[1]);
    } else if (std::regex_search(*failure, named,
                                 std::regex("no more at the quiet point in message (\\d+)"))) {
      // At that quiet point nothing was open and the figure was still level, so a fresh image may
      // start at the next message: if message 11 is named, the replay starts at 12. When the
      // report names no such message, from stays 0.
      from = std::stoull(named[1]) + 1;
    }
    EXPECT_LE(from, index);

    Chip replay_chip;
    Image replay(replay_chip, test.fault);
    // `messages` is the index to stop before, not a count, so this sends messages `from` to
    // `index`.
    const std::optional<std::string> again_failure = FailureOf(
        replay_chip, replay, {.messages = index + 1, .seed = 5, .from = from, .good_every = 0});
    ASSERT_TRUE(again_failure.has_value()) << "messages " << from << " to " << index << " passed";
    EXPECT_THAT(*again_failure, HasSubstr(test.says));
    EXPECT_THAT(*again_failure, HasSubstr(test.fault == Fault::kBufferKept
                                              ? fmt::format("was lent by message {}", from)
                                              : fmt::format("seed 5, message {} (", index)));
  }
  // The same seed draws the same planted commands, but here they are ordinary reads, which shows
  // that the failures above come from the faults alone.
  Chip chip;
  Image sound(chip, Fault::kNone);
  EXPECT_EQ(FailureOf(chip, sound, {.messages = 2000, .seed = 5, .good_every = 0}), std::nullopt);
}

// The mark is one more than the message's index, so the check at mark 12 is reported as message
// 11.
TEST(QuietPoints, NameTheLastQuietPointThatFoundTheFigureNoHigher) {
  Chip chip;
  int64_t queues = 2;
  bool pools = true;  // a quiet point may leave out figures that are dear to read
  QuietPoints quiet(chip, "tensa", [&] {
    Levels levels{{"heap bytes", 100}};
    if (pools) {
      levels["Queues"] = queues;
    }
    return levels;
  });
  quiet.Check();  // the first takes the baseline
  chip.host_allocator().set_mark(8);
  quiet.Check();
  queues = 1;  // fewer is no fault
  chip.host_allocator().set_mark(12);
  quiet.Check();
  // A check without the figure says nothing about it, so message 15 cannot be named as the last
  // good one.
  pools = false;
  chip.host_allocator().set_mark(16);
  quiet.Check();
  pools = true;
  queues = 3;
  chip.host_allocator().set_mark(20);
  // The level compared with is still the baseline's 2, not the lower 1 seen since, and heap bytes,
  // unchanged at 100, stay out of the report.
  EXPECT_THAT([&] { quiet.Check(); },
              ThrowsMessage<Error>(AllOf(HasSubstr("tensa holds more at a quiet point than once it "
                                                   "had booted: Queues 3 (was 2; no more at the "
                                                   "quiet point in message 11)"),
                                         Not(HasSubstr("heap bytes")))));
}

}  // namespace
}  // namespace sim::fuzz
