// enrik's fuzz runs against a reply that never comes: the host throws the first reply of one kind
// away unread, and the run must fail on the message of the word that it answered, which `--from`
// sends again. So must a reply that comes twice, an assertion that fails in the handling of one
// kind of word, a heap block that enrik takes for it and never gives back, and an energy buffer
// that enrik still holds after the host has taken every buffer back.

#include "sim/cli/enrik/fuzz_target/enrik_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "enrik/abi/messages.h"
#include "sim/core/error.h"
#include "sim/fuzz/tests/planted_fault.h"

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

/// Runs of enrik's fuzzer with the options when planted.
fuzz::PlantedRun Planting(EnrikFuzzOptions options) {
  return fuzz::Planting(MakeEnrikFuzz, std::move(options));
}

TEST(EnrikFuzz, AReplyThatComesTwiceFailsTheRunNamingItsMessage) {
  // The first reply to a parameter set, taken in twice.
  const auto doubles = [doubled = false](uint64_t word) mutable {
    return kKind.Get(word) == 0x04 && !std::exchange(doubled, true);
  };
  fuzz::ExpectPlantedFault(Planting({.doubles = doubles}), kMessages,
                           "an answer came that the host no longer waited for: a second reply 0x04 "
                           "to the word",
                           "(endpoint 32)");
}

TEST(EnrikFuzz, AnAssertionThatFailsOnOneWordFailsTheRunNamingItsMessage) {
  fuzz::ExpectPlantedFault(Planting({.assert_in = "enrik::SwitchBattery"}), kMessages,
                           "enrik stopped: abort: ASSERTION FAILED: planted:1:", "(endpoint 32)");
}

TEST(EnrikFuzz, AHeapBlockLeakedOnOneWordFailsTheRunAtItsQuietPointNamingItsMessage) {
  fuzz::ExpectPlantedFault(Planting({.leak_in = "enrik::SwitchBattery"}), kMessages,
                           "enrik holds more at a quiet point than once it had booted: heap bytes",
                           "(endpoint 32)");
}

TEST(EnrikFuzz, AnEnergyBufferKeptPastTheHostsDetachFailsTheRunNamingTheMessageThatLentIt) {
  // Past the second point at which the host takes every buffer back: at the first, none is out.
  constexpr uint64_t kPastADetach = 2100;
  const fuzz::PlantedRun run = Planting(
      {.keeps = [kept = false](uint32_t, uint64_t) mutable { return !std::exchange(kept, true); }});
  constexpr std::string_view kKept =
      "enrik has kept 1 buffers that the host lent it past a quiet point; the first, counter ";
  const std::optional<std::string> failure = run(true, 0, kPastADetach);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr("seed 1, message 2047 ("));
  EXPECT_THAT(*failure, HasSubstr(kKept));
  std::smatch lent;
  ASSERT_TRUE(std::regex_search(*failure, lent, std::regex("was lent by message (\\d+)")))
      << *failure;
  const uint64_t index = std::stoull(lent[1]);
  EXPECT_LT(index, 2047u);

  const std::optional<std::string> again = run(true, index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(kKept));
  EXPECT_THAT(*again, HasSubstr(fmt::format("was lent by message {}", index)));
  EXPECT_EQ(run(false, index, index + 1), std::nullopt)
      << "message " << index << " failed alone with nothing planted";
}

}  // namespace
}  // namespace sim::cli
