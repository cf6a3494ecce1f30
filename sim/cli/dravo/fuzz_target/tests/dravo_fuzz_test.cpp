// dravo's fuzz runs against planted faults: the host throws away the first word of a kind that
// dravo sends, or takes it in twice, and the run must fail on the message that it answered, which
// `--from` sends again. So must an assertion that fails in the handling of one kind of word, and a
// heap block that dravo takes for one kind and never gives back.

#include "sim/cli/dravo/fuzz_target/dravo_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <bit>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "dravo/abi/messages.h"
#include "sim/fuzz/tests/planted_fault.h"

namespace sim::cli {
namespace {

using dravo::Type;
using dravo::Word;
using testing::HasSubstr;

constexpr uint64_t kMessages = 400;

/// Runs dravo's fuzzer from message `from`, taking the first word of `type` in `copies` times, and
/// returns what the run failed with, or nothing when it passed.
std::optional<std::string> RunWith(Type type, unsigned copies, uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto plant = [&](uint64_t word) -> unsigned {
    if (planted || std::bit_cast<Word>(word).type != type) {
      return 1;
    }
    planted = true;
    return copies;
  };
  const std::unique_ptr<fuzz::Target> target = MakeDravoFuzz(chip, {.copies = plant});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

/// What the run blames the message for: the report's text after the message's name.
std::string Reason(const std::string& failure) {
  const size_t start = failure.find("): ");
  const size_t end = failure.find('\n', start);
  return start == std::string::npos ? failure : failure.substr(start + 3, end - start - 3);
}

TEST(DravoFuzz, PassesWithEveryWordOnce) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeDravoFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.restarts, counts.restarts_by_design);
  EXPECT_EQ(counts.good, kMessages / 16);
}

TEST(DravoFuzz, AWordLostOrTakenTwiceFailsTheRunNamingItsMessage) {
  struct Fault {
    Type type;
    unsigned copies;
  };
  for (const Fault& fault : {Fault{Type::kAcknowledge, 0}, Fault{Type::kError, 2}}) {
    SCOPED_TRACE(fmt::format("type {}, {} copies", static_cast<int>(fault.type), fault.copies));
    const std::optional<std::string> failure = RunWith(fault.type, fault.copies, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr("dravo"));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again = RunWith(fault.type, fault.copies, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (", index)));
    EXPECT_EQ(Reason(*again), Reason(*failure));
  }
}

/// Runs of dravo's fuzzer with the options when planted.
fuzz::PlantedRun Planting(DravoFuzzOptions options) {
  return fuzz::Planting(MakeDravoFuzz, std::move(options));
}

TEST(DravoFuzz, AnAssertionThatFailsOnOneWordFailsTheRunNamingItsMessage) {
  fuzz::ExpectPlantedFault(Planting({.assert_in = "dravo::DravoFifoShim::dravo_shim_configure"}),
                           kMessages,
                           "dravo stopped: abort: ASSERTION FAILED: planted:1:", "(endpoint");
}

TEST(DravoFuzz, AStreamBufferKeptFailsTheRunAtItsQuietPointNamingTheMessageThatLentIt) {
  bool kept = false;
  fuzz::ExpectPlantedFault(
      Planting({.keeps = [kept](uint8_t) mutable { return !std::exchange(kept, true); }}),
      kMessages, "dravo has kept 1 buffers that the host lent it past a quiet point",
      "(a good request on stream: submit)");
}

TEST(DravoFuzz, AHeapBlockLeakedOnAGrantFailsTheRunAtItsQuietPointNamingItsMessage) {
  fuzz::ExpectPlantedFault(
      Planting({.leak_in = "dravo::DravoGrantEndpoint::handleGrant"}), 4 * kMessages,
      "dravo holds more at a quiet point than once it had booted: heap bytes", "(endpoint");
}

}  // namespace
}  // namespace sim::cli
