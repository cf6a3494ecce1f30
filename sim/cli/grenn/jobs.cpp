// fwsim grenn jobs: a random graph of GPU work, its timeline and whether it held.

#include <fmt/format.h>

#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/host/grenn/grenn_host.h"
#include "sim/host/grenn/grenn_job_cost.h"
#include "sim/host/grenn/grenn_jobs.h"

namespace sim::cli {
namespace {

/// Quiet progress ticks of 1 ms before the GPU powers down.
constexpr uint32_t kIdleTicks = 3;

// Declare binds the options to the fields below, and Run reads them to build a board, a host and
// one job graph, then judges the outcome.
class Jobs final : public Scenario {
  void Declare(Options& options) override {
    options.Integer("--jobs", jobs_, 1, 100000, "How many jobs to submit");
    options.Integer("--seed", seed_, 0, INT64_MAX, "The seed of the random graph");
    options.Integer("--hang-at", hang_at_, -1, 100000,
                    "The first kick of this job hangs: the firmware must see it and recover "
                    "(-1: none hangs)");
  }

  void Run(Chip& chip) override {
    // Jobs count from 0: with 200 jobs, 199 is the last that can hang and 200 is refused, while -1
    // passes.
    if (hang_at_ >= jobs_) {
      Fail("--hang-at {} names no job: there are {}", hang_at_, jobs_);
    }
    GrennBoard board(chip);
    GrennHost host(board);
    host.ManagePower(kIdleTicks);
    host.hardware().progress_tracking = 1;  // a hung kick is seen and recovered from
    host.Boot();
    // The option bounds keep these casts lossless, and -1 becomes kNoJob here instead of wrapping
    // to 4294967295.
    GrennJobs run(host,
                  {.jobs = static_cast<uint32_t>(jobs_),
                   .seed = static_cast<uint64_t>(seed_),
                   .hang_at = hang_at_ < 0 ? GrennJobs::kNoJob : static_cast<uint32_t>(hang_at_)});
    run.Run();
    // The timeline is printed before any verdict, so a run that fails still shows what led up to
    // it.
    for (const GrennJobs::Moment& moment : run.timeline()) {
      fmt::print("{:12.3f} us  {}\n", static_cast<double>(moment.time) / kMicrosecond, moment.what);
    }
    // A crash is reported ahead of broken checks, since a stopped firmware can itself leave jobs
    // unfinished.
    if (host.HasCrashed()) {
      Fail("the firmware stopped: {}", host.WaitForCrash().Describe());
    }
    if (!run.problems().empty()) {
      for (const std::string& problem : run.problems()) {
        fmt::print(stderr, "{}\n", problem);
      }
      Fail("the run of {} jobs broke {} of its checks", jobs_, run.problems().size());
    }
    // This summary's claims rest on the checks above: it is reached only with no crash and no
    // problems.
    fmt::print(
        "{} jobs on {} channels: each completed once, none started before what it waits for, "
        "every channel's stamps rose in order; {} kicks were stopped for more urgent work and "
        "issued again; the GPU powered up {} times and is off\n",
        jobs_, run.channels(), run.preemptions(), run.power_ups());
    // Job 0 can hang too, hence >= 0. A planted hang without a recovery fails the run even when
    // every other check held.
    if (hang_at_ >= 0) {
      if (run.recoveries().empty()) {
        Fail("job {} hung and the firmware never handed over", hang_at_);
      }
      fmt::print("job {} hung: the firmware saw it, handed over {} time(s) and went on\n", hang_at_,
                 run.recoveries().size());
    }
  }

  int64_t jobs_ = 200;
  int64_t seed_ = 1;
  // Signed, so that -1 can mean that no job hangs.
  int64_t hang_at_ = -1;
};

const RegisterScenario kJobs("grenn", "jobs",
                             "submit a random graph of vertex, pixel and compute work and print "
                             "its timeline",
                             Make<Jobs>);

const RegisterBenchmark kJob("grenn.job", [](Chip& chip) {
  return static_cast<double>(GrennSingleJobCost(chip));
});
const RegisterBenchmark kJobs100("grenn.jobs100", [](Chip& chip) {
  return static_cast<double>(GrennAverageJobCost(chip));
});

}  // namespace
}  // namespace sim::cli
