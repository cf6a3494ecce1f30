/*
 * Sends and receives baseband messages over a UART, waking the peer first and letting both sides
 * sleep afterwards. Timer expiries, line edges, messages and finished transfers become events;
 * dispatch hands each to the current state's handler, and enter switches state and runs the new
 * one's kEnter at once. A request goes from the queue through startNext to current_, is
 * transmitted by onStep and ends in finishRequest; the link's own wake and sleep messages take the
 * same path in one reused control node. BasebandLink_start must come first, as it binds the event
 * sources.
 */
#include "lumo/sensors/baseband/link/link.h"

#include "lumo/abi/profile.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/trace.h"
#include "ulmex/kernel/interrupt.h"

namespace lumo {
namespace {

using namespace baseband;

enum TraceEvent : uint32_t {
  kTraceQueued = 42,
  kTraceStarted = 43,
  kTraceFinished = 44,
  kTraceControl = 45,
  kTraceReceived = 46,
};

/// Dispatches are traced on the mask word of the link's FIFO id.
constexpr uint32_t kDispatchBit = 1;

constexpr uint32_t Bit(BasebandLink::Event event) { return 1u << event; }

Profiler* LinkProfiler() { return ProfileService_getProfiler(profile::kLinkProfiler); }

void Trace(uint32_t event, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  trace_event(LinkProfiler(), event / 32, event % 32, event, a, b, c);
}

}  // namespace

KalpStatus BasebandRequest::prepareControlMessage(uint8_t command) const {
  return composer ? composer(command, packet_) : KALP_ST_UNSUPPORTED;
}

// Only a command whose answer code is kSleep counts as the peer going to sleep;
// BasebandLink_received turns other whole messages from the standing receiver into kPeerLine.
BasebandRequest::ResultKind BasebandRequest::resultKind() const {
  return packet_.type() == kCommand && packet_.answerCode() == kSleep ? kPeerSleep : kPeerMessage;
}

// dispatch indexes this table by state number, so the rows must stand in the order of the State
// values.
const BasebandLink::StateRow BasebandLink::kStates[kStateCount] = {
    {kIdle, "Idle", &BasebandLink::idle},
    {kWakingPeer, "WakingPeer", &BasebandLink::wakingPeer},
    {kPeerWake, "PeerWake", &BasebandLink::peerWake},
    {kActive, "Active", &BasebandLink::active},
    {kActivePeer, "ActivePeer", &BasebandLink::activePeer},
    {kSleeping, "Sleeping", &BasebandLink::sleeping},
    {kSleepAck, "SleepAck", &BasebandLink::sleepAck},
    {kDisabled, "Disabled", &BasebandLink::disabled},
};

// The machine.

void BasebandLink::enter(State state) {
  // A timer armed by the state that is left would otherwise expire in the new one.
  TimerEventSource_cancel(timeout_);
  // Cleared before kEnter runs, because that handler sets the waits of the new state.
  waiting_ = 0;
  state_ = state;
  dispatch(kEnter);
}

void BasebandLink::dispatch(Event event) {
  const State state = state_;
  trace_event(LinkProfiler(), uart_.fifoId(), kDispatchBit, state, event, 0);
  // Every state leaves for Disabled on event 7; WakingPeer first settles its retries.
  if (event == kDisable && state != kDisabled && state != kWakingPeer) {
    enter(kDisabled);
  } else {
    (this->*kStates[state].handler)(event);
  }
  trace_event(LinkProfiler(), uart_.fifoId(), kDispatchBit, state, event, 1, state_);
}

void BasebandLink::armTimer(uint64_t us) { TimerEventSource_start(timeout_, us); }

/// Clears the event's wait bit and moves on once neither is awaited.
void BasebandLink::whenBothArrived(Event event, Event other, State next) {
  // The events may come in either order. A repeat of one while the other is still awaited changes
  // nothing.
  waiting_ &= ~Bit(event);
  if ((waiting_ & (Bit(event) | Bit(other))) != 0) {
    return;
  }
  // Sleeping shares this helper, so only a completed wake refills the retries and counts as a
  // handshake.
  if (state_ == kWakingPeer) {
    retriesLeft_ = tunables_.retryReload;
    ++counters_[kHandshakes];
  }
  enter(next);
}

void BasebandLink::idle(Event event) {
  switch (event) {
    case kEnter:
      // Ends a request still in flight as cancelled. The state is already Idle, which ignores the
      // resulting kTransferFinished.
      resetUart();
      wakeLine(false);
      if (control_ != nullptr && head_ == nullptr && peerLineRaised()) {
        // The peer raised its line while the link went to sleep, in a state that does not listen
        // for it; the edge is gone, but the line still asks for the wake.
        enter(kPeerWake);
        return;
      }
      // A request queued while the link was elsewhere has had its event already, so entry looks at
      // the queue itself.
      [[fallthrough]];
    case kRequestQueued:
      if (control_ != nullptr && head_ != nullptr) {
        enter(kWakingPeer);
      }
      return;
    case kPeerLine:
      if (control_ != nullptr) {
        enter(kPeerWake);
      }
      return;
    default:
      return;
  }
}

void BasebandLink::wakingPeer(Event event) {
  switch (event) {
    case kEnter:
      wakeLine(true);
      uart_.powerForLink();
      ++counters_[kAttempts];
      // Set before sendControl, which reports a message it can't compose at once, as kWakeSent
      // from inside the call.
      waiting_ = Bit(kPeerLine) | Bit(kWakeSent);
      sendControl(kWake, {.enters = false, .value = kWakeSent});
      armTimer(tunables_.wakeTimeout);
      return;
    case kPeerLine:
      whenBothArrived(kPeerLine, kWakeSent, kActive);
      return;
    case kWakeSent:
      whenBothArrived(kWakeSent, kPeerLine, kActive);
      return;
    case kTimeout:
      ++counters_[kTimeouts];
      // With a reload of 2, the third timeout in a row gives up: 2, 1, 0, then the head request is
      // cancelled and the next one starts with fresh retries.
      if (retriesLeft_ != 0) {
        --retriesLeft_;
      } else {
        retriesLeft_ = tunables_.retryReload;
        ++counters_[kFailures];
        if (BasebandRequest* head = popHead()) {
          abort(*head);
        }
      }
      enter(kIdle);
      return;
    case kDisable:
      retriesLeft_ = tunables_.retryReload;
      ++counters_[kDisabledEntries];
      enter(kDisabled);
      return;
    default:
      return;
  }
}

void BasebandLink::peerWake(Event event) {
  switch (event) {
    case kEnter:
      ++counters_[kPeerWakes];
      // The wake line goes up when this delay runs out, and the link becomes active once its own
      // wake message has ended.
      armTimer(tunables_.answerDelay);
      return;
    case kTimeout:
      wakeLine(true);
      uart_.powerForLink();
      sendControl(kWake, {.enters = true, .value = kActivePeer});
      return;
    default:
      return;
  }
}

void BasebandLink::serve(bool checkDeadline) {
  if (current_ != nullptr) {
    return;
  }
  // The deadline is tested before the queue, so a steady flow of requests can't keep the link
  // awake. What is left stays queued, and Idle wakes the peer again for it.
  if (checkDeadline && Kalp_get_current_timestamp() >= activeDeadline_) {
    enter(kSleeping);
  } else if (head_ == nullptr) {
    armTimer(lastReceived_ ? tunables_.receiveIdleWait : tunables_.sendIdleWait);
  } else {
    startNext();
  }
}

void BasebandLink::active(Event event) {
  switch (event) {
    case kEnter:
      // Fixed at entry: later transfers don't push it back.
      activeDeadline_ = Kalp_get_current_timestamp() + tunables_.activePeriod;
      serve(true);
      return;
    case kRequestQueued:
    case kTransferFinished:
      serve(true);
      return;
    case kTimeout:
      enter(kSleeping);
      return;
    case kPeerSleep:
      enter(kSleepAck);
      return;
    default:
      return;
  }
}

void BasebandLink::activePeer(Event event) {
  switch (event) {
    case kEnter:
      armTimer(tunables_.peerActiveTimeout);
      serve(false);
      return;
    case kRequestQueued:
    case kTransferFinished:
      serve(false);
      return;
    default:
      // Timeout and peer sleep act as in Active. kEnter is taken above, so the Active deadline
      // isn't set, which is why serve gets false here.
      active(event);
      return;
  }
}

void BasebandLink::sleeping(Event event) {
  switch (event) {
    case kEnter:
      waiting_ = Bit(kPeerSleep) | Bit(kSleepSent);
      sendControl(kSleep, {.enters = false, .value = kSleepSent});
      armTimer(tunables_.wakeTimeout);
      return;
    case kPeerSleep:
      whenBothArrived(kPeerSleep, kSleepSent, kIdle);
      return;
    case kSleepSent:
      whenBothArrived(kSleepSent, kPeerSleep, kIdle);
      return;
    case kTimeout:
      enter(kIdle);
      return;
    case kTransferFinished:
      // Requests ahead of the sleep message go out first. Once it has been sent, later ones wait
      // for the next wake.
      if (current_ == nullptr && (waiting_ & Bit(kSleepSent)) != 0) {
        startNext();
      }
      return;
    default:
      return;
  }
}

void BasebandLink::sleepAck(Event event) {
  switch (event) {
    case kEnter:
      sendControl(kSleep, {.enters = true, .value = kIdle});
      return;
    case kTransferFinished:
      // Works off the requests queued ahead of the acknowledgement, which would not be reached
      // otherwise.
      if (current_ == nullptr) {
        startNext();
      }
      return;
    default:
      return;
  }
}

void BasebandLink::disabled(Event event) {
  switch (event) {
    case kEnter:
      resetUart();
      wakeLine(false);
      peerLineInterrupts(false);
      return;
    case kEnable:
      // Enabled before Idle is entered: a line raised earlier can still be read there as a level,
      // and a later edge arrives as an event.
      peerLineInterrupts(true);
      enter(kIdle);
      return;
    default:
      return;
  }
}

// Requests.

void BasebandLink::startNext() {
  BasebandRequest* node = popHead();
  if (node == nullptr) {
    return;
  }
  current_ = node;
  if (node->prepare) {
    node->prepare(*node);
  }
  const std::span<const uint8_t> bytes = node->packet().bytes();
  pendingData_ = node->receives() ? nullptr : bytes.data();
  pendingLength_ = node->receives() ? 0 : bytes.size();
  lastReceived_ = node->receives();
  Trace(kTraceStarted, node->receives(), static_cast<uint32_t>(pendingLength_));
  // A zero delay hands the transfer to onStep on the run loop, which also keeps the gap, rather
  // than transmitting from inside a state handler.
  TimerEventSource_start(step_, 0);
}

void BasebandLink::sendControl(uint8_t command, ControlAction action) {
  BasebandRequest& node = *control_;
  // The node may still wait in the queue from a sleep that was given up.
  if (current_ != &node) {
    unlink(node);
  }
  controlAction_ = action;
  node.completion = Bind<&BasebandLink::onControlDone>(this);
  if (const KalpStatus status = node.prepareControlMessage(command); status != KALP_ST_OK) {
    // The node hasn't been queued, so the completion is called by hand; otherwise the machine
    // would wait for it.
    onControlDone(status, node);
    return;
  }
  // A wake must overtake the requests that need the peer awake; a sleep lets those already queued
  // go first.
  if (command == kWake) {
    pushHead(node);
  } else {
    pushTail(node);
  }
  Trace(kTraceControl, command, state_);
  if (current_ == nullptr) {
    startNext();
  }
}

// Turns the end of a control message into the step chosen in sendControl. Apart from a
// cancellation, a failure moves the machine on just as success does.
void BasebandLink::onControlDone(KalpStatus status, BasebandRequest&) {
  // A message cancelled by a reset belongs to a state that has been left.
  if (status == KALP_ST_CANCELLED) {
    return;
  }
  if (controlAction_.enters) {
    enter(static_cast<State>(controlAction_.value));
  } else {
    dispatch(static_cast<Event>(controlAction_.value));
  }
}

void BasebandLink::onStep() {
  if (current_ == nullptr) {
    return;
  }
  const uint64_t now = Kalp_get_current_timestamp();
  if (now < nextTransfer_) {
    TimerEventSource_start(step_, nextTransfer_ - now);
    return;
  }
  if (pendingData_ == nullptr) {
    return;  // a receive: it ends with its message
  }
  const uint8_t* data = pendingData_;
  // Cleared first, so a second step can't send the same bytes again.
  pendingData_ = nullptr;
  if (const KalpStatus status = uart_.transmit(data, pendingLength_); status != KALP_ST_OK) {
    finishRequest(status);
  }
}

// Ends the current request, whether sent, received, failed or cancelled. With none in flight it
// does nothing, so resetUart can call it unasked.
void BasebandLink::finishRequest(KalpStatus status) {
  BasebandRequest* node = current_;
  if (node == nullptr) {
    return;
  }
  Trace(kTraceFinished, status);
  TimerEventSource_stop(step_);
  nextTransfer_ = Kalp_get_current_timestamp() + tunables_.transferGap;
  // Cleared before the completion, which may enter Idle and come back here through resetUart, or
  // start the next transfer.
  current_ = nullptr;
  pendingData_ = nullptr;
  node->lastStatus = status;
  if (node->completion) {
    node->completion(status, *node);
  }
  dispatch(kTransferFinished);
}

void BasebandLink::resetUart() {
  TimerEventSource_stop(step_);
  // Reset before the request is given back, because transmit was handed a pointer into its packet.
  uart_.reset();
  finishRequest(KALP_ST_CANCELLED);
}

void BasebandLink::abort(BasebandRequest& node) {
  node.lastStatus = KALP_ST_CANCELLED;
  if (node.completion) {
    node.completion(KALP_ST_CANCELLED, node);
  }
}

// The queue is changed with interrupts masked: other loops queue requests.

BasebandRequest* BasebandLink::popHead() {
  ULX_interrupt_guard masked;
  BasebandRequest* node = head_;
  if (node != nullptr) {
    head_ = node->next;
    // The tail must go with the last node, or pushTail would append to a node no longer in the
    // queue.
    tail_ = head_ != nullptr ? tail_ : nullptr;
    node->next = nullptr;
  }
  return node;
}

void BasebandLink::pushHead(BasebandRequest& node) {
  ULX_interrupt_guard masked;
  node.next = head_;
  head_ = &node;
  tail_ = tail_ != nullptr ? tail_ : &node;
}

void BasebandLink::pushTail(BasebandRequest& node) {
  ULX_interrupt_guard masked;
  node.next = nullptr;
  (tail_ != nullptr ? tail_->next : head_) = &node;
  tail_ = &node;
}

void BasebandLink::unlink(BasebandRequest& node) {
  ULX_interrupt_guard masked;
  BasebandRequest* previous = nullptr;
  for (BasebandRequest* each = head_; each != nullptr; previous = each, each = each->next) {
    if (each != &node) {
      continue;
    }
    (previous != nullptr ? previous->next : head_) = node.next;
    if (tail_ == &node) {
      tail_ = previous;
    }
    node.next = nullptr;
    return;
  }
}

// Work items.

void BasebandLink::onQueued() { dispatch(kRequestQueued); }
void BasebandLink::onPeerLine() { dispatch(kPeerLine); }
void BasebandLink::onTimeout() { dispatch(kTimeout); }

// The wake lines.

void BasebandLink::wakeLine(bool asserted) {
  ULX_device* pins = &devices::gpio[0];
  ULX_gpio_configure(pins, lines_.wake, ulx_gpio_config::kMode(ULX_GPIO_OUTPUT), nullptr);
  ULX_gpio_set_level(pins, lines_.wake, asserted);
}

bool BasebandLink::peerLineRaised() const {
  bool level = false;
  ULX_gpio_get_level(&devices::gpio[0], lines_.peer, &level);
  return level;
}

void BasebandLink::peerLineInterrupts(bool on) {
  if (on) {
    GpioRunLoopEventSource_enable(peerLine_);
  } else {
    GpioRunLoopEventSource_disable(peerLine_);
  }
}

// The interface.

void BasebandLink_start(BasebandLink& link, RunLoop& loop) {
  link.uart_.attach(loop, link);
  RunLoop_attach(loop, link.queued_, Bind<&BasebandLink::onQueued>(&link));
  TimerEventSource_init(link.timeout_, Bind<&BasebandLink::onTimeout>(&link));
  RunLoop_addEventSource(loop, link.timeout_);
  TimerEventSource_init(link.step_, Bind<&BasebandLink::onStep>(&link));
  RunLoop_addEventSource(loop, link.step_);
  GpioRunLoopEventSource_init(link.peerLine_, Bind<&BasebandLink::onPeerLine>(&link),
                              link.lines_.peer, ulx_gpio_config::kMode(ULX_GPIO_INTERRUPT_RISING));
  RunLoop_addEventSource(loop, link.peerLine_);
  link.retriesLeft_ = link.tunables_.retryReload;
  if (link.builtDisabled_) {
    link.enter(BasebandLink::kDisabled);
  } else {
    link.peerLineInterrupts(true);
    link.enter(BasebandLink::kIdle);
  }
}

// May be called from another loop: it changes the queue under the guard and leaves the dispatch to
// the link's own loop. The node is linked in place, so it must live until its completion and not
// be queued twice.
void BasebandLink_send(BasebandLink& link, BasebandRequest& node) {
  Trace(kTraceQueued, node.receives(), static_cast<uint32_t>(node.packet().bytes().size()));
  link.pushTail(node);
  RunLoopEventSource_signal(link.queued_);
}

// Dispatches at once in the caller's context. An enable outside Disabled and a repeated disable
// are ignored.
void BasebandLink_enable(BasebandLink& link, bool on) {
  link.dispatch(on ? BasebandLink::kEnable : BasebandLink::kDisable);
}

bool BasebandLink_isDisabled(const BasebandLink& link) {
  return link.state_ == BasebandLink::kDisabled;
}

void BasebandLink_reset(BasebandLink& link) { link.enter(BasebandLink::kIdle); }

void BasebandLink_transferDone(BasebandLink& link, KalpStatus status) {
  link.finishRequest(status);
}

void BasebandLink_received(BasebandLink& link, const uint8_t* bytes, size_t count) {
  BasebandRequest* current = link.current_;
  const bool forRequest = current != nullptr && current->receives();
  BasebandRequest* node = forRequest ? current : link.receiver_;
  if (node == nullptr) {
    return;
  }
  std::span<const uint8_t> rest(bytes, count);
  for (;;) {
    rest = rest.subspan(node->packet().take(rest));
    // One piece of input can hold several messages, so steps repeat until the packet asks for more
    // bytes.
    for (;;) {
      UartBasebandPacket::Step step = node->step();
      if (step == UartBasebandPacket::kMore) {
        // A full packet can't take the bytes it asks for, so it is closed as it stands and stepped
        // once more for its verdict.
        if (!node->full()) {
          break;
        }
        node->finish();
        step = node->step();
      }
      const KalpStatus status = step == UartBasebandPacket::kComplete ? KALP_ST_OK : KALP_ST_ERROR;
      Trace(kTraceReceived, node->packet().type(), status);
      const BasebandRequest::ResultKind kind = node->resultKind();
      if (forRequest && link.current_ == node) {
        node->reset();
        link.finishRequest(status);
        return;
      }
      if (node->completion) {
        node->completion(status, *node);
      }
      node->reset();
      // A whole message shows the peer awake as well as its line does, so it wakes an idle link
      // and counts for the handshake.
      if (status == KALP_ST_OK) {
        link.dispatch(kind == BasebandRequest::kPeerSleep ? BasebandLink::kPeerSleep
                                                          : BasebandLink::kPeerLine);
      }
    }
    if (rest.empty()) {
      return;
    }
  }
}

uint32_t* BasebandLink::parameter(uint32_t id) {
  using T = Tunables;
  static constexpr struct {
    uint32_t id;
    uint32_t T::*field;
  } kTunables[] = {
      {kWakeTimeout, &T::wakeTimeout},   {kAnswerDelay, &T::answerDelay},
      {kTransferGap, &T::transferGap},   {kPeerActiveTimeout, &T::peerActiveTimeout},
      {kActivePeriod, &T::activePeriod}, {kReceiveIdleWait, &T::receiveIdleWait},
      {kSendIdleWait, &T::sendIdleWait}, {kRetryReload, &T::retryReload},
  };
  for (const auto& row : kTunables) {
    if (row.id == id) {
      return &(tunables_.*row.field);
    }
  }
  // Counters follow the ids from kWakeAttempts on: kWakeAttempts + 2 is counters_[2].
  if (id >= kWakeAttempts && id < kWakeAttempts + kLinkCounters) {
    return &counters_[id - kWakeAttempts];
  }
  return nullptr;
}

KalpStatus BasebandLink_getProperty(BasebandLink& link, uint32_t id, Reply& out) {
  if (const uint32_t* value = link.parameter(id)) {
    return out.put(*value);
  }
  return link.uart_.getProperty(id, out);
}

KalpStatus BasebandLink_setProperty(BasebandLink& link, uint32_t id, Bytes value) {
  uint32_t* field = link.parameter(id);
  if (field == nullptr) {
    return link.uart_.setProperty(id, value);
  }
  if (!value.holds<uint32_t>()) {
    return KALP_ST_BAD_ARGUMENT;
  }
  *field = value.as<uint32_t>();
  // Takes effect on the count now running, not just after the next refill.
  if (id == kRetryReload) {
    link.retriesLeft_ = *field;
  }
  return KALP_ST_OK;
}

}  // namespace lumo
