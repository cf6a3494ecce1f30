// vexo's fuzz runs against planted faults: the host throws away the first answer or notification of
// one kind unread, or takes it in twice, and the run must fail on the message of the command that
// it answered, which `--from` sends again. So must a fault of vexo's that follows one chosen
// message, which no random message has as its answer, a record that vexo keeps, and a heap block
// that it forgets to give back.

#include "sim/cli/vexo/fuzz_target/vexo_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "vexo/abi/command_ids.h"

namespace sim::cli {
namespace {

using testing::HasSubstr;

constexpr uint64_t kMessages = 600;

struct Fault {
  std::string_view channel;
  uint32_t id;
  unsigned copies;  // of the first one that comes
  std::string failure;
};

/// Runs vexo's fuzzer from message `from` with `fault` planted, and returns what the run failed
/// with, or nothing when it passed.
std::optional<std::string> RunWith(const Fault& fault, uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto copies = [&](std::string_view channel, uint32_t id) -> unsigned {
    if (planted || channel != fault.channel || id != fault.id) {
      return 1;
    }
    planted = true;
    return fault.copies;
  };
  const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip, {.copies = copies});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(VexoFuzz, PassesWithEveryAnswerAndNotificationOnce) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.unanswered, counts.unanswered_by_design);
  EXPECT_EQ(counts.late, 0u);
}

TEST(VexoFuzz, APlantedFaultFailsTheRunNamingItsMessage) {
  using namespace vexo;
  const Fault kFaults[] = {
      {"IO", CVEXO_CMD_VEXO_FLUSH, 0, "no answer came: the answer to command 0xa"},
      {"IO", CVEXO_CMD_RESET, 2, "a second answer on \"IO\" for the record at"},
      {"IO_T2H", CVEXO_CMD_STOP_DONE, 0, "no answer came: the notification 0xe09 to command 0xb"},
      {"IO_T2H", CVEXO_CMD_INIT_DONE, 2,
       "an answer came that the host no longer waited for: the notification 0xe04 for client"},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.failure);
    const std::optional<std::string> failure = RunWith(fault, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr(fault.failure));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again = RunWith(fault, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(fault.failure));
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (", index)));
  }
}

/// Runs vexo's fuzzer from message `from` with the first random message on "IO" followed by a
/// fault of the image's, and returns what the run failed with, or nothing when it passed.
std::optional<std::string> RunFaultingAfterOne(uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto stop_after = [&](const fuzz::Message& message) {
    if (planted || !message.where.starts_with("IO")) {
      return false;
    }
    planted = true;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip, {.stop_after = stop_after});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(VexoFuzz, AStopThatIsTheAnswerToNoMessageFailsTheRunNamingItsMessage) {
  const std::optional<std::string> failure = RunFaultingAfterOne(0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr("vexo faulted (status"));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  const std::optional<std::string> again = RunFaultingAfterOne(index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (IO", index)));
  EXPECT_THAT(*again, HasSubstr("vexo faulted (status"));
}

/// Runs vexo's fuzzer from message `from` with the first record that comes back kept, or a block
/// leaked after the first random message on "IO", and returns what the run failed with.
std::optional<std::string> RunKeepingOrLeaking(bool leak, uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  VexoFuzzOptions options;
  if (leak) {
    options.leak_after = [&](const fuzz::Message& message) {
      return message.where.starts_with("IO") && !std::exchange(planted, true);
    };
  } else {
    options.keeps = [&](std::string_view, uint32_t) { return !std::exchange(planted, true); };
  }
  const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip, options);
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(VexoFuzz, ARecordKeptOrABlockLeakedFailsTheRunAtItsQuietPointNamingItsMessage) {
  struct Case {
    bool leak;
    const char* says;
    const char* names;  // the message that showed the fault
  };
  const Case kCases[] = {
      {false,
       "vexo has kept 1 buffers that the host lent it past a quiet point; the first, the record "
       "of command 0x",
       "was lent by message (\\d+)"},
      {true, "vexo holds more at a quiet point than once it had booted: heap bytes",
       "again: --seed 1 --from (\\d+)"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.says);
    const std::optional<std::string> failure = RunKeepingOrLeaking(test.leak, 0, kMessages);
    ASSERT_TRUE(failure.has_value()) << "the run passed";
    EXPECT_THAT(*failure, HasSubstr(test.says));
    std::smatch named;
    ASSERT_TRUE(std::regex_search(*failure, named, std::regex(test.names))) << *failure;
    const uint64_t index = std::stoull(named[1]);
    EXPECT_THAT(*failure, HasSubstr(fmt::format("seed 1, message {} (", index)));

    const std::optional<std::string> again = RunKeepingOrLeaking(test.leak, index, index + 1);
    ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
    EXPECT_THAT(*again, HasSubstr(test.says));
    EXPECT_THAT(*again, HasSubstr(fmt::format("seed 1, message {} (", index)));

    // The same message with nothing planted passes.
    Chip chip;
    const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip);
    EXPECT_EQ(fuzz::FailureOf(chip, *target, {.messages = index + 1, .seed = 1, .from = index}),
              std::nullopt);
  }
}

}  // namespace
}  // namespace sim::cli
