// A kick that hangs and one that faults a page, in a whole graph of work: the firmware sees each,
// reports it to the host, hands over and, once the host has reset the GPU, finishes the lost kick
// and runs the rest of the work.

#include <gmock/gmock.h>

#include <string>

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

// A hung kick answers no stop request, so the firmware must see it and recover. Kicks that ended
// beside it on other slots wait for their turn to retire; a stop of their slot must not hand them
// back half-way through their stream.
TEST(GrennHang, AHangIsRecoveredWhereverItFallsAndTheKicksThatEndedBesideItComplete) {
  struct Point {
    uint32_t jobs;
    uint64_t seed;
    uint32_t hang_at;
  };
  const Point points[] = {{60, 1, 3}, {60, 1, 5},  {60, 1, 9},
                          {60, 6, 3}, {120, 2, 5}, {120, 10, 40}};
  for (const Point& point : points) {
    const std::string name =
        "seed " + std::to_string(point.seed) + " hang " + std::to_string(point.hang_at);
    Chip chip;
    GrennBoard board(chip);
    GrennHost host(board);
    host.ManagePower(kIdleTicks);
    host.hardware().progress_tracking = 1;
    host.Boot();
    GrennJobs run(host, {.jobs = point.jobs, .seed = point.seed, .hang_at = point.hang_at});
    run.Run();
    ASSERT_FALSE(host.HasCrashed()) << name;
    EXPECT_THAT(run.problems(), testing::IsEmpty()) << name;
    ASSERT_EQ(run.recoveries().size(), 1u) << name;
    unsigned later = 0;
    for (const GrennJobs::Job& job : run.jobs()) {
      later += job.kicked != kNever && job.kicked > run.recoveries()[0].time ? 1 : 0;
    }
    EXPECT_GT(later, 0u) << name;
  }
}

}  // namespace
}  // namespace sim
