// What the kernel's commonest calls cost, in instructions.

#include "tests/images/support/measure.h"
#include "tests/images/ulmex_kernel/cases/cases.h"

namespace ulmex_kernel {
namespace {

using test_port::Measure;

ULX_semaphore ping;
ULX_semaphore pong;
ULX_lock lock;
ULX_queue queue;
uint8_t item[16];

}  // namespace

void RunBenchmarks() {
  Measure("semaphore", [] {
    // Signalled first, so the wait finds a count and does not block. No other thread may use
    // `ping` yet, which is why the partner starts later.
    ULX_semaphore_signal(&ping);
    ULX_semaphore_wait(&ping);
  });
  Measure("lock", [] {
    ULX_lock_lock(&lock);
    ULX_lock_unlock(&lock);
  });
  ULX_queue_init(&queue, 8, sizeof(item));
  Measure("queue", [] {
    ULX_queue_add(&queue, item);
    ULX_queue_remove(&queue, item);
  });

  // Static, since this loop never ends and its thread goes on using the body after the function
  // returns.
  static auto partner = [] {
    while (true) {
      ULX_semaphore_wait(&ping);
      ULX_semaphore_signal(&pong);
    }
  };
  // More urgent than main, so each signal hands over to the partner at once, and a round costs two
  // switches.
  Spawn("partner", kMainPriority + 1, partner);
  Measure("pingpong", [] {
    ULX_semaphore_signal(&ping);
    ULX_semaphore_wait(&pong);
  });
}

}  // namespace ulmex_kernel
