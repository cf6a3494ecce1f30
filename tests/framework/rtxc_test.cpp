// The framework's contract, and the kernel's own promises, in an image on RTXC.

#include <gtest/gtest.h>

#include "sim/host/framework_probe/rtxc_probe.h"

namespace sim {
namespace {

using namespace framework_probe;

TEST(FrameworkOnRtxc, KeepsTheContract) {
  for (const Case group : {kKernelContract, kIOObjectContract, kHostContract, kMemoryContract}) {
    Chip chip;
    EXPECT_GT(RtxcProbe(chip, group).port.Figure("cases"), 0u);
  }
}

TEST(Rtxc, FloatingPointStateSurvivesHandlersAndPreemption) {
  Chip chip;
  EXPECT_GT(RtxcProbe(chip, kFloatingPoint).port.Figure("preemptions"), 1000u);
}

TEST(Rtxc, CallsStayWithinTheirBudgets) {
  Chip chip;
  const RtxcProbe probe(chip, kBenchmarks);
  EXPECT_LE(probe.port.Figure("pingpong"), 260u);
  EXPECT_LE(probe.port.Figure("semaphore"), 26u);
  EXPECT_LE(probe.port.Figure("queue"), 70u);
  EXPECT_LE(probe.port.Figure("lock"), 60u);
}

}  // namespace
}  // namespace sim
