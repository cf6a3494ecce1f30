/*
 * Runs a seeded random job graph against the firmware and checks the outcome. The constructor
 * creates the channels and plans the jobs; Run then submits them in batches, lets the chip run in
 * short steps and calls Poll after each step. Poll gathers kicks, stamps, handovers and power
 * changes into the job records and the timeline, and Judge reads those records at the end. Channel
 * numbers start at 1, so a kick's tag leads back to its job through channels_[number - 1] and that
 * channel's job list.
 */
#include "sim/host/grenn/grenn_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <random>

#include "sim/host/grenn/grenn_host.h"

namespace sim {

namespace {

// Also the resolution of what Poll notices by itself: a completion or power change carries the
// time of the poll that saw it, while kick starts and ends carry the GPU model's own times.
constexpr Time kPollInterval = 10 * kMicrosecond;
constexpr Time kJobTimeout = 50 * kMillisecond;
constexpr Time kPowerDownTimeout = 200 * kMillisecond;
constexpr uint32_t kRingSize = 1024;
constexpr uint32_t kBatch = 8;  // jobs between two kicks of the host
constexpr const char* kDmNames[3] = {"vertex", "pixel", "compute"};

struct ChannelPlan {
  uint32_t dm;
  uint32_t priority;
  uint8_t context;
};
/// Two or three channels per DM, over four contexts and every priority; the compute priorities
/// give them all three sub-queues.
constexpr ChannelPlan kChannels[] = {
    {0, 2, 0}, {0, 3, 1}, {1, 0, 1}, {1, 2, 2}, {2, 0, 3}, {2, 1, 2}, {2, 3, 0},
};

}  // namespace

struct GrennJobs::Channel {
  Channel(GrennHost& host, uint8_t number, const ChannelPlan& plan)
      : plan(plan),
        commands(host, {.number = number,
                        .dm = plan.dm,
                        .priority = plan.priority,
                        .owner = plan.context + 1u,
                        .ring_size = kRingSize,
                        .context = plan.context}) {}
  ChannelPlan plan;
  GrennChannel commands;
  // Gets one entry per job command and none for barriers, so that the index in a kick's tag finds
  // the job.
  std::vector<uint32_t> jobs;  // by command index
  uint32_t completed = 0;      // commands whose stamp the host has seen, in order
  bool touched = false;
};

// The channels must exist before Plan runs, because it draws from channels_.size().
GrennJobs::GrennJobs(GrennHost& host, const Options& options) : host_(host), options_(options) {
  for (size_t i = 0; i < std::size(kChannels); ++i) {
    channels_.push_back(std::make_unique<Channel>(host, static_cast<uint8_t>(1 + i), kChannels[i]));
  }
  Plan();
}

GrennJobs::~GrennJobs() = default;

// Draws straight from the generator, whose sequence the C++ standard fixes, so a seed gives the
// same graph on every run.
void GrennJobs::Plan() {
  std::mt19937_64 random(options_.seed);
  std::vector<uint32_t> per_channel(channels_.size());
  for (uint32_t j = 0; j < options_.jobs; ++j) {
    Job job;
    job.channel = static_cast<uint32_t>(random() % channels_.size());
    job.index = per_channel[job.channel]++;
    // Now and then a job waits for recent jobs of other channels.
    const uint32_t waits = random() % 4 == 0 ? 1 + random() % options_.barriers : 0;
    for (uint32_t w = 0; w < waits && j > 0; ++w) {
      // Reaches back between 1 and 24 jobs, but not past job 0: for j = 5, back is 1 to 5 and
      // other is 4 to 0. Waits thus point to earlier jobs, and the graph can't have a cycle.
      const uint32_t back = 1 + static_cast<uint32_t>(random() % std::min<uint32_t>(j, 24));
      const uint32_t other = j - back;
      // A draw that hits the job's own channel or repeats a wait is dropped, not redrawn, so a job
      // may end up with fewer waits than it drew.
      if (jobs_[other].channel != job.channel &&
          std::find(job.after.begin(), job.after.end(), other) == job.after.end()) {
        job.after.push_back(other);
      }
    }
    jobs_.push_back(job);
  }
}

uint32_t GrennJobs::Outstanding(const Channel& channel) const {
  return channel.commands.commands() - channel.completed;
}

void GrennJobs::Run() {
  Chip& chip = host_.chip();
  if (options_.hang_at != kNoJob || options_.fault_at != kNoJob) {
    host_.board().gpu.script = [this](const GrennGpu::Kick& kick) {
      const uint32_t number = GrennChannel::ChannelOfTag(kick.tag);
      const uint32_t index = GrennChannel::IndexOfTag(kick.tag);
      GrennGpu::Script plan;
      if (number == 0 || number > channels_.size() || index >= channels_[number - 1]->jobs.size()) {
        return plan;
      }
      const uint32_t j = channels_[number - 1]->jobs[index];
      // Poll does the counting, so kicks is still zero when the first kick starts. The Poll that
      // answers a handover leaves it above zero, and the job's next kick gets the default plan.
      if (jobs_[j].kicks == 0 && j == options_.hang_at) {
        // A hung GPU does not answer a stop: only the recovery's reset ends the kick.
        plan.outcome = GrennGpu::Outcome::kHang;
        plan.ignores_stops = true;
      } else if (jobs_[j].kicks == 0 && j == options_.fault_at) {
        plan.outcome = GrennGpu::Outcome::kPageFault;
      }
      return plan;
    };
  }
  // One deadline covers both submission and completion and grows by a step per 64 jobs: 200 jobs
  // give 50 ms * (1 + 3) = 200 ms.
  const Time deadline = chip.Now() + kJobTimeout * (1 + options_.jobs / 64);
  if (!SubmitAll(deadline)) {
    problems_.push_back("the firmware never freed the queue entries for the later jobs");
  }
  while (std::any_of(channels_.begin(), channels_.end(),
                     [&](const auto& c) { return Outstanding(*c) != 0; })) {
    if (chip.Now() > deadline || host_.HasCrashed()) {
      problems_.push_back("the jobs did not all complete in time");
      break;
    }
    chip.RunFor(kPollInterval);
    Poll();
  }
  // Gives the firmware time of its own to power the GPU down; if it is still on after that, Judge
  // reports it.
  const Time off_by = chip.Now() + kPowerDownTimeout;
  while (power_state_ != 0 && chip.Now() < off_by && !host_.HasCrashed()) {
    chip.RunFor(kPollInterval);
    Poll();
  }
  Judge();
}

bool GrennJobs::SubmitAll(Time deadline) {
  Chip& chip = host_.chip();
  const auto submit_touched = [&] {
    for (const auto& channel : channels_) {
      if (channel->touched) {
        channel->commands.Submit(channel->plan.priority);
        channel->touched = false;
      }
    }
  };
  for (uint32_t j = 0; j < jobs_.size(); ++j) {
    Job& job = jobs_[j];
    Channel& channel = *channels_[job.channel];
    // The host keeps no more of a channel's commands outstanding than the firmware can hold: a
    // command holds its queue entry until the firmware reclaims it, after its stamp.
    while (channel.commands.commands() - channel.commands.Reclaimed() >= options_.outstanding &&
           !host_.HasCrashed()) {
      if (chip.Now() > deadline) {
        return false;
      }
      // Commands pushed since the last batch are not submitted yet. Without this the loop could
      // wait for entries that the firmware has never been told of.
      submit_touched();
      chip.RunFor(kPollInterval);
      Poll();
    }
    // The barriers go into the ring ahead of the job's own command. The awaited jobs have lower
    // numbers, so their commands have already been pushed.
    for (const uint32_t other : job.after) {
      const Job& awaited = jobs_[other];
      channel.commands.Push(
          channel.commands.BarrierOn(channels_[awaited.channel]->commands, awaited.index));
    }
    GrennChannel& commands = channel.commands;
    const uint64_t command = channel.plan.dm == 0   ? commands.Vertex(job.channel)
                             : channel.plan.dm == 1 ? commands.Pixel()
                                                    : commands.Compute();
    commands.Push(command);
    // Recorded before the submit, so that a kick's tag can be resolved as soon as the GPU starts
    // it; Poll reports an index beyond this list as an unknown tag.
    channel.jobs.push_back(j);
    channel.touched = true;
    if (j % kBatch == kBatch - 1) {
      submit_touched();
      chip.RunFor(kPollInterval);
      Poll();
    }
  }
  // Sends the last, partial batch: with 10 jobs, jobs 0 to 7 went out in the loop and jobs 8 and 9
  // go out here.
  submit_touched();
  return true;
}

/// The host's side of a quiesce: it takes the report, resets the GPU and gives control back.
void GrennJobs::AnswerHandover() {
  grenn::abi::HostHandoff& handoff = host_.handoff();
  if (handoff.handed_over != 1) {
    return;
  }
  const grenn::abi::QuiesceBlock& quiesce = host_.quiesce();
  // The report is copied before control goes back, as the firmware may reuse the block after that.
  const Recovery recovery{.time = host_.chip().Now(),
                          .dm = quiesce.dm,
                          .slot = quiesce.slot,
                          .valid = quiesce.report_valid != 0};
  recoveries_.push_back(recovery);
  timeline_.push_back(
      {recovery.time, recovery.valid
                          ? fmt::format("the firmware reports {} slot {} and hands over; the host "
                                        "resets the GPU",
                                        kDmNames[recovery.dm % 3], recovery.slot)
                          : "the firmware hands over; the host resets the GPU"});
  // The reset comes before give_back, so the firmware resumes with the old kicks gone. Clearing
  // handed_over keeps the next Poll from answering the same handover again.
  host_.board().gpu.LosePower();
  handoff.handed_over = 0;
  handoff.give_back = 1;
}

void GrennJobs::Poll() {
  const Time now = host_.chip().Now();
  GrennBoard& board = host_.board();
  AnswerHandover();
  const auto& kicks = board.gpu.kicks();
  // kicks_seen_ carries over between polls, so a kick is counted once.
  for (; kicks_seen_ < kicks.size(); ++kicks_seen_) {
    const GrennGpu::Kick& kick = kicks[kicks_seen_];
    const uint32_t number = GrennChannel::ChannelOfTag(kick.tag);
    const uint32_t index = GrennChannel::IndexOfTag(kick.tag);
    if (number == 0 || number > channels_.size() || index >= channels_[number - 1]->jobs.size()) {
      problems_.push_back(fmt::format("a kick with an unknown tag {:#x}", kick.tag));
      continue;
    }
    Job& job = jobs_[channels_[number - 1]->jobs[index]];
    // Keeps the earliest start, so a job that is stopped and issued again is still judged by its
    // first kick.
    job.kicked = std::min(job.kicked, kick.start);
    ++job.kicks;
    timeline_.push_back(
        {kick.start, fmt::format("{} slot {} starts job {} (channel {}, prio {})",
                                 kDmNames[kick.dm], kick.slot, channels_[number - 1]->jobs[index],
                                 number, channels_[number - 1]->plan.priority)});
    if (board.murno.state() == 0) {
      problems_.push_back(
          fmt::format("job {} kicked with the GPU off", channels_[number - 1]->jobs[index]));
    }
  }
  for (size_t c = 0; c < channels_.size(); ++c) {
    Channel& channel = *channels_[c];
    // Looks at every command instead of stopping at the first missing stamp, which is how a stamp
    // that comes too early is noticed.
    for (uint32_t index = 0; index < channel.jobs.size(); ++index) {
      Job& job = jobs_[channel.jobs[index]];
      if (job.completed != kNever ||
          channel.commands.Stamp(index) != GrennChannel::StampValue(index)) {
        continue;
      }
      job.completed = now;
      timeline_.push_back({now, fmt::format("job {} complete (channel {})", channel.jobs[index],
                                            channel.commands.number())});
      // With completed at 3, stamp 4 arriving first is reported and moves completed to 5. Stamp 3
      // arriving in a later poll is reported as well, and the max below keeps completed at 5.
      if (index != channel.completed) {
        problems_.push_back(fmt::format("channel {}: stamp {} came before stamp {}",
                                        channel.commands.number(), index, channel.completed));
      }
      channel.completed = std::max(channel.completed, index + 1);
    }
  }
  // Kicks on different slots can end in another order than they started, so ends need a flag per
  // kick where starts need just a position. New flags begin as false.
  kick_ends_seen_.resize(kicks.size());
  for (size_t k = 0; k < kicks.size(); ++k) {
    const GrennGpu::Kick& kick = kicks[k];
    if (kick.end == kNever || kick.end > now || kick_ends_seen_[k]) {
      continue;
    }
    kick_ends_seen_[k] = true;
    const uint32_t number = GrennChannel::ChannelOfTag(kick.tag);
    const uint32_t index = GrennChannel::IndexOfTag(kick.tag);
    // Skipped silently, because the loop over new kicks has already reported this tag.
    if (number == 0 || number > channels_.size() || index >= channels_[number - 1]->jobs.size()) {
      continue;
    }
    const uint32_t j = channels_[number - 1]->jobs[index];
    // A stopped kick leaves ended alone, so jobs that wait for this one are measured against the
    // kick that ran to its end.
    if (kick.stopped) {
      ++jobs_[j].stops;
      timeline_.push_back({kick.end, fmt::format("{} slot {} stops job {} for more urgent work",
                                                 kDmNames[kick.dm], kick.slot, j)});
    } else {
      jobs_[j].ended = kick.end;
    }
  }
  const unsigned state = board.murno.state();
  // Compares on with off, not the exact state, so a change between two nonzero states adds no line
  // and no power-up.
  if ((state != 0) != (power_state_ != 0)) {
    timeline_.push_back({now, state != 0 ? fmt::format("GPU on (state {})", state) : "GPU off"});
    power_ups_ += state != 0 ? 1 : 0;
  }
  power_state_ = state;
}

unsigned GrennJobs::preemptions() const {
  unsigned stops = 0;
  for (const Job& job : jobs_) {
    stops += job.stops;
  }
  return stops;
}

void GrennJobs::Judge() {
  for (uint32_t j = 0; j < jobs_.size(); ++j) {
    const Job& job = jobs_[j];
    if (job.completed == kNever) {
      problems_.push_back(fmt::format("job {} never completed", j));
    }
    // Each stop calls for one more kick: a job stopped twice needs three.
    if (job.kicks != job.stops + 1) {
      problems_.push_back(
          fmt::format("job {} was kicked {} times and stopped {} times", j, job.kicks, job.stops));
    }
    for (const uint32_t other : job.after) {
      // Uses the GPU model's times, so the polling delay plays no part. A start at the very moment
      // the awaited job ends passes; an awaited job that never ended is a problem whatever the
      // start.
      if (job.kicked < jobs_[other].ended || jobs_[other].ended == kNever) {
        problems_.push_back(
            fmt::format("job {} started before job {}, which it waits for, ended", j, other));
      }
    }
  }
  if (power_state_ != 0) {
    problems_.push_back("the GPU stayed on after the work");
  }
  if (power_ups_ == 0) {
    problems_.push_back("the GPU never powered up");
  }
  // Poll appends by kind of event, with kick times that lie before the poll's own, so the lines
  // need sorting. The stable sort keeps lines of equal time in the order they were added.
  std::stable_sort(timeline_.begin(), timeline_.end(),
                   [](const Moment& a, const Moment& b) { return a.time < b.time; });
}

}  // namespace sim
