// For the tests that plant a fault in an image's fuzz target: the run must fail with the fault's
// report, naming the message that showed it, and that message sent again alone must fail the same
// way, and pass with nothing planted.
#pragma once

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::fuzz {

/// Runs a target from message `from` up to `messages`, with the fault planted or not, and returns
/// what the run failed with.
using PlantedRun =
    std::function<std::optional<std::string>(bool planted, uint64_t from, uint64_t messages)>;

/// Runs of the target that `make(chip, options)` gives at seed 1: with `options` when planted, and
/// with none when not.
template <typename Options, typename Make>
PlantedRun Planting(Make make, Options options) {
  return [make, options](bool planted, uint64_t from, uint64_t messages) {
    Chip chip;
    const std::unique_ptr<Target> target = make(chip, planted ? options : Options{});
    return FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
  };
}

/// `says` is the report's text; `where` how the report names the message after its index, such
/// as "(endpoint 32)", or "(" for any.
inline void ExpectPlantedFault(const PlantedRun& run, uint64_t messages, std::string_view says,
                               std::string_view where) {
  using testing::HasSubstr;
  const std::optional<std::string> failure = run(true, 0, messages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr(says));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")))
      << *failure;
  const uint64_t index = std::stoull(from[1]);
  const std::string named = fmt::format("message {} {}", index, where);
  EXPECT_THAT(*failure, HasSubstr(named));

  const std::optional<std::string> again = run(true, index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(says));
  EXPECT_THAT(*again, HasSubstr(named));
  EXPECT_EQ(run(false, index, index + 1), std::nullopt) << "message " << index
                                                        << " failed alone "
                                                           "with nothing planted";
}

/// A message predicate that holds once in a run: for the first message on an endpoint whose name
/// starts with `prefix`.
inline std::function<bool(const Message&)> FirstOn(std::string prefix) {
  return [prefix = std::move(prefix), seen = false](const Message& message) mutable {
    return message.where.starts_with(prefix) && !std::exchange(seen, true);
  };
}

/// For a record kept past a quiet point, which the report names by the message that lent it:
/// `says` is the report's text.
inline void ExpectKeptRecordFault(const PlantedRun& run, uint64_t messages, std::string_view says) {
  using testing::HasSubstr;
  const std::optional<std::string> failure = run(true, 0, messages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr(says));
  std::smatch lent;
  ASSERT_TRUE(std::regex_search(*failure, lent, std::regex("was lent by message (\\d+)")))
      << *failure;
  const uint64_t index = std::stoull(lent[1]);
  const std::string named = fmt::format("seed 1, message {} (", index);
  EXPECT_THAT(*failure, HasSubstr(named));

  const std::optional<std::string> again = run(true, index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(says));
  EXPECT_THAT(*again, HasSubstr(named));
  EXPECT_EQ(run(false, index, index + 1), std::nullopt) << "message " << index
                                                        << " failed alone "
                                                           "with nothing planted";
}

}  // namespace sim::fuzz
