// A kick that hangs and one that faults a page, in a whole graph of work: the firmware sees each,
// reports it to the host, hands over and, once the host has reset the GPU, finishes the lost kick
// and runs the rest of the work.

#include <gmock/gmock.h>

#include "sim/host/grenn/grenn_host.h"
#include "sim/host/grenn/grenn_jobs.h"

namespace sim {
namespace {

constexpr uint32_t kIdleTicks = 3;
constexpr uint32_t kJobs = 120;

struct Case {
  const char* name;
  GrennJobs::Options options;
  uint32_t job;
};

TEST(GrennHang, AHungOrFaultingKickIsReportedRecoveredAndTheOtherJobsComplete) {
  const Case cases[] = {
      {"hang", {.jobs = kJobs, .seed = 7, .hang_at = 40}, 40},
      {"page fault", {.jobs = kJobs, .seed = 9, .fault_at = 60}, 60},
  };
  for (const Case& each : cases) {
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.ManagePower(kIdleTicks);
    host.hardware().progress_tracking = 1;
    host.Boot();
    GrennJobs run(host, each.options);
    run.Run();
    ASSERT_FALSE(host.HasCrashed()) << each.name;
    EXPECT_THAT(run.problems(), testing::IsEmpty()) << each.name;
    // One handover, whose report names the DM and slot that the job's kick ran on.
    ASSERT_EQ(run.recoveries().size(), 1u) << each.name;
    const GrennJobs::Recovery& recovery = run.recoveries()[0];
    const GrennGpu::Kick* lost = nullptr;
    for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
      if (kick.outcome == GrennGpu::Outcome::kHang ||
          kick.outcome == GrennGpu::Outcome::kPageFault) {
        lost = &kick;
      }
    }
    ASSERT_NE(lost, nullptr) << each.name;
    EXPECT_TRUE(recovery.valid) << each.name;
    EXPECT_EQ(recovery.dm, lost->dm) << each.name;
    // The slot is the lost kick's, or (for a fault, which names only an address space) that of
    // another kick of the same DM and space beside it, whose end the parked firmware had not yet
    // taken in.
    bool named = false;
    for (const GrennGpu::Kick& kick : board.gpu.kicks()) {
      named = named ||
              (kick.dm == lost->dm && kick.slot == recovery.slot && kick.space == lost->space &&
               kick.start <= recovery.time && kick.end >= lost->start);
    }
    EXPECT_TRUE(named) << each.name << ": slot " << recovery.slot;
    EXPECT_EQ(host.quiesce().completed, 1u) << each.name;
    EXPECT_EQ(host.quiesce().state, grenn::abi::kQuiesceIdle) << each.name;
    // Work went on after the recovery.
    const Time after = recovery.time;
    unsigned later = 0;
    for (const GrennJobs::Job& job : run.jobs()) {
      later += job.kicked != kNever && job.kicked > after ? 1 : 0;
    }
    EXPECT_GT(later, 0u) << each.name;
  }
}

}  // namespace
}  // namespace sim
