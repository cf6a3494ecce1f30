// Random graphs of GPU work, as fwsim grenn jobs runs them, and what a job costs the firmware.

#include <gmock/gmock.h>

#include "sim/host/grenn/grenn_host.h"
#include "sim/host/grenn/grenn_job_cost.h"
#include "sim/host/grenn/grenn_jobs.h"

namespace sim {
namespace {

/// The host powers the GPU through Murno and lets it go after three quiet ticks.
constexpr uint32_t kIdleTicks = 3;

TEST(GrennJobs, EveryJobCompletesOnceAfterWhatItWaitsForAndTheGpuPowersDownAfter) {
  // Seeds 7 and 20 fill a channel's 128 queue entries while completed ones still wait to be
  // reclaimed: the host must wait for the reclaim, not only for the stamp.
  for (const auto& [jobs, seed] :
       {std::pair{1000u, 1u}, {1000u, 7u}, {1000u, 20u}, {300u, 1234567u}}) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.ManagePower(kIdleTicks);
    host.Boot();
    GrennJobs run(host, {.jobs = jobs, .seed = seed});
    run.Run();
    EXPECT_FALSE(host.HasCrashed()) << seed;
    EXPECT_THAT(run.problems(), testing::IsEmpty()) << seed;
    EXPECT_GE(run.power_ups(), 1u) << seed;
    // The graph has waits in it, and work of every DM ran.
    unsigned waiting = 0;
    for (const GrennJobs::Job& job : run.jobs()) {
      waiting += job.after.empty() ? 0 : 1;
    }
    EXPECT_GT(waiting, jobs / 10) << seed;
    unsigned per_dm[3] = {};
    for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
      ++per_dm[kick.dm];
    }
    EXPECT_THAT(per_dm, testing::Each(testing::Gt(jobs / 10))) << seed;
  }
}

TEST(GrennJobs, AStoppedEntryIssuedAgainAfterItsChannelsLaterOnesFinishedKeepsTheStampsInOrder) {
  // In this graph a pixel channel has an entry stopped for more urgent work while two later ones
  // of it run on the other slots and both finish early. Issued again, the stopped entry completes
  // and the two held ones follow on in order.
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.ManagePower(kIdleTicks);
  host.hardware().progress_tracking = 1;
  host.Boot();
  GrennJobs run(host, {.jobs = 120, .seed = 6, .hang_at = 40});
  run.Run();
  ASSERT_FALSE(host.HasCrashed()) << host.WaitForCrash().Describe();
  EXPECT_THAT(run.problems(), testing::IsEmpty());
  EXPECT_GE(run.preemptions(), 1u);
}

TEST(GrennJobs, JobsThatNeverEndAreCaught) {
  // The judge is only worth its checks if it fails a run that breaks them: here no kick ends.
  Chip chip;
  GrennBoard board(chip);
  GrennHost host(board);
  host.ManagePower(kIdleTicks);
  host.Boot();
  board.gpu.script = GrennGpu::Hanging;
  GrennJobs run(host, {.jobs = 20, .seed = 3});
  run.Run();
  EXPECT_THAT(run.problems(), testing::Contains("the jobs did not all complete in time"));
  EXPECT_THAT(run.problems(), testing::Contains(testing::HasSubstr("never completed")));
}

TEST(GrennJobs, AComputeJobStaysWithinItsBudget) {
  Chip single_chip;
  const uint64_t single = GrennSingleJobCost(single_chip);
  EXPECT_LE(single, 20000u);
  EXPECT_GT(single, 2000u);  // it measured the firmware's work, not an empty window
  Chip many_chip;
  EXPECT_LE(GrennAverageJobCost(many_chip, 100), 2 * single);
}

}  // namespace
}  // namespace sim
