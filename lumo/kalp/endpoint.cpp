// What all host endpoints share: the list of them, their queue sizes, and the routing of a report
// by the host's state.

#include "lumo/kalp/endpoint.h"

#include <cstring>

#include "base/bits.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/queue.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/historical.h"
#include "lumo/kalp/log.h"
#include "ulmex/kernel/interrupt.h"

namespace lumo {
namespace {

// Also what an endpoint without a row in the table below gets for reports and commands.
constexpr uint32_t kDefaultQueueBytes = 0x4000;
constexpr uint8_t kDefaultThreshold = 50;

// The columns are name, route kind, historical threshold, then report, command and historical
// bytes. Writable, because setQueueSizes changes rows in place.
[[gnu::section("_kalp_endpoint")]] constinit EndpointSizes endpoint_sizes[] = {
    {"lumo-audio", 0, 0, 0x50000, 0, 0},
    {"wistra", 0, 75, 0, 0, 0x60000},
    {"ttw", 0, 75, 0, 0, 0x10000},
    {"accel", 0, 0, 0, 0, 0},
};

// constinit makes the head null before any constructor runs, so endpoints that are static objects
// can push themselves in any order of initialisation.
constinit Endpoint* first_endpoint = nullptr;

}  // namespace

EndpointSizes* Kalp_endpoint_row(const char* name, uint8_t routeKind) {
  for (EndpointSizes& row : endpoint_sizes) {
    if (row.routeKind == routeKind && std::strcmp(row.name, name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

EndpointSizes Kalp_endpoint_sizes(const char* name, uint8_t routeKind) {
  EndpointSizes sizes{name, routeKind, 0, 0, 0, 0};
  if (const EndpointSizes* row = Kalp_endpoint_row(name, routeKind)) {
    sizes = *row;
  }
  // The host learns each size and place in whole units of the mailbox words. A rewritten row may
  // give any byte count, so it is taken in those units, or the two sides would place the queues
  // apart.
  sizes.reportSize = base::AlignDown(sizes.reportSize, mailbox::kUnitBytes);
  sizes.commandSize = base::AlignDown(sizes.commandSize, mailbox::kUnitBytes);
  // A historical size has no default: one that is 0, or rounds down to 0, leaves the endpoint
  // without that queue.
  sizes.historicalSize = base::AlignDown(sizes.historicalSize, mailbox::kUnitBytes);
  sizes.historicalThreshold =
      sizes.historicalThreshold != 0 ? sizes.historicalThreshold : kDefaultThreshold;
  // Defaults come after the rounding, so a size below one unit becomes 0 and then 0x4000, not an
  // empty queue. "wistra" on route 0 ends with threshold 75 and 0x4000 bytes each for reports and
  // commands.
  sizes.reportSize = sizes.reportSize != 0 ? sizes.reportSize : kDefaultQueueBytes;
  sizes.commandSize = sizes.commandSize != 0 ? sizes.commandSize : kDefaultQueueBytes;
  return sizes;
}

// Outside a thread the lock is not taken. ULX_ST_ALREADY_OWNED then records that this guard has
// nothing to give back, and the destructor goes by that status.
EndpointGuard::EndpointGuard(ULX_lock& lock)
    : lock_(&lock),
      status_(ULX_arch_in_thread_context() ? ULX_lock_lock(&lock) : ULX_ST_ALREADY_OWNED) {}

EndpointGuard::~EndpointGuard() { ulx_lock_unlock_if_taken(lock_, status_); }

Endpoint::Endpoint(const char* name, uint8_t routeKind, uint32_t config, EndpointAdapter& listener)
    : config_(config), name_(name), routeKind_(routeKind), listener_(listener) {
  next_ = __atomic_load_n(&first_endpoint, __ATOMIC_ACQUIRE);
  // A lock-free push: if another endpoint got in first, the failed exchange puts the new head in
  // next_, so the empty loop body retries with a correct link.
  while (!__atomic_compare_exchange_n(&first_endpoint, &next_, this, /*weak=*/true,
                                      __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
  }
  // The derived parts do not exist yet, so a virtual call made from bind would not reach them, and
  // sharedMemory() still gives null.
  listener.bind(*this);
}

Endpoint* Endpoint::First() { return first_endpoint; }

void Endpoint::start(RunLoop&) { setState(kAwake); }

void Endpoint::attachAndWait(RunLoop& loop) {
  attach(loop);
  // markStarted sets this flag; if attach has already called it, the condition holds from the
  // start.
  RunLoop_runUntil(loop, &started_);
}

void Endpoint::setState(State state) {
  if (state_ == state) {
    return;
  }
  state_ = state;
  // Indexed by State. kConstructed tells the listener nothing; kClosing and kClosed share the
  // codes of kLeaving and kAsleep, so going from kLeaving to kClosing sends kHostLeaving twice.
  constexpr uint32_t kCodes[] = {0xFF,         kHostAsleep,  kHostAwake, kHostWaking,
                                 kHostLeaving, kHostLeaving, kHostAsleep};
  if (kCodes[state] != 0xFF) {
    listener_.endpointStateChanged(kCodes[state]);
  }
}

void Endpoint::markStarted() {
  started_ = true;
  listener_.endpointStarted();
}

bool Endpoint::getStatistics(uint64_t out[2]) const {
  out[0] = 0;
  out[1] = 0;
  return false;
}

SharedMemoryEndpoint::SharedMemoryEndpoint(const char* name, uint8_t routeKind, uint32_t config,
                                           EndpointAdapter& listener, HistoricalStore* historical)
    : Endpoint(name, routeKind, config, listener), historical_(historical) {
  shared_ = this;
}

bool SharedMemoryEndpoint::writeDirect(uint32_t type, Pieces pieces, uint32_t flags) {
  const bool written =
      reports_.write(type, (flags & kReportUrgent) != 0 ? uint32_t{kEntryUrgent} : 0u, pieces);
  if (written) {
    ++statistics_.direct;
  } else {
    ++statistics_.directFailures;
    // Only an endpoint's first failure is logged; later ones show only in directFailures.
    if (!failureLogged_) {
      failureLogged_ = true;
      KALP_INFO("%s: queue is full (%d:%s:%d,%#x)", "enqueueReport", routeKind(), name(), type,
                flags);
    }
  }
  return written;
}

void SharedMemoryEndpoint::setUpReportQueue(void* region, uint32_t size, uint32_t alignment,
                                            bool oldFormat) {
  reports_.setUp(this, region, size, alignment, oldFormat);
  // A host or peer that falls behind is rung once more as the queue passes half full.
  reports_.setHighWaterMark(reports_.dataSize() / 2);
}

bool SharedMemoryEndpoint::enqueueReport(uint32_t type, Pieces pieces, uint32_t flags,
                                         uint32_t code) {
  KALP_ASSERT((config_ & kEndpointSilent) == 0);
  EndpointGuard locked(lock_);
  const State state = this->state();
  const uint32_t hold = flags & (kReportMayHold | kReportDirect);
  const bool historicalQueue = (config_ & kEndpointHistorical) != 0;
  // Written at once if the host is awake, if kReportDirect stands without kReportMayHold, or if
  // the endpoint is always direct. With both flags, an endpoint without kEndpointHistorical writes
  // directly too, and a historical one goes on to kHoldShared.
  if (state == kAwake || hold == kReportDirect || (config_ & kEndpointAlwaysDirect) != 0 ||
      (hold == (kReportMayHold | kReportDirect) && !historicalQueue)) {
    return writeDirect(type, pieces, flags);
  }

  HoldMode mode;
  bool wake = false;
  if (hold == (kReportMayHold | kReportDirect)) {
    mode = kHoldShared;
  } else if ((config_ & kEndpointWakeCapable) != 0 &&
             ((flags & kReportWake) != 0 || state == kWaking ||
              (config_ & kEndpointHoldAll) != 0)) {
    mode = kHoldAndWake;
    // A host already on its way up is not woken a second time.
    wake = state != kWaking;
  } else if ((flags & kReportMayHold) != 0 && historicalQueue) {
    mode = kHoldHistoric;
  } else {
    // No rule lets the report be kept, so it is lost, and no counter records it.
    return false;
  }

  bool held = false;
  if (historical_ != nullptr) {
    held = historical_->holdReport(*this, mode, type, pieces, flags, code);
    ++(held ? statistics_.held : statistics_.heldFailures);
  }
  if (wake) {
    // Comes after the hold, so the report is already stored when the host starts to wake. A failed
    // hold wakes the host as well.
    wakeHost(code);
  }
  return held;
}

void SharedMemoryEndpoint::drainCommands(Completion done) {
  commands_.drain({[](void* user, uint32_t type, Bytes payload, uint32_t flags) {
                     static_cast<SharedMemoryEndpoint*>(user)->listener().handleCommandBuffer(
                         type, payload, flags);
                   },
                   this});
  if (done) {
    done();
  }
}

void SharedMemoryEndpoint::setDoorbellThreshold(int16_t count) {
  reports_.setDoorbellThreshold(count);
}

void SharedMemoryEndpoint::flushDoorbell() { reports_.flushDoorbell(); }

bool SharedMemoryEndpoint::getStatistics(uint64_t out[2]) const {
  const Statistics& s = statistics_;
  // Each counter has 16 bits and wraps to 0 after 65535. Widening before the shift keeps the upper
  // ones whole: direct 3 and held 1 give 0x10003.
  out[0] = uint64_t{s.direct} | uint64_t{s.held} << 16 | uint64_t{s.drains} << 32 |
           uint64_t{s.directFailures} << 48;
  out[1] = uint64_t{s.heldFailures} | uint64_t{s.drainFailures} << 16;
  return true;
}

void SharedMemoryEndpoint::setQueueSizes(uint32_t report, uint32_t command, uint32_t historical,
                                         uint8_t threshold) {
  // The values go in as given; Kalp_endpoint_sizes rounds them and fills in defaults when they are
  // next read. Without a row nothing changes.
  if (EndpointSizes* row = Kalp_endpoint_row(name(), routeKind())) {
    row->reportSize = report;
    row->commandSize = command;
    row->historicalSize = historical;
    row->historicalThreshold = threshold;
  }
}

}  // namespace lumo
