/*
 * Links an endpoint to a peer through two queues in shared memory, with an interrupt line for
 * incoming commands and a doorbell callback for outgoing reports. installInterrupt and setUpRings
 * must each run once, in either order, before attach. An interrupt only signals the event source,
 * and the loop then drains the commands to the listener. Reports are written while the state is
 * awake and refused otherwise, since there is no store to hold them. setPower moves the state and
 * switches the interrupt with it.
 */
#include "lumo/kalp/interrupt_endpoint.h"

#include "lumo/abi/queue.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/log.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/interrupt_controller.h"

namespace lumo {

InterruptSharedMemoryEndpoint::InterruptSharedMemoryEndpoint(const char* name, uint32_t config,
                                                             EndpointAdapter& listener)
    : SharedMemoryEndpoint(name, /*routeKind=*/2, config, listener, nullptr) {}

// Runs as the interrupt handler, so it leaves all reading of the queue to the source's loop.
void InterruptSharedMemoryEndpoint::Interrupt(void* endpoint) {
  RunLoopEventSource_signal(static_cast<InterruptSharedMemoryEndpoint*>(endpoint)->source_);
}

void InterruptSharedMemoryEndpoint::installInterrupt(uint32_t line, Doorbell doorbell) {
  if (interruptInstalled_) {
    Kalp_assert_fail_msg("InterruptSharedMemoryEndpoint", __LINE__,
                         "Interrupt already initialized!");
  }
  interruptInstalled_ = true;
  line_ = line;
  doorbell_ = doorbell;
  RunLoopEventSource_initCallback(
      source_,
      {[](void* user) { static_cast<InterruptSharedMemoryEndpoint*>(user)->drainCommands({}); },
       this});
  // The source has its callback before the line is enabled, because an interrupt may arrive at
  // once and signal it.
  KALP_ASSERT_OK(ULX_kic_configure_line(line, ULX_INTERRUPT_SOFTWARE));
  KALP_ASSERT_OK(ULX_interrupt_attach(line, Interrupt, this));
  KALP_ASSERT_OK(ULX_interrupt_enable(line));
}

void InterruptSharedMemoryEndpoint::setUpRings(void* outgoing, uint32_t outgoingSize,
                                               void* incoming, uint32_t incomingSize) {
  if (rings_[0] != nullptr || rings_[1] != nullptr) {
    Kalp_assert_fail_msg("InterruptSharedMemoryEndpoint", __LINE__,
                         "Shared Memory already initialized!");
  }
  rings_[0] = outgoing;
  rings_[1] = incoming;
  sizes_[0] = outgoingSize;
  sizes_[1] = incomingSize;
  resetQueues();
}

// Uses the addresses and sizes kept by setUpRings, so it can set the queues up again later. A null
// ring is skipped.
void InterruptSharedMemoryEndpoint::resetQueues() {
  const bool old = (config_ & kEndpointOldFormat) != 0;
  if (rings_[0] != nullptr) {
    setUpReportQueue(rings_[0], sizes_[0], kQueueAlignment, old);
  }
  if (rings_[1] != nullptr) {
    commands_.setUp(this, rings_[1], sizes_[1], kQueueAlignment, old);
  }
}

void InterruptSharedMemoryEndpoint::attach(RunLoop& loop) {
  if (!interruptInstalled_ || !ringsSetUp()) {
    Kalp_assert_fail_msg("InterruptSharedMemoryEndpoint", __LINE__, "interrupt endpoint failed");
  }
  RunLoop_addEventSource(loop, source_);
  RunLoopEventSource_enable(source_);
  attached_ = true;
  // There is no handshake to wait for, so attachAndWait finds the endpoint started.
  markStarted();
}

bool InterruptSharedMemoryEndpoint::enqueueReport(uint32_t type, Pieces pieces, uint32_t flags,
                                                  uint32_t) {
  // In a thread, the lock shared with setPower keeps the state from changing between the test and
  // the write.
  EndpointGuard locked(lock_);
  if (state() != kAwake || !reports_.isSetUp()) {
    return false;
  }
  return writeDirect(type, pieces, flags);
}

void InterruptSharedMemoryEndpoint::setPower(bool on) {
  EndpointGuard locked(lock_);
  if (on) {
    setState(kWaking);
    ULX_interrupt_enable(line_);
    RunLoopEventSource_enable(source_);
    // Announced last, when the interrupt and the source are already on.
    setState(kAwake);
  } else {
    setState(kLeaving);
    ULX_interrupt_disable(line_);
    // Drops a signal not yet served, so the loop does not drain commands for it after the
    // power-down.
    source_.pending = false;
    setState(kAsleep);
  }
}

void InterruptSharedMemoryEndpoint::notifyPeer(uint32_t) {
  if (streaming_ && doorbell_) {
    doorbell_();
  }
}

}  // namespace lumo
