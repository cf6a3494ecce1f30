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
#include "sim/fuzz/tests/planted_fault.h"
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

/// Runs of tensa's fuzzer with the options when planted.
fuzz::PlantedRun Planting(TensaFuzzOptions options) {
  return fuzz::Planting(MakeTensaFuzz, std::move(options));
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
    // The host takes the first message of the back channel in `copies` times.
    const auto t2h_copies = [copies = fault.copies, planted = false](uint16_t id) mutable {
      if (planted || id != tensa::BACK_CHANNEL_RPC) {
        return 1u;
      }
      planted = true;
      return copies;
    };
    fuzz::ExpectPlantedFault(Planting({.t2h_copies = t2h_copies}), kMessages, fault.failure,
                             "(IO at");
  }
}

TEST(TensaFuzz, AStopThatIsTheAnswerToNoMessageFailsTheRunNamingItsMessage) {
  // The first random command on "IO" is followed by a fault of the image's.
  fuzz::ExpectPlantedFault(Planting({.stop_after = fuzz::FirstOn("IO")}), kMessages,
                           "tensa stopped", "(IO");
}

TEST(TensaFuzz, ARecordKeptFailsTheRunAtItsQuietPointNamingTheMessageThatLentIt) {
  fuzz::ExpectKeptRecordFault(
      Planting({.keeps = [kept = false](std::string_view,
                                        uint16_t) mutable { return !std::exchange(kept, true); }}),
      kMessages,
      "tensa has kept 1 buffers that the host lent it past a quiet point; the first, the record of "
      "command 0x");
}

TEST(TensaFuzz, ASilenceExcusedOnlyBesideARefusalOfTheServers) {
  // The first reply to a random request is lost beside one line of tensa's log. The engine, the
  // port and the controller log assertions and go on, so a silence beside theirs has another
  // cause; one beside the server's own refusal is its answer.
  struct Case {
    std::string_view line;
    bool excused;
  };
  const Case kCases[] = {
      {"ERR: tensa/engine/CTensaDebugEventsManager, 96: no debug-event record for network 5 of 3 "
       "TDs: ASSERT: idx != CIndexPool::invalidIndex",
       false},
      {"ASSERT: tensa/port/CWorkTask, 31: queue_ != nullptr", false},
      {"ERR: tensa/controller/CTensaControllerCommands, 195: ASSERT: size >= sizeof(header)",
       false},
      {"ERR: tensa/program/invariant, 12: ASSERT: pMsg->bufNbr >= 1", true},
      {"ERROR: TensaSever cmd 99 not expectedERR: tensa/program/invariant, 12: ASSERT: 0", true},
      {"ERR: tensa/server/CTensaServerRequests, 151: request refused, no command buffer (1 so far)",
       true},
  };
  for (const Case& planted : kCases) {
    SCOPED_TRACE(planted.line);
    const auto drop_first =
        [line = std::string(planted.line),
         dropped = false](const tensa::sTensaSubPacket&) mutable -> std::optional<std::string> {
      if (std::exchange(dropped, true)) {
        return std::nullopt;
      }
      return line;
    };
    const fuzz::PlantedRun run = Planting({.drop = drop_first});
    if (planted.excused) {
      EXPECT_EQ(run(true, 0, kMessages), std::nullopt);
    } else {
      fuzz::ExpectPlantedFault(run, kMessages, "no answer came: the reply to sub-packet command",
                               "(media bus: sub-packet of");
    }
  }
}

TEST(TensaFuzz, ABlockLeakedFailsTheRunAtItsQuietPointNamingItsMessage) {
  // Leaked after the first random message on "IO".
  fuzz::ExpectPlantedFault(Planting({.leak_after = fuzz::FirstOn("IO")}), kMessages,
                           "tensa holds more at a quiet point than once it had booted: heap bytes",
                           "(");
}

}  // namespace
}  // namespace sim::cli
