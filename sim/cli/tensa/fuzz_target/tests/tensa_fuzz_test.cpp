// tensa's fuzz runs against a reply that comes twice: irisk's end of the media bus takes one reply
// to a random request in once more, and the run must fail on that request's message as a late
// answer, which `--from` sends again.

#include "sim/cli/tensa/fuzz_target/tensa_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>

#include "sim/core/error.h"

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

}  // namespace
}  // namespace sim::cli
