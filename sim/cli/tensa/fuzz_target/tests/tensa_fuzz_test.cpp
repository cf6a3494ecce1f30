// tensa's fuzz runs against planted faults: irisk's end of the media bus takes one reply to a
// random request in once more, or the host loses or doubles what tensa sends on "IO_T2H", and the
// run must fail on the message of the request that it answered, which `--from` sends again. So must
// a fault of tensa's that follows one chosen message, which no random message has as its answer, a
// record that tensa keeps, and a heap block that it forgets to give back.

#include "sim/cli/tensa/fuzz_target/tensa_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "sim/core/error.h"
#include "tensa/abi/commands.h"

namespace sim::cli {
namespace {

using testing::HasSubstr;

constexpr uint64_t kMessages = 600;

struct Failure {
  std::string text;
  uint32_t user = 0;  // the user id of the reply that came twice
};

/// Runs tensa's fuzzer from message `from` with the first reply to a random request taken twice,
/// and returns what the run failed with, or nothing when it passed.
std::optional<Failure> RunRepeatingOne(uint64_t from, uint64_t messages) {
  Chip chip;
  std::optional<uint32_t> repeated;
  const auto repeat_first = [&](const tensa::sTensaSubPacket& reply) {
    if (repeated) {
      return false;
    }
    repeated = reply.userId;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip, {.repeat = repeat_first});
  try {
    fuzz::Run(chip, *target, {.messages = messages, .seed = 1, .from = from});
  } catch (const Error& error) {
    return Failure{error.what(), repeated.value_or(0)};
  }
  return std::nullopt;
}

TEST(TensaFuzz, PassesWithEveryReplyOnce) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.unanswered, counts.unanswered_by_design);
  EXPECT_EQ(counts.late, 0u);
}

TEST(TensaFuzz, AReplyThatComesTwiceFailsTheRunNamingItsMessage) {
  const std::optional<Failure> failure = RunRepeatingOne(0, kMessages);
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(failure->text,
              HasSubstr("an answer came that the host no longer waited for: a reply"));
  EXPECT_THAT(
      failure->text,
      HasSubstr(fmt::format("on the media bus to the sub-packet of user id {:#x}", failure->user)));
  EXPECT_THAT(failure->text, HasSubstr("(media bus: sub-packet of"));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(failure->text, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  const std::optional<Failure> again = RunRepeatingOne(index, index + 1);
  ASSERT_TRUE(again.has_value());
  EXPECT_THAT(again->text, HasSubstr("an answer came that the host no longer waited for"));
  EXPECT_THAT(again->text, HasSubstr(fmt::format("message {} (media bus: sub-packet", index)));
}

/// Runs tensa's fuzzer from message `from` with the host taking the first message of `id` on
/// "IO_T2H" in `copies` times, and returns what the run failed with, or nothing when it passed.
std::optional<std::string> RunWithBackChannel(uint16_t id, unsigned copies, uint64_t from,
                                              uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto t2h_copies = [&](uint16_t seen) -> unsigned {
    if (planted || seen != id) {
      return 1;
    }
    planted = true;
    return copies;
  };
  const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip, {.t2h_copies = t2h_copies});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(TensaFuzz, ABackChannelMessageLostOrDoubledFailsTheRunNamingItsMessage) {
  // The back channel's self-test asks for one file, which the host must see once.
  struct Fault {
    unsigned copies;
    std::string failure;
  };
  const Fault kFaults[] = {
      {0, "no answer came: the self-test's file request for \"operationbuf.bin\""},
      {2,
       "an answer came that the host no longer waited for: a file request (function 4) for "
       "\"operationbuf.bin\""},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.failure);
    const std::optional<std::string> failure =
        RunWithBackChannel(tensa::BACK_CHANNEL_RPC, fault.copies, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr(fault.failure));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again =
        RunWithBackChannel(tensa::BACK_CHANNEL_RPC, fault.copies, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(fault.failure));
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (IO at", index)));
  }
}

/// Runs tensa's fuzzer from message `from` with the first random command on "IO" followed by a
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
  const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip, {.stop_after = stop_after});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(TensaFuzz, AStopThatIsTheAnswerToNoMessageFailsTheRunNamingItsMessage) {
  const std::optional<std::string> failure = RunFaultingAfterOne(0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr("tensa stopped"));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  const std::optional<std::string> again = RunFaultingAfterOne(index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (IO", index)));
  EXPECT_THAT(*again, HasSubstr("tensa stopped"));
}

/// Runs tensa's fuzzer from message `from` with the first record that comes back kept, or a block
/// leaked after the first random message on "IO", and returns what the run failed with.
std::optional<std::string> RunKeepingOrLeaking(bool leak, uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  TensaFuzzOptions options;
  if (leak) {
    options.leak_after = [&](const fuzz::Message& message) {
      return message.where.starts_with("IO") && !std::exchange(planted, true);
    };
  } else {
    options.keeps = [&](std::string_view, uint16_t) { return !std::exchange(planted, true); };
  }
  const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip, options);
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(TensaFuzz, ARecordKeptOrABlockLeakedFailsTheRunAtItsQuietPointNamingItsMessage) {
  struct Case {
    bool leak;
    const char* says;
    const char* names;  // the message that showed the fault
  };
  const Case kCases[] = {
      {false,
       "tensa has kept 1 buffers that the host lent it past a quiet point; the first, the record "
       "of command 0x",
       "was lent by message (\\d+)"},
      {true, "tensa holds more at a quiet point than once it had booted: heap bytes",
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
    const std::unique_ptr<fuzz::Target> target = MakeTensaFuzz(chip);
    EXPECT_EQ(fuzz::FailureOf(chip, *target, {.messages = index + 1, .seed = 1, .from = index}),
              std::nullopt);
  }
}

}  // namespace
}  // namespace sim::cli
