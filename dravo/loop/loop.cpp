#include "dravo/loop/loop.h"

#include <atomic>
#include <bit>

#include "dravo/control/perf.h"
#include "dravo/loop/endpoint.h"
#include "ulmex/ambrel/ambrel.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/mbi/endpoint.h"

namespace dravo {
namespace {

// A kick sets the flag and then signals. The flag is cleared only between passes, so one that comes
// during a pass is never slept through.
constinit std::atomic<bool> wake_flag = false;
constinit ULX_semaphore loop_semaphore;

/// An endpoint may leave the list in its turn.
void ForEachActive(void (DravoEndpoint::*method)()) {
  for (DravoEndpoint *endpoint = dravo_active_endpoints().first(), *next; endpoint != nullptr;
       endpoint = next) {
    next = EndpointList::next(endpoint);
    (endpoint->*method)();
  }
}

/// Takes at most one word, and only when it can be answered.
void dravo_dispatch_message() {
  uint64_t message = 0;
  if (!dravo_outbox_has_room() ||
      ulx_mbi_endpoint_poll_msg(kMailboxEndpoint, &message) != ULX_ST_OK) {
    return;
  }
  dravo_kick();  // another may be waiting
  const auto word = std::bit_cast<Word>(message);
  DravoEndpoint& endpoint = dravo_endpoint_find(word.endpoint);
  endpoint.dravo_log_message(word);
  endpoint.handleMessage(word);
}

void RunPass() {
  const PerfStopwatch stopwatch(dravo_statistics.busy);
  ForEachActive(&DravoEndpoint::retire);
  dravo_dispatch_message();
  ForEachActive(&DravoEndpoint::process);
  ++dravo_statistics.passes;
}

void Sleep() {
  const PerfStopwatch stopwatch(dravo_statistics.waiting);
  ++dravo_statistics.sleeps;
  _ulx_ambrel_record(kTraceLoopSleeps);
  ULX_semaphore_wait(&loop_semaphore);
  _ulx_ambrel_record(kTraceLoopWakes);
}

}  // namespace

void dravo_loop_init() {
  ULX_semaphore_init(&loop_semaphore);
  wake_flag = false;
}

void dravo_endpoint_loop() {
  dravo_perf_reset();
  for (;;) {
    RunPass();
    if (!wake_flag) {
      Sleep();
    }
    wake_flag = false;
  }
}

void dravo_kick() {
  wake_flag = true;
  ULX_semaphore_signal(&loop_semaphore);
}

bool dravo_message_arrived(void*, uint64_t) {
  dravo_kick();
  return false;
}

bool dravo_outbox_has_room() { return ULX_mbi_outbox_has_room(dravo_kick); }

}  // namespace dravo
