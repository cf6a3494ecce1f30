// vexo's fuzz runs against planted faults: the host throws away the first answer or notification of
// one kind unread, or takes it in twice, and the run must fail on the message of the command that
// it answered, which `--from` sends again. So must a fault of vexo's that follows one chosen
// message, which no random message has as its answer, a record that vexo keeps, and a heap block
// that it forgets to give back.

#include "sim/cli/vexo/fuzz_target/vexo_fuzz.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>

#include "sim/fuzz/tests/planted_fault.h"
#include "vexo/abi/command_ids.h"

namespace sim::cli {
namespace {

constexpr uint64_t kMessages = 600;

struct Fault {
  std::string_view channel;
  uint32_t id;
  unsigned copies;  // of the first one that comes
  std::string failure;
};

/// Runs of vexo's fuzzer with the options when planted.
fuzz::PlantedRun Planting(VexoFuzzOptions options) {
  return fuzz::Planting(MakeVexoFuzz, std::move(options));
}

/// Runs with the first of `fault`'s answers taken in `fault.copies` times.
fuzz::PlantedRun Planting(const Fault& fault) {
  return Planting({.copies = [fault, planted = false](std::string_view channel,
                                                      uint32_t id) mutable -> unsigned {
    if (planted || channel != fault.channel || id != fault.id) {
      return 1;
    }
    planted = true;
    return fault.copies;
  }});
}

TEST(VexoFuzz, PassesWithEveryAnswerAndNotificationOnce) {
  Chip chip;
  const std::unique_ptr<fuzz::Target> target = MakeVexoFuzz(chip);
  const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kMessages, .seed = 1});
  EXPECT_EQ(counts.unanswered, counts.unanswered_by_design);
  EXPECT_EQ(counts.late, 0u);
}

TEST(VexoFuzz, APlantedFaultFailsTheRunNamingItsMessage) {
  using namespace vexo;
  const Fault kFaults[] = {
      {"IO", CVEXO_CMD_VEXO_FLUSH, 0, "no answer came: the answer to command 0xa"},
      {"IO", CVEXO_CMD_RESET, 2, "a second answer on \"IO\" for the record at"},
      {"IO_T2H", CVEXO_CMD_STOP_DONE, 0, "no answer came: the notification 0xe09 to command 0xb"},
      {"IO_T2H", CVEXO_CMD_INIT_DONE, 2,
       "an answer came that the host no longer waited for: the notification 0xe04 for client"},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.failure);
    fuzz::ExpectPlantedFault(Planting(fault), kMessages, fault.failure, "(");
  }
}

TEST(VexoFuzz, AStopThatIsTheAnswerToNoMessageFailsTheRunNamingItsMessage) {
  // The first random message on "IO" is followed by a fault of the image's.
  fuzz::ExpectPlantedFault(Planting({.stop_after = fuzz::FirstOn("IO")}), kMessages,
                           "vexo faulted (status", "(IO");
}

TEST(VexoFuzz, ARecordKeptFailsTheRunAtItsQuietPointNamingTheMessageThatLentIt) {
  fuzz::ExpectKeptRecordFault(
      Planting({.keeps = [kept = false](std::string_view,
                                        uint32_t) mutable { return !std::exchange(kept, true); }}),
      kMessages,
      "vexo has kept 1 buffers that the host lent it past a quiet point; the first, the record of "
      "command 0x");
}

TEST(VexoFuzz, ABlockLeakedFailsTheRunAtItsQuietPointNamingItsMessage) {
  // Leaked after the first random message on "IO".
  fuzz::ExpectPlantedFault(Planting({.leak_after = fuzz::FirstOn("IO")}), kMessages,
                           "vexo holds more at a quiet point than once it had booted: heap bytes",
                           "(");
}

}  // namespace
}  // namespace sim::cli
