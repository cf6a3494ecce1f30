// A random graph of GPU work, as a host would submit it: vertex, pixel and compute jobs over
// several channels, contexts and priorities, some waiting for jobs of other channels. The run
// records what the GPU model ran when, what the host saw complete, and how the GPU was powered,
// and judges it: every job completes once, none starts before what it waits for, each channel's
// stamps rise in order, and the GPU is on for the work and off after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/host/grenn/grenn_channels.h"

namespace sim {

class GrennHost;

class GrennJobs {
 public:
  struct Options {
    uint32_t jobs = 200;
    uint64_t seed = 1;
    /// At most this many commands of one channel wait or run at once.
    uint32_t outstanding = 127;
    /// At most this many jobs of other channels that one job waits for.
    uint32_t barriers = 3;
    /// The first kick of this job hangs, or faults a page; kNoJob for none.
    uint32_t hang_at = kNoJob;
    uint32_t fault_at = kNoJob;
  };
  static constexpr uint32_t kNoJob = UINT32_MAX;

  /// A quiesce that the firmware handed over: what it reported, and when.
  struct Recovery {
    Time time;
    uint32_t dm;
    uint32_t slot;
    bool valid;  // the report names a slot
  };

  struct Job {
    uint32_t channel;             // index into the runner's channels
    uint32_t index;               // the command's index in its channel
    std::vector<uint32_t> after;  // jobs it waits for
    Time kicked = kNever;
    Time ended = kNever;
    Time completed = kNever;  // when the host saw its stamp
    unsigned kicks = 0;
    unsigned stops = 0;  // kicks that a more urgent job stopped, to be issued again
  };

  /// A line of the timeline: a kick starting or ending, a job complete, the GPU's power.
  struct Moment {
    Time time;
    std::string what;
  };

  GrennJobs(GrennHost& host, const Options& options);
  ~GrennJobs();

  /// Submits every job and runs until all are complete and the GPU has powered down again.
  void Run();

  const std::vector<Job>& jobs() const { return jobs_; }
  const std::vector<Moment>& timeline() const { return timeline_; }
  /// What the run got wrong; empty when it held.
  const std::vector<std::string>& problems() const { return problems_; }
  /// How often the GPU powered up.
  unsigned power_ups() const { return power_ups_; }
  /// Kicks that were stopped for more urgent work.
  unsigned preemptions() const;
  size_t channels() const { return channels_.size(); }
  const std::vector<Recovery>& recoveries() const { return recoveries_; }

 private:
  struct Channel;

  void Plan();
  /// Submits the jobs in order, each once its channel has room; false when the room never came.
  bool SubmitAll(Time deadline);
  void Poll();
  void AnswerHandover();
  void Judge();
  uint32_t Outstanding(const Channel& channel) const;

  GrennHost& host_;
  Options options_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<Job> jobs_;
  std::vector<Moment> timeline_;
  std::vector<std::string> problems_;
  std::vector<Recovery> recoveries_;
  size_t kicks_seen_ = 0;
  std::vector<bool> kick_ends_seen_;
  unsigned power_state_ = 0;
  unsigned power_ups_ = 0;
};

}  // namespace sim
