// enrik's fuzz runs against a reply that never comes: the host throws the first reply of one kind
// away unread, and the run must fail on the message of the word that it answered, which `--from`
// sends again. So must an assertion that fails in the handling of one kind of word.

#include "sim/cli/enrik/fuzz_target/enrik_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "enrik/abi/messages.h"
#include "sim/core/error.h"

namespace sim::cli {
namespace {

using enrik::abi::kKind;
using testing::HasSubstr;

constexpr uint64_t kMessages = 400;

/// Runs enrik's fuzzer from message `from` with the first reply of `kind` lost, and returns what
/// the run failed with, or nothing when it passed.
std::optional<std::string> RunLosingOne(uint32_t kind, uint64_t from, uint64_t messages) {
  Chip chip;
  bool lost = false;
  const auto lose_first = [&](uint64_t word) {
    if (lost || kKind.Get(word) != kind) {
      return false;
    }
    lost = true;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeEnrikFuzz(chip, {.lose = lose_first});
  try {
    fuzz::Run(chip, *target, {.messages = messages, .seed = 1, .from = from});
  } catch (const Error& error) {
    return error.what();
  }
  return std::nullopt;
}

TEST(EnrikFuzz, PassesWithEveryReplyRead) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeEnrikFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.unanswered, 0u);
  EXPECT_EQ(counts.late, 0u);
}

TEST(EnrikFuzz, AReplyThatNeverComesFailsTheRunNamingItsMessage) {
  // A parameter set's, a memory-sampler word's and a counter enable's.
  for (const uint32_t kind : {0x04u, 0x50u, 0x11u}) {
    SCOPED_TRACE(fmt::format("{:#04x}", kind));
    const std::string silence = fmt::format("no answer came: the reply {:#04x} to the word", kind);
    const std::optional<std::string> failure = RunLosingOne(kind, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr(silence));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again = RunLosingOne(kind, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(silence));
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (endpoint 32)", index)));
  }
}

/// Runs enrik's fuzzer from message `from` with the battery's switch ending in a failed assertion,
/// or with nothing planted, and returns what the run failed with.
std::optional<std::string> RunAsserting(bool planted, uint64_t from, uint64_t messages) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target =
      MakeEnrikFuzz(chip, {.assert_in = planted ? "enrik::SwitchBattery" : ""});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(EnrikFuzz, AnAssertionThatFailsOnOneWordFailsTheRunNamingItsMessage) {
  constexpr std::string_view kStop = "enrik stopped: abort: ASSERTION FAILED: planted:1:";
  const std::optional<std::string> failure = RunAsserting(true, 0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr(kStop));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);
  EXPECT_THAT(*failure, HasSubstr(fmt::format("message {} (endpoint 32)", index)));

  const std::optional<std::string> again = RunAsserting(true, index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(kStop));
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (endpoint 32)", index)));
  // With nothing planted, the same message passes.
  EXPECT_EQ(RunAsserting(false, index, index + 1), std::nullopt);
}

/// Runs enrik's fuzzer from message `from` with the battery's switch taking a heap block that
/// nothing gives back, and returns what the run failed with.
std::optional<std::string> RunLeaking(uint64_t from, uint64_t messages) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target =
      MakeEnrikFuzz(chip, {.leak_in = "enrik::SwitchBattery"});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(EnrikFuzz, AHeapBlockLeakedOnOneWordFailsTheRunAtItsQuietPointNamingItsMessage) {
  constexpr std::string_view kGrown =
      "enrik holds more at a quiet point than once it had booted: heap bytes";
  const std::optional<std::string> failure = RunLeaking(0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr(kGrown));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);
  const std::string named = fmt::format("message {} (endpoint 32)", index);
  EXPECT_THAT(*failure, HasSubstr(named));

  const std::optional<std::string> again = RunLeaking(index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(kGrown));
  EXPECT_THAT(*again, HasSubstr(named));
  // With nothing planted, the same message passes.
  EXPECT_EQ(RunAsserting(false, index, index + 1), std::nullopt);
}

}  // namespace
}  // namespace sim::cli
