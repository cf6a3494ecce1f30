// lumo's fuzz runs against an answer that never comes: the host throws one answer to a random
// request away unread, or the baseband its loopback answers, or takes one in twice, and the run
// must fail on that request's message, which `--from` sends again. So must a heap block that lumo
// takes for one kind of request and never gives back.

#include "sim/cli/lumo/fuzz_target/lumo_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "sim/core/error.h"
#include "sim/fuzz/tests/planted_fault.h"

namespace sim::cli {
namespace {

using testing::HasSubstr;

constexpr uint64_t kMessages = 400;

struct Failure {
  std::string text;
  std::optional<LumoHost::Record> lost;
};

/// Runs lumo's fuzzer from message `from` with the first answer read on `where` lost, and returns
/// what the run failed with, or nothing when it passed.
std::optional<Failure> RunLosingOne(uint32_t where, uint64_t from, uint64_t messages) {
  Chip chip;
  Failure failure;
  const auto lose_first = [&](const LumoHost::Record& record) {
    if (failure.lost || record.endpoint != where) {
      return false;
    }
    failure.lost = record;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeLumoFuzz(chip, {.lose = lose_first});
  try {
    fuzz::Run(chip, *target, {.messages = messages, .seed = 1, .from = from});
  } catch (const Error& error) {
    failure.text = error.what();
    return failure;
  }
  return std::nullopt;
}

TEST(LumoFuzz, PassesWithEveryAnswerRead) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeLumoFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.unanswered, counts.unanswered_by_design);
  EXPECT_EQ(counts.late, 0u);
}

TEST(LumoFuzz, AnAnswerThatNeverComesFailsTheRunNamingItsMessage) {
  // A host endpoint ("misc"), and the camera's end of the link, whose records the host reads as
  // those of endpoint 0.
  struct Case {
    uint32_t where;
    std::string named;
  };
  for (const Case& c : {Case{0x20, "on endpoint 0x20"}, Case{0, "on the camera link"}}) {
    SCOPED_TRACE(c.named);
    const std::optional<Failure> failure = RunLosingOne(c.where, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    ASSERT_TRUE(failure->lost.has_value());
    const std::string silence = fmt::format(
        "no answer came: a response of type {:#x} with tag {:#x} {}",
        uint16_t{failure->lost->header.type}, uint16_t{failure->lost->header.tag}, c.named);
    EXPECT_THAT(failure->text, HasSubstr(silence));
    std::smatch from;
    ASSERT_TRUE(
        std::regex_search(failure->text, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<Failure> again = RunLosingOne(c.where, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(again->text, HasSubstr(silence));
    EXPECT_THAT(again->text, HasSubstr(fmt::format("message {} (", index)));
  }
}

/// Runs lumo's fuzzer from message `from` with the first loopback answer that comes spoilt or
/// read twice, and returns what the run failed with, or nothing when it passed.
std::optional<std::string> RunWithLoopbacks(bool spoil, unsigned copies, uint64_t from,
                                            uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto loopback_copies = [&](std::vector<uint8_t>& payload) -> unsigned {
    if (planted) {
      return 1;
    }
    planted = true;
    if (spoil) {
      payload.back() ^= 1;
    }
    return copies;
  };
  const std::unique_ptr<fuzz::Target> target =
      MakeLumoFuzz(chip, {.loopback_copies = loopback_copies});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(LumoFuzz, ALostWrongOrSecondLoopbackAnswerFailsTheRunNamingItsMessage) {
  // A spoilt answer leaves its own request without one, which is waited for; it is also one that
  // no request awaits, but the missing answer is told first.
  struct Fault {
    bool spoil;
    unsigned copies;
    const char* failure;
  };
  for (const Fault& fault :
       {Fault{false, 0, "no answer came: the loopback answer of"},
        Fault{true, 1, "no answer came: the loopback answer of"},
        Fault{false, 2,
              "an answer came that the host no longer waited for: a loopback answer of"}}) {
    SCOPED_TRACE(fault.spoil ? "spoilt" : fault.copies == 0 ? "lost" : "twice");
    const std::optional<std::string> failure =
        RunWithLoopbacks(fault.spoil, fault.copies, 0, kMessages);
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, HasSubstr(fault.failure));
    std::smatch from;
    ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
    const uint64_t index = std::stoull(from[1]);

    const std::optional<std::string> again =
        RunWithLoopbacks(fault.spoil, fault.copies, index, index + 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(*again, HasSubstr(fault.failure));
    EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (a baseband packet of type 0)", index)));
  }
}

/// Runs lumo's fuzzer from message `from` with KalpApp's user panic after the first baseband
/// packet, and returns what the run failed with.
std::optional<std::string> RunPanickingAfterAPacket(uint64_t from, uint64_t messages) {
  Chip chip;
  bool planted = false;
  const auto panic_after = [&](const fuzz::Message& message) {
    if (planted || !message.where.starts_with("a baseband packet")) {
      return false;
    }
    planted = true;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeLumoFuzz(chip, {.panic_after = panic_after});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(LumoFuzz, AStopThatIsTheAnswerToNoMessageFailsTheRunNamingItsMessage) {
  const std::optional<std::string> failure = RunPanickingAfterAPacket(0, kMessages);
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(*failure, HasSubstr("lumo crashed"));
  EXPECT_THAT(*failure, HasSubstr("user panic: planted"));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  const std::optional<std::string> again = RunPanickingAfterAPacket(index, index + 1);
  ASSERT_TRUE(again.has_value());
  EXPECT_THAT(*again, HasSubstr("user panic: planted"));
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (a baseband packet", index)));
}

/// Runs of lumo's fuzzer with the options when planted.
fuzz::PlantedRun Planting(LumoFuzzOptions options) {
  return fuzz::Planting(MakeLumoFuzz, std::move(options));
}

TEST(LumoFuzz, ACommandBufferKeptFailsTheRunAtItsQuietPointNamingTheMessageThatLentIt) {
  bool kept = false;
  fuzz::ExpectPlantedFault(
      Planting({.keeps = [kept](uint32_t) mutable { return !std::exchange(kept, true); }}),
      kMessages, "lumo has kept 1 buffers that the host lent it past a quiet point", "(");
}

TEST(LumoFuzz, AHeapBlockLeakedOnOneRequestFailsTheRunAtItsQuietPointNamingItsMessage) {
  fuzz::ExpectPlantedFault(Planting({.leak_in = "lumo::KalpService::asyncA"}), kMessages,
                           "lumo holds more at a quiet point than once it had booted: heap bytes",
                           "(");
}

}  // namespace
}  // namespace sim::cli
