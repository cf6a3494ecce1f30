// The porting layer's queues, semaphores, mutexes and work tasks, and the software engine's
// master, checked inside a test image on the real kernel.

#include <gtest/gtest.h>

#include "sim/devices/test_port/test_port.h"
#include "sim/host/tensa/tensa_host.h"
#include "tests/images/tensa_port/cases.h"

namespace sim {
namespace {

void RunCase(tensa_port::Case test_case) {
  Chip chip;
  TensaBoard board(chip, {.image = "tensa_port"});
  TestPort port(board.core);
  TensaHost host(board);
  port.Select(test_case);
  host.Start();
  port.RunToFinish(2 * kSecond);
}

TEST(TensaPort, QueuesHoldTheirDepthAndHandOutWholeSlots) { RunCase(tensa_port::kQueues); }
TEST(TensaPort, SemaphoresCountAndWakeTheirWaiters) { RunCase(tensa_port::kSemaphores); }
TEST(TensaPort, MutexesNestAndIgnoreAGiveByAnotherThread) { RunCase(tensa_port::kMutexes); }
TEST(TensaPort, WorkTasksServeMessagesThenInterruptsInOrder) { RunCase(tensa_port::kWorkTasks); }

// The software engine's master, which no host reaches on its own.
TEST(TensaSwEngine, JobsRunTheReduceOnTheWorkersAndGoBackToThePool) {
  RunCase(tensa_port::kSwEngine);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(TensaDrivers, AChainOfTwoDescriptorsRunsThroughItsBaseRegisters) {
  RunCase(tensa_port::kTaskManager);
}
TEST(TensaDrivers, DescriptorsParseAndGenerateWithinTheirBounds) {
  RunCase(tensa_port::kDescriptors);
}
TEST(TensaBuilders, ABuiltProgramRunsLoadsOnlyWithTheChecksOffAndTwoLink) {
  RunCase(tensa_port::kBuilders);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(TensaDrivers, TunablesAreWrittenByMaskAndComeBackWithTheDataStreamId) {
  RunCase(tensa_port::kTunables);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(TensaEngineLoop, RequestsOfSeveralJobsRunOnceEachWithTheEnginePowered) {
  Chip chip;
  TensaBoard board(chip, {.image = "tensa_port"});
  TestPort port(board.core);
  TensaHost host(board);
  port.Select(tensa_port::kEngineLoop);
  host.Start();
  port.RunToFinish(2 * kSecond);
  EXPECT_EQ(board.engine.lists_run(), 12u);
  EXPECT_EQ(board.engine.lists_without_power(), 0u);
  // Off at the PMU base, then on for each batch of work and off once idle: four domains each time.
  EXPECT_GE(board.domains.switches(), 12u);
  EXPECT_EQ(board.domains.switches() % 8, 4u);
  for (uint32_t domain = 1; domain < TensaBoard::kPowerDomains; ++domain) {
    EXPECT_FALSE(board.domains.IsOn(domain));
  }
}

TEST(TensaEngineLoop, AHungRequestIsHandedBackAndAbortedOnce) {
  Chip chip;
  TensaBoard board(chip, {.image = "tensa_port"});
  TestPort port(board.core);
  TensaHost host(board);
  board.engine.HangNextList();
  port.Select(tensa_port::kHungRequest);
  host.Start();
  port.RunToFinish(5 * kSecond);
  EXPECT_EQ(board.engine.lists_run(), 1u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(TensaDrivers, AProfileNodeMeasuresFromItsLastStart) { RunCase(tensa_port::kProfile); }

}  // namespace
}  // namespace sim
