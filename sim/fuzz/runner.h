// Runs an image against random messages from its host and its peers, with good requests in
// between whose answers are checked. A run fails on the first message that makes the image touch
// an address where no device is, stop with a fatal report that is not its answer to that input,
// leave a command unanswered where silence is not its answer, answer late or twice, miss a good
// request's deadline or answer it wrongly, or write in host memory that the host has not given
// it; and at its end if a block of host memory that was taken during the run is held still. The
// report names the seed, the message's index and its bytes; a fault that shows only after the last
// message names that one, since a run from it is the shortest that may show the fault again. Each
// message is drawn from the seed and its index alone, so that `--seed S --from N` sends the same
// message N again first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/chip.h"
#include "sim/fuzz/generator.h"

namespace sim::fuzz {

/// One message as it went, for the report.
struct Message {
  std::string where;  // the endpoint, channel or record, as the image names it
  std::vector<uint8_t> bytes;
  bool refused = false;  // the image said no, or dropped it, as far as the sender can tell
  /// The image stopped on this message and was booted again: the text of its stop, as its crash
  /// report or status gives it.
  std::optional<std::string> stop;
  /// A command of this message got no answer: what the host waited for.
  std::optional<std::string> silence;
  /// Answers that came when the host no longer waited for them, or a second time.
  std::vector<std::string> late;

  template <typename T>
  void Record(std::string_view at, const T& record) {
    where = at;
    const auto* first = reinterpret_cast<const uint8_t*>(&record);
    bytes.assign(first, first + sizeof record);
  }
};

/// What one image's fuzz file provides. Both calls run the chip until the image has dealt with the
/// message, and fail the run (sim::Fail) on what the image must not do.
class Target {
 public:
  virtual ~Target() = default;

  /// Sends one random message on an endpoint or channel that a host or a peer can reach.
  virtual void Send(Generator& generator, Message& message) = 0;
  /// Sends a request that the image must carry out, and checks the answer within its deadline.
  virtual void SendGood(Generator& generator, Message& message) = 0;

  /// The stops and the silences that the image gives by design as its answer to some message, each
  /// as the beginning of its text. Any other fails the run.
  virtual std::span<const std::string_view> StopsByDesign() const { return {}; }
  virtual std::span<const std::string_view> SilencesByDesign() const { return {}; }

  /// After the last message: fails the run if the image has kept anything that was lent to it,
  /// then shuts the image down and gives back the host memory that the target and the image's host
  /// hold, so that the run can see that nothing taken during it is held still.
  virtual void Finish() {}
};

struct Settings {
  uint64_t messages = 10'000;
  uint64_t seed = 1;
  /// The index of the first message sent; those before it are skipped.
  uint64_t from = 0;
  /// Every so many messages one is a good request.
  uint64_t good_every = 16;
  /// Host memory outside the host's blocks is looked at after every so many messages.
  uint64_t check_every = 1024;
  /// During the run each core keeps at least the last so many lines of its firmware's log, more
  /// than a report quotes or a target reads of one message or boot; 0 keeps them all.
  size_t log_lines = 1 << 16;
  std::function<void(uint64_t done)> on_progress;
};

struct Counts {
  uint64_t sent = 0;  // the random messages and the good requests
  uint64_t refused = 0;
  uint64_t good = 0;  // good requests answered rightly
  uint64_t restarts = 0;
  uint64_t restarts_by_design = 0;
  uint64_t unanswered = 0;
  uint64_t unanswered_by_design = 0;
  uint64_t late = 0;
  /// How often each stop and silence by design came, by its listed text.
  std::map<std::string, uint64_t> by_design;
  Time elapsed = 0;  // of virtual time
};

/// Sends `settings.messages` messages and returns the counts, or fails the run as described above.
Counts Run(Chip& chip, Target& target, const Settings& settings);

/// Runs as Run does, and returns what the run failed with, or nothing when it passed: for the
/// tests that plant faults in a target and look for the report that names them.
std::optional<std::string> FailureOf(Chip& chip, Target& target, const Settings& settings);

/// "N messages sent, R refused, G good requests answered; S restarts (D by design), U unanswered
/// (D by design), L late answers; in T s of virtual time".
std::string Describe(const Counts& counts);

/// A line for each stop and silence by design that came: how often, and its listed text.
std::string DescribeByDesign(const Counts& counts);

/// The first byte of host memory that is not zero and lies in no block the host holds. The
/// allocator clears a block when it is freed, so every such byte was written by someone who had no
/// right to it.
std::optional<uint64_t> FindStrayWrite(const Ram& memory, const Allocator& allocator);

}  // namespace sim::fuzz
