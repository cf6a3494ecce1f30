/*
 * Takes the cost as a difference of the core's instruction counter, read just before the submit
 * and again once the work is done. Both entry points build a rig whose warm-up job has already
 * run, and push their jobs before the first reading. The work counts as done when the commands'
 * stamps hold their expected values and a completion event has been read, so whatever else the
 * firmware runs in that span is counted too.
 */
#include "sim/host/grenn/grenn_job_cost.h"

#include <memory>
#include <vector>

#include "grenn/abi/rings.h"
#include "sim/host/grenn/grenn_channels.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

namespace abi = grenn::abi;

/// Enough quiet ticks that the GPU stays on while it is measured.
constexpr uint32_t kIdleTicks = 1000;
constexpr unsigned kChannels = 4;

/// A booted image whose GPU is on: one job has run.
struct Rig {
  explicit Rig(Chip& chip) : board(chip), host(board) {
    host.ManagePower(kIdleTicks);
    host.Boot();
    for (unsigned c = 0; c < kChannels; ++c) {
      channels.push_back(std::make_unique<GrennChannel>(
          host, GrennChannel::Options{.number = static_cast<uint8_t>(20 + c),
                                      .dm = 2,
                                      .priority = c,
                                      .ring_size = 256,
                                      .context = static_cast<uint8_t>(c)}));
    }
    Push(*channels[0], 1);
    channels[0]->Submit();
    WaitForStamps();
    // Drops the warm-up job's events, since a completion event left in the ring would pass for one
    // of the measured jobs.
    host.TakeEvents();
  }

  void Push(GrennChannel& channel, unsigned jobs) {
    for (unsigned j = 0; j < jobs; ++j) {
      channel.Push(channel.Compute());
    }
  }

  bool AllStamped() const {
    for (const auto& channel : channels) {
      for (uint32_t n = 0; n < channel->commands(); ++n) {
        if (channel->Stamp(n) != GrennChannel::StampValue(n)) {
          return false;
        }
      }
    }
    return true;
  }

  void WaitForStamps() {
    host.RunUntil("the jobs' stamps", [this] { return AllStamped(); });
  }

  /// Runs until every job is stamped and a completion event has told of it.
  void WaitForCompletionEvent() {
    // Kept outside the predicate because TakeEvents consumes what it returns: an event seen on one
    // call is gone on the next, while the stamps may still be missing.
    bool told = false;
    host.RunUntil("the completion events", [&] {
      for (const abi::EventRecord& event : host.TakeEvents()) {
        told = told || event.type == static_cast<uint32_t>(abi::Event::kCompletions);
      }
      return told && AllStamped();
    });
  }

  GrennBoard board;
  GrennHost host;
  std::vector<std::unique_ptr<GrennChannel>> channels;
};

}  // namespace

uint64_t GrennSingleJobCost(Chip& chip) {
  Rig rig(chip);
  rig.Push(*rig.channels[0], 1);
  const uint64_t before = rig.board.core.instructions();
  rig.channels[0]->Submit();
  rig.WaitForCompletionEvent();
  return rig.board.core.instructions() - before;
}

uint64_t GrennAverageJobCost(Chip& chip, unsigned jobs) {
  Rig rig(chip);
  for (unsigned j = 0; j < jobs; ++j) {
    // Deals the jobs out in turn: 10 jobs put 3 on channels 0 and 1 and 2 on channels 2 and 3.
    rig.Push(*rig.channels[j % kChannels], 1);
  }
  const uint64_t before = rig.board.core.instructions();
  for (unsigned c = 0; c < kChannels; ++c) {
    rig.channels[c]->Submit(c);
  }
  rig.WaitForCompletionEvent();
  return (rig.board.core.instructions() - before) / jobs;
}

}  // namespace sim
