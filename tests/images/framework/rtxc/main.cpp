// The framework and its kernel on irisk's coprocessor, without a host.

#include "platform/environment/CPlatformEnvironment.h"
#include "rtxc/rtxc.h"
#include "tests/images/framework/abi/cases.h"
#include "tests/images/framework/runner/runner.h"
#include "tests/images/support/measure.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/pools/CTaskPool.h"

namespace framework_probe {
namespace {

using namespace vrm;

constexpr int kMainPriority = 100;
constexpr size_t kStackSize = 1024;

void Benchmarks() {
  using test_port::Measure;
  CTimerManager::rtosInstance->Stop();
  const CPooledSemaphore semaphores[2];
  const CPooledResource resource;
  uint64_t item[2] = {};
  const CPooledQueue<__uint128_t> queue(8);

  const SEMA ping = semaphores[0];
  const SEMA pong = semaphores[1];
  Measure("semaphore", [=] { KS_signal(ping), KS_wait(ping); });
  Measure("lock", [lock = resource.Id()] { KS_lockw(lock), KS_unlock(lock); });
  Measure("queue", [&, id = queue.Id()] { KS_enqueuew(id, item), KS_dequeuew(id, item); });

  SEMA pair[] = {ping, pong};
  const auto partner = [](void* argument) {
    const SEMA ping = static_cast<SEMA*>(argument)[0];
    const SEMA pong = static_cast<SEMA*>(argument)[1];
    for (;;) {
      KS_wait(ping);
      KS_signal(pong);
    }
  };
  const Task task = CTaskPool::instance->Spawn("partner", 1, kStackSize, partner, pair);
  Measure("pingpong", [=] { KS_signal(ping), KS_wait(pong); });
  CTaskPool::instance->Terminate(task);
}

/// Exact in floating point, and long enough to be interrupted often with its sums in registers.
[[gnu::noinline]] bool SumsComeOutRight(uint64_t count, double scale) {
  double sum = 0;
  double squares = 0;
  for (uint64_t i = 1; i <= count; ++i) {
    sum += scale * i;
    squares += scale * i * i;
  }
  return sum == scale * (count * (count + 1) / 2) &&
         squares == scale * (count * (count + 1) * (2 * count + 1) / 6);
}

constexpr int kKeptRounds = 100;

/// Eight values that the compiler keeps in the callee-saved SIMD registers across the waits, while
/// the partner that it waits for keeps its own there.
[[gnu::noinline]] double KeptAcrossWaits(SEMA wait, SEMA signal, double seed) {
  double a = seed, b = 2 * seed, c = 3 * seed, d = 4 * seed;
  double e = 5 * seed, f = 6 * seed, g = 7 * seed, h = 8 * seed;
  for (int round = 0; round < kKeptRounds; ++round) {
    KS_wait(wait);
    KS_signal(signal);
    a += 1, b += 2, c += 3, d += 4, e += 5, f += 6, g += 7, h += 8;
  }
  return a + b + c + d + e + f + g + h;
}

constexpr double KeptSum(double seed) { return 36 * seed + 36 * kKeptRounds; }

/// Two tasks that switch to each other by waiting, each with its values in the same registers.
void KeptRegisters() {
  static const CPooledSemaphore semaphores[2];
  static double partnerSum;
  const auto partner = [](void*) {
    partnerSum = KeptAcrossWaits(semaphores[1], semaphores[0], 1000);
  };
  CTaskPool::instance->Spawn("partner", 1, kStackSize, partner, nullptr);
  KS_signal(semaphores[1]);
  TEST_CHECK(KeptAcrossWaits(semaphores[0], semaphores[1], 1) == KeptSum(1));
  TEST_CHECK(partnerSum == KeptSum(1000));
}

/// A handler and a more urgent task both calculate in the middle of a task's calculation.
void FloatingPoint() {
  constexpr uint32_t kPeriodNs = 7'000;
  static CPooledSemaphore* woken = new CPooledSemaphore;
  static uint64_t preemptions;
  const auto rival = [](void*) {
    while (woken->Wait()) {
      TEST_CHECK(SumsComeOutRight(++preemptions % 50, 8));
    }
  };
  const auto handler = [](uint64_t iteration, void*) {
    TEST_CHECK(SumsComeOutRight(iteration % 30, 4));
    woken->Signal();
  };
  CTaskPool::instance->Spawn("rival", 1, kStackSize, rival, nullptr, false);
  CEnvironment::instance->GeneralTimerGet(0)->Start(kPeriodNs, CTimerManager::kUntilStopped,
                                                    handler, nullptr);
  for (int round = 0; round < 10; ++round) {
    TEST_CHECK(SumsComeOutRight(50'000 + round, 2));
  }
  test_port::Report("preemptions", preemptions);
  KeptRegisters();
}

void Main(void*) {
  if (test_port::Case() == kBenchmarks) {
    Benchmarks();
  } else if (test_port::Case() == kFloatingPoint) {
    FloatingPoint();
  } else {
    TEST_CHECK(ContractRun(test_port::Case()));
  }
  // No task, the terminator with its small stack least of all, may have come near its limit.
  for (TASK task = 1; task <= static_cast<TASK>(kPlatformConfig.counts.tasks); ++task) {
    if (rtxc_task_state(task) != TASK_INACTIVE) {
      TEST_CHECK(rtxc_task_stack_watermark(task) <= rtxc_task_stack_size(task) * 3 / 4);
    }
  }
  test_port::Finish();
}

}  // namespace
}  // namespace framework_probe

int main() {
  using namespace framework_probe;
  test_port::MappedAt(kIriskTestPort);
  vrm::CPlatformEnvironment::Create(0, nullptr, false, false, true, /*hostMode=*/true);
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kStackSize, Main, nullptr);
  vrm::CEnvironment::instance->Idle();
}
