// irisk's fuzz runs against a refusal that the fuzzer did not give: the host refuses an engine
// client's patch memory behind its back, and the image stops on it as it does when the host is
// short of memory. Such a stop is listed as the answer to a refusal, but with none in force it is a
// fault, and the run must fail on the message that led to it, which `--from` sends again. So must
// a command that the image never answers, planted as an answer that the host loses, and a buffer
// that the image keeps, planted as a return that the host misses: that one shows only at the next
// stop of everything, so the run names the message that lent the buffer. And a heap block that the
// image forgets to give back while the host streams again to compare the heap. And an image that
// answers every command but streams no more after the last message, planted as its placeholder
// sensor's steps timed a day ahead: the host's streams after that message must then fail the run;
// and likewise one that streams no more after a stop of everything between the messages.

#include "sim/cli/irisk/fuzz_target/irisk_fuzz.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "sim/core/error.h"
#include "sim/fuzz/runner.h"
#include "sim/fuzz/tests/planted_fault.h"

namespace sim::cli {
namespace {

using testing::HasSubstr;

/// The tag of the shared memory that an engine client asks for at each channel's set-up.
constexpr uint32_t kPatchMemoryTag = 0x5044'4D41;  // "PDMA"
constexpr uint64_t kMessages = 400;

/// Runs irisk's fuzzer from message `from` with the first request for patch memory after the first
/// boot refused behind its back, and returns what the run failed with, or nothing when it passed.
std::optional<std::string> RunRefusingOne(uint64_t from, uint64_t messages) {
  Chip chip;
  bool booted = false;
  bool refused = false;
  const auto refuse_first = [&](uint32_t tag) {
    if (!booted || refused || tag != kPatchMemoryTag) {
      return false;
    }
    refused = true;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeIriskFuzz(chip, {.refuse = refuse_first});
  booted = true;
  try {
    fuzz::Run(chip, *target, {.messages = messages, .seed = 1, .from = from});
  } catch (const Error& error) {
    return error.what();
  }
  return std::nullopt;
}

TEST(IriskFuzz, AStopForWantOfMemoryThatTheHostGaveFailsTheRunNamingItsMessage) {
  const std::optional<std::string> failure = RunRefusingOne(0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure,
              HasSubstr("the image stopped, which is not its answer to this message: with no "
                        "refusal of shared memory in force, ASSERT: NULL != "
                        "pPatchDmaSettingSharedMemory"));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  const std::optional<std::string> again = RunRefusingOne(index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (", index)));
  EXPECT_THAT(*again, HasSubstr("with no refusal of shared memory in force, ASSERT: NULL != "
                                "pPatchDmaSettingSharedMemory"));
}

/// Runs irisk's fuzzer from message `from` with the host losing the answer to the first random
/// command on "IO", and returns what the run failed with, or nothing when it passed; the id of that
/// command goes to `lost`.
std::optional<std::string> RunLosingOne(uint64_t from, uint64_t messages, uint32_t& lost) {
  Chip chip;
  bool once = false;
  const auto lose_first = [&](uint32_t id) {
    if (once) {
      return false;
    }
    once = true;
    lost = id;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeIriskFuzz(chip, {.lose = lose_first});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(IriskFuzz, ACommandThatIsNeverAnsweredFailsTheRunNamingItsMessage) {
  uint32_t lost = 0;
  const std::optional<std::string> failure = RunLosingOne(0, kMessages, lost);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  const std::string silence =
      fmt::format("no answer came: the answer to command {:#x} on \"IO\"", lost);
  EXPECT_THAT(*failure, HasSubstr(silence));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")));
  const uint64_t index = std::stoull(from[1]);

  uint32_t again_lost = 0;
  const std::optional<std::string> again = RunLosingOne(index, index + 1, again_lost);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_EQ(again_lost, lost);
  EXPECT_THAT(*again, HasSubstr(fmt::format("message {} (", index)));
  EXPECT_THAT(*again, HasSubstr(silence));
}

/// Runs irisk's fuzzer from message `from` with the host missing the first return of one of its
/// buffers after the first boot, and returns what the run failed with, or nothing when it passed;
/// the buffer's pool goes to `pool`. With `plant` false nothing is missed.
std::optional<std::string> RunKeepingOne(uint64_t from, uint64_t messages, uint32_t& pool,
                                         bool plant = true) {
  Chip chip;
  bool booted = false;
  bool kept = false;
  const auto keep_first = [&](uint32_t returned) {
    if (!plant || !booted || kept) {
      return false;
    }
    kept = true;
    pool = returned;
    return true;
  };
  const std::unique_ptr<fuzz::Target> target = MakeIriskFuzz(chip, {.keep = keep_first});
  booted = true;
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(IriskFuzz, ABufferThatIsNeverGivenBackFailsTheRunNamingTheMessageThatLentIt) {
  uint32_t pool = 0;
  const std::optional<std::string> failure = RunKeepingOne(0, kMessages, pool);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  EXPECT_THAT(*failure, HasSubstr("1 buffers that the host lent are still out after a stop of "
                                  "everything"));
  std::smatch lent;
  ASSERT_TRUE(std::regex_search(
      *failure, lent, std::regex(fmt::format("of pool {}, was lent by message (\\d+)", pool))))
      << *failure;
  const uint64_t index = std::stoull(lent[1]);

  uint32_t again_pool = 0;
  const std::optional<std::string> again = RunKeepingOne(index, index + 1, again_pool);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_EQ(again_pool, pool);
  EXPECT_THAT(*again, HasSubstr(fmt::format("of pool {}, was lent by message {}", pool, index)));

  // Nothing missed, the same run and the same message alone pass.
  EXPECT_EQ(RunKeepingOne(0, kMessages, pool, false), std::nullopt);
  EXPECT_EQ(RunKeepingOne(index, index + 1, pool, false), std::nullopt);
}

/// Runs irisk's fuzzer from message `from` with one block forgotten in the first stream that the
/// host runs again to compare the heap, or with nothing planted, and returns what the run failed
/// with.
std::optional<std::string> RunForgettingOne(uint64_t from, uint64_t messages, bool plant = true) {
  Chip chip;
  bool planted = !plant;
  const auto forget_first = [&] { return !std::exchange(planted, true); };
  const std::unique_ptr<fuzz::Target> target = MakeIriskFuzz(chip, {.forget = forget_first});
  return fuzz::FailureOf(chip, *target, {.messages = messages, .seed = 1, .from = from});
}

TEST(IriskFuzz, ABlockLeakedFailsTheRunNamingItsMessage) {
  const std::optional<std::string> failure = RunForgettingOne(0, kMessages);
  ASSERT_TRUE(failure.has_value()) << "the run passed";
  constexpr std::string_view kLeaked =
      "the same set-up, stream and stop after a stop of everything left the heap with";
  EXPECT_THAT(*failure, HasSubstr(kLeaked));
  std::smatch from;
  ASSERT_TRUE(std::regex_search(*failure, from, std::regex("again: --seed 1 --from (\\d+)")))
      << *failure;
  const uint64_t index = std::stoull(from[1]);
  EXPECT_THAT(*failure, HasSubstr(fmt::format("seed 1, message {} (IO: channel", index)));

  const std::optional<std::string> again = RunForgettingOne(index, index + 1);
  ASSERT_TRUE(again.has_value()) << "message " << index << " alone passed";
  EXPECT_THAT(*again, HasSubstr(fmt::format("seed 1, message {} (IO: channel", index)));
  EXPECT_THAT(*again, HasSubstr(kLeaked));

  // Nothing forgotten, the same message alone passes.
  EXPECT_EQ(RunForgettingOne(index, index + 1, false), std::nullopt);
}

TEST(IriskFuzz, AnImageThatStreamsNoMoreAfterTheLastMessageFailsTheRunNamingIt) {
  constexpr uint64_t kLast = kMessages - 1;
  const IriskFuzzOptions planted{
      .stop_streaming = [](uint64_t message) { return message == kLast; }};
  fuzz::ExpectPlantedFault(
      fuzz::Planting(MakeIriskFuzz, planted), kMessages,
      "channel 1 streamed no frame of the placeholder's within 2 s of its start "
      "after a stop of everything",
      "(");
}

TEST(IriskFuzz, AnImageThatStreamsNoMoreAfterAStopOfEverythingFailsTheRunNamingTheMessage) {
  // At seed 1 the first of the host's own streams of the placeholder that stops everything comes
  // before message 3000.
  const IriskFuzzOptions planted{.stop_streaming_again = [seen = false](uint32_t channel) mutable {
    return channel == 1 && !std::exchange(seen, true);
  }};
  fuzz::ExpectPlantedFault(
      fuzz::Planting(MakeIriskFuzz, planted), 3000,
      "channel 1 streamed no frame of the placeholder's within 2 s of its start after a stop of "
      "everything",
      "(IO: channel 1 set up and streamed)");
}

}  // namespace
}  // namespace sim::cli
