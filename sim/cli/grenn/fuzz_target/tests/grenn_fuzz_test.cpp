// grenn's fuzz runs against planted faults: the host loses what grenn wrote in its memory for the
// first control record of a kind, or for a good request's stamp, and the run must fail on that
// message, which `--from` sends again. So must an assertion that fails in one kind of control
// record, and a heap block that grenn takes for it and never gives back.

#include "sim/cli/grenn/fuzz_target/grenn_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "sim/fuzz/tests/planted_fault.h"

namespace sim::cli {
namespace {

using testing::HasSubstr;

constexpr uint64_t kMessages = 400;

/// Runs grenn's fuzzer from message `from` with the first `lost` lost, and returns what the run
/// failed with, or nothing when it passed.
std::optional<std::string> RunLosingOne(std::string_view lost, uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto lose_first = [&](std::string_view what) {
    if (planted || what != lost) {
      return false;
    }
    planted = true;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeGrennFuzz(chip, {.lose = lose_first});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(GrennFuzz, PassesWithEveryWriteSeen) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeGrennFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.restarts, counts.restarts_by_design);
  EXPECT_EQ(counts.good, kMessages / 16);
}

TEST(GrennFuzz, AWriteThatNeverComesFailsTheRunNamingItsMessage) {
  struct Fault {
    std::string_view lost;
    std::string failure;
    std::string message;  // how the report names the message
  };
  const Fault kFaults[] = {
      {"control record 19", "grenn took control record 19 without its effect: the host word at",
       "(control record 19)"},
      {"control record 5", "grenn took control record 5 without its effect: the capture mode",
       "(control record 5)"},
      {"the good stamp", "the good channel's stamp", "(a good request on stamp-only command)"},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.lost);
    const std::optional<std::string> failure = RunLosingOne(fault.lost, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr(fault.failure));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again = RunLosingOne(fault.lost, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(fault.failure));
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} {}", index, fault.message)));
  }
}

/// Runs of grenn's fuzzer with the options when planted.
fuzz::PlantedRun Planting(GrennFuzzOptions options) {
  return fuzz::Planting(MakeGrennFuzz, std::move(options));
}

TEST(GrennFuzz, AnAssertionThatFailsOnOneControlRecordFailsTheRunNamingItsMessage) {
  fuzz::ExpectPlantedFault(
      Planting({.assert_in = "grenn::colth_queue_multiplier_message"}), kMessages,
      "grenn stopped: abort: ASSERTION FAILED: planted:1:", "(control record 32)");
}

TEST(GrennFuzz, ARecordKeptFailsTheRunAtItsQuietPointNamingTheMessageThatLentIt) {
  bool kept = false;
  const auto first = [kept](std::string_view what) mutable {
    return what == "control record 32" && !std::exchange(kept, true);
  };
  fuzz::ExpectPlantedFault(Planting({.keeps = first}), kMessages,
                           "grenn has kept 1 buffers that the host lent it past a quiet point; the "
                           "first, control record 32 at",
                           "(control record 32)");
}

TEST(GrennFuzz, AHeapBlockLeakedOnOneControlRecordFailsTheRunAtItsQuietPointNamingItsMessage) {
  fuzz::ExpectPlantedFault(Planting({.leak_in = "grenn::colth_queue_multiplier_message"}),
                           kMessages,
                           "grenn holds more at a quiet point than once it had booted: heap bytes",
                           "(control record 32)");
}

}  // namespace
}  // namespace sim::cli
