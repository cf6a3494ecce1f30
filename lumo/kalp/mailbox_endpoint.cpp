// The set-up of a mailbox endpoint, as steps that run on until one has to wait for the host:
//
//   0 greet (0x80) -> 1 the host answers 0xA0 -> 2 ask for the memory (0x89) -> 3 the host names it
//   (0xA1) -> 5 place the queues (0x8C, 0x8A, 0x8B) -> [6 ask to start (0x88) -> 7 0xA5] -> 8
//   started

#include "lumo/kalp/mailbox_endpoint.h"

#include <cstring>

#include "base/bits.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/queue.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/force_wake.h"
#include "lumo/kalp/historical.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/turns/turns.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/mbi/endpoint.h"

namespace lumo {
namespace {

using mailbox::Type;

constexpr uint64_t kTransientMapping = 0x200;

// The endpoints that serve their messages one at a time.
constinit Turns serving_turns;

uint64_t PlacementWord(uint32_t offset, uint32_t size) {
  return mailbox::kOffsetUnits(offset / mailbox::kUnitBytes) |
         mailbox::kSizeUnits(size / mailbox::kUnitBytes) | mailbox::kMark(mailbox::kSizeMark);
}

uint32_t HandleOf(const char* name) {
  for (const ULX_mbi_endpoint_config& row : ULX_platform_configuration.endpoints) {
    if (std::strcmp(row.name, name) == 0) {
      return ULX_mbi_handle(ULX_MBI_HOST_ROUTE, row.number);
    }
  }
  Kalp_assert_fail_msg("MailboxSharedMemoryEndpoint", __LINE__, name);
}

Type TypeOf(uint64_t word) { return static_cast<Type>(mailbox::kType.Get(word)); }

}  // namespace

MailboxSharedMemoryEndpoint::MailboxSharedMemoryEndpoint(const char* name, uint32_t config,
                                                         EndpointAdapter& listener,
                                                         HistoricalStore* historical)
    : SharedMemoryEndpoint(name, /*routeKind=*/0, config, listener, historical) {}

void MailboxSharedMemoryEndpoint::start(RunLoop& loop) {
  const EndpointSizes sizes = Kalp_endpoint_sizes(name(), routeKind());
  if (sizes.historicalSize == 0) {
    config_ &= ~kEndpointHistorical;
  }
  totalSize_ = uint64_t{sizes.reportSize} + sizes.commandSize +
               ((config_ & kEndpointHistorical) != 0 ? sizes.historicalSize : 0);
  // The host is asked for the memory in a word of 16 bits of units: a larger sum would have it
  // grant less than the queues take.
  KALP_ASSERT(totalSize_ / mailbox::kUnitBytes <= mailbox::kSizeUnits.Max());
  SharedMemoryEndpoint::start(loop);
}

void MailboxSharedMemoryEndpoint::attach(RunLoop& loop) {
  handle_ = HandleOf(name());
  if (routeKind() == 0 && (config_ & kEndpointWakeCapable) != 0) {
    clientId_ = ForceWakeManager_nextClientId(kNoClient);
  }
  RunLoop_attach(loop, source_,
                 (config_ & kEndpointSerialised) != 0
                     ? Bind<&MailboxSharedMemoryEndpoint::serveInTurn>(this)
                     : Bind<&MailboxSharedMemoryEndpoint::serve>(this));
  while (ULX_mbi_endpoint_is_enabled(handle_) != ULX_ST_OK) {
    KALP_LOG("waiting for endpoint enable, _routing=%x", handle_);
    ULX_scheduler_pause(1'000'000);
  }
  KALP_ASSERT_OK(ULX_mbi_endpoint_attach(handle_, Receive, this));
  RunLoopEventSource_signal(source_);
  if ((config_ & kEndpointHostGreets) != 0) {
    step_ = kAwaitGreetingAck;
    return;
  }
  step_ = kGreet;
  runSetUp(0);
}

bool MailboxSharedMemoryEndpoint::Receive(void* user, uint64_t word) {
  auto* endpoint = static_cast<MailboxSharedMemoryEndpoint*>(user);
  const Type type = TypeOf(word);
  if (type == Type::kCommandDoorbell || type == Type::kDoorbell) {
    // One drain serves every doorbell that arrives before it starts.
    if (__atomic_exchange_n(&endpoint->doorbellPending_, true, __ATOMIC_ACQ_REL)) {
      return true;
    }
  }
  RunLoopEventSource_signal(endpoint->source_);
  return false;
}

void MailboxSharedMemoryEndpoint::serve() {
  uint64_t word;
  while (!draining_ && ulx_mbi_endpoint_poll_msg(handle_, &word) == ULX_ST_OK) {
    handle(word);
  }
}

void MailboxSharedMemoryEndpoint::serveInTurn() {
  if (!serving_turns.begin(turn_)) {
    return;
  }
  serve();
  if (Turns::Place* next = serving_turns.end()) {
    RunLoopEventSource_signal(static_cast<MailboxSharedMemoryEndpoint*>(next->owner)->source_);
  }
}

void MailboxSharedMemoryEndpoint::handle(uint64_t word) {
  switch (TypeOf(word)) {
    case Type::kCommandDoorbell:
    case Type::kDoorbell:
      ulx_atomic_store(&doorbellPending_, false);
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
      draining_ = true;
      drainCommands({[](void* user) {
                       auto* endpoint = static_cast<MailboxSharedMemoryEndpoint*>(user);
                       endpoint->draining_ = false;
                       RunLoopEventSource_signal(endpoint->source_);
                     },
                     this});
      break;
    case Type::kGreetingAck:
    case Type::kMemoryGrant:
    case Type::kStart:
      runSetUp(word);
      break;
    case Type::kAwake:
      hostAwake();
      break;
    case Type::kSleep: {
      EndpointGuard locked(lock_);
      setState(kLeaving);
      send(base::ToUnderlying(Type::kSleepAck), 0);
      setState(kAsleep);
      break;
    }
    case Type::kClose:
      setState(kClosing);
      send(base::ToUnderlying(Type::kCloseAck), 0);
      setState(kClosed);
      break;
    default:
      KALP_INFO("unexpected: msg=%016llx", static_cast<unsigned long long>(word));
      break;
  }
}

void MailboxSharedMemoryEndpoint::hostAwake() {
  EndpointGuard locked(lock_);
  setState(kWaking);
  if (historical() != nullptr) {
    ++statistics_.drains;
    if (!historical()->drainHeld()) {
      ++statistics_.drainFailures;
      KALP_INFO("%s: historical queue is full (%d:%s)", "queue_start", routeKind(), name());
    }
  }
  send(base::ToUnderlying(Type::kAwakeAck), 0);
  setState(kAwake);
  if (clientId_ != kNoClient) {
    ULX_lock_guard power(&powerLock_);
    if (powerHeld_) {
      netRefCount(clientId_, false);
      powerHeld_ = false;
    }
  }
}

void MailboxSharedMemoryEndpoint::runSetUp(uint64_t word) {
  for (;;) {
    switch (step_) {
      case kGreet:
        send(base::ToUnderlying(Type::kGreeting), mailbox::kGreetingPayload);
        step_ = kAwaitGreetingAck;
        return;
      case kAwaitGreetingAck:
        KALP_ASSERT(TypeOf(word) == Type::kGreetingAck);
        step_ = kAskForMemory;
        break;
      case kAskForMemory:
        send(base::ToUnderlying(Type::kMemoryRequest),
             mailbox::kSizeUnits(totalSize_ / mailbox::kUnitBytes) |
                 mailbox::kMark(mailbox::kSizeMark));
        step_ = kAwaitMemory;
        return;
      case kAwaitMemory: {
        KALP_ASSERT(TypeOf(word) == Type::kMemoryGrant);
        hostAddress_ = mailbox::kPayload.Get(word);
        KALP_ASSERT(hostAddress_ != 0);
        void* mapped = nullptr;
        const size_t size = base::AlignUp<size_t>(totalSize_, ulx_mc_page_size());
        const uint32_t kind = (config_ & kEndpointTransient) != 0 ? kTransientMapping : 0;
        KALP_ASSERT_OK(ULX_mc_register_remote(hostAddress_, size, &mapped, &cookie_, kind));
        KALP_ASSERT(mapped != nullptr);
        KALP_ASSERT_OK(ULX_mc_assume(cookie_));
        mapped_ = static_cast<uint8_t*>(mapped);
        step_ = kPlaceQueues;
        break;
      }
      case kOfferMemory:
        Kalp_assert_fail_msg("MailboxSharedMemoryEndpoint", __LINE__, "no allocator");
      case kPlaceQueues:
        placeQueues();
        step_ = (config_ & kEndpointStartHandshake) != 0 ? kAskToStart : kStarted;
        break;
      case kAskToStart:
        send(base::ToUnderlying(Type::kStartRequest), 0);
        step_ = kAwaitStart;
        return;
      case kAwaitStart:
        KALP_ASSERT(TypeOf(word) == Type::kStart);
        step_ = kStarted;
        markStarted();
        return;
      case kStarted:
        if (!started()) {
          markStarted();
        }
        return;
    }
  }
}

void MailboxSharedMemoryEndpoint::placeQueues() {
  const EndpointSizes sizes = Kalp_endpoint_sizes(name(), routeKind());
  const uint32_t alignment =
      (config_ & kEndpointPackedQueues) != 0 ? kPackedQueueAlignment : kQueueAlignment;
  const bool old = (config_ & kEndpointOldFormat) != 0;
  uint32_t offset = 0;
  if ((config_ & kEndpointHistorical) != 0 && historical() != nullptr) {
    historical()->setUp(*this, mapped_ + offset, sizes.historicalSize, alignment, old,
                        sizes.historicalThreshold);
    send(base::ToUnderlying(Type::kHistoricalQueue), PlacementWord(offset, sizes.historicalSize));
    offset += sizes.historicalSize;
  }
  commands_.setUp(this, mapped_ + offset, sizes.commandSize, alignment, old);
  send(base::ToUnderlying(Type::kCommandQueue), PlacementWord(offset, sizes.commandSize));
  offset += sizes.commandSize;
  setUpReportQueue(mapped_ + offset, sizes.reportSize, alignment, old);
  send(base::ToUnderlying(Type::kReportQueue), PlacementWord(offset, sizes.reportSize));
}

void MailboxSharedMemoryEndpoint::wakeHost(uint32_t code) {
  EndpointGuard locked(lock_);
  if (state() != kAsleep) {
    return;
  }
  notifyPeer(code >= 0x10000 ? code >> 16 : code);
  if (clientId_ != kNoClient) {
    ULX_lock_guard power(&powerLock_);
    if (state() == kAsleep && !powerHeld_) {
      netRefCount(clientId_, true);
      powerHeld_ = true;
    }
  }
  setState(kWaking);
}

void MailboxSharedMemoryEndpoint::notifyPeer(uint32_t code) {
  send(base::ToUnderlying(Type::kDoorbell), code);
}

void MailboxSharedMemoryEndpoint::send(uint8_t type, uint64_t payload) {
  const uint64_t word = mailbox::kType(type) | mailbox::kPayload(payload & mailbox::kPayload.Max());
  KALP_ASSERT_OK(ULX_mbi_endpoint_send_msg(handle_, word, ULX_MBI_WAIT_FOREVER));
}

}  // namespace lumo
