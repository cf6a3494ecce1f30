// The profile service. The host's queue is a QueueHeader (abi/profile.h) and 48-byte records; the
// host names its capacity, which is checked against what is mapped before any record is copied.

#include "lumo/kalp/profile/profile_service.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "lumo/kalp/dram.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/trace.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

using namespace profile;

// Each entry is number:index:value in hex, so "7:a:ff" sets word 10 of profiler 7 to 0xff. No
// entry is marked "+", so the pass in init only checks the text and the pass in systemReady
// applies it.
constexpr char kDefaultConfiguration[] =
    "7:0:9,7:3:1,7:4:1,7:5:1,7:6:1,7:a:ff,6:0:1ff,6:1:1ff,6:2:1ff,0:5:1,c:0:ff,c:1:ff";
constexpr size_t kRecordBytes = sizeof(TraceRecord);
constexpr size_t kMaxEntry = 63;

constinit ProfileService* the_service = nullptr;
constinit uint32_t sequence = 0;

// Takes one to eight lower-case hex digits, which is as much as 32 bits hold; capitals, signs and
// a "0x" prefix fail. "1ff" builds up as 0x1, 0x1f, 0x1ff. The value may be partly written when
// the result is false.
bool ParseHex(const char* begin, const char* end, uint32_t& value) {
  if (begin == end || end - begin > 8) {
    return false;
  }
  value = 0;
  for (const char* at = begin; at < end; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) {
      return false;
    }
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

}  // namespace

// Routing tables for properties read, properties written and commands; an id that has no row goes
// on to KalpService. The handlers read their input without checking its length, so the size limits
// in a row must cover what its handler reads. A struct of its own, befriended by the service, can
// name the private handlers.
struct ProfileTables {
  using Row = RequestRow<ProfileService>;
  static constexpr Row kGets[] = {
      {kConfigurations, kAnySize, &ProfileService::getConfigurations},
      {kRecords, kAnySize, &ProfileService::getRecords},
      {kFlushTimer, kAnySize, &ProfileService::getFlushTimer},
      {kHostQueue, kAnySize, &ProfileService::getWord},
      {kResetOnFlush, kAnySize, &ProfileService::getWord},
      {kSequence, kAnySize, &ProfileService::getWord},
  };
  static constexpr Row kSets[] = {
      {kConfigurations, kAtLeast<Configuration>, &ProfileService::setConfigurations},
      {kFlushTimer, {4, 4}, &ProfileService::setFlushTimer},
      {kHostQueue, kExactly<QueueSetup>, &ProfileService::setHostQueue},
      {kResetOnFlush, {4, 4}, &ProfileService::setResetOnFlush},
  };
  static constexpr Row kCommands[] = {
      {kProfilerCommand, {8}, &ProfileService::profilerCommand},
      {kReset, kAnySize, &ProfileService::resetAll},
      {kFlush, kAnySize, &ProfileService::flushAndKick},
      {kKick, kAnySize, &ProfileService::kickOnly},
      {kGetConfigurations, kAnySize, &ProfileService::getConfigurations},
      {kConfigureByText, {1}, &ProfileService::configureByText},
      {kKeepNewest, {4, 4}, &ProfileService::keepNewest},
  };
};

ProfileService::ProfileService() {
  the_service = this;
  for (Profiler* profiler : std::initializer_list<Profiler*>{&link_, &audio_, &wake_, &points_}) {
    register_(*profiler);
  }
}

// The profiler's number is its index in the table and is not checked here, so it must be below
// kProfilerCount and unique. Slots that nobody fills stay null, which is why the loops over the
// table test each entry.
void ProfileService::register_(Profiler& profiler) {
  profilers_[profiler.number()] = &profiler;
  profiler.attach(*this);
}

// Null before the service is constructed, for a number out of range, and for a slot without a
// profiler.
Profiler* ProfileService_getProfiler(uint32_t number) {
  return the_service != nullptr ? the_service->profiler(number) : nullptr;
}

// Returns the value before the increment, so the first number is 0. The atomic step lets interrupt
// and thread contexts draw numbers without getting the same one.
uint32_t ProfileService::nextSequence() {
  return __atomic_fetch_add(&sequence, 1, __ATOMIC_ACQ_REL);
}

namespace {

constexpr uint32_t kHostAwakeState = 33;
constexpr uint32_t kHostAsleepState = 16;

uint64_t RawTime() { return ulx_timebase_ticks_to_us(ulx_timebase_get_ticks()); }

}  // namespace

uint64_t ProfileService::time() const {
  return awake_ ? RawTime() + timeOffset_ : Kalp_get_current_timestamp();
}

void ProfileService::PowerChanged(void* user, uint32_t, uint32_t to) {
  auto* service = static_cast<ProfileService*>(user);
  if (to == kHostAwakeState) {
    // The offset is set before the flag, since time() uses it as soon as the flag is true. With
    // the hub at 5000000 and the raw clock at 1200000 the offset is 3800000, and a raw 1200050
    // then reads as 5000050.
    service->timeOffset_ = static_cast<int64_t>(Kalp_get_current_timestamp() - RawTime());
    service->awake_ = true;
  } else if (to == kHostAsleepState) {
    service->awake_ = false;
  }
}

KalpStatus ProfileService::init(RunLoop& loop) {
  loop_ = &loop;
  RunLoop_attach(loop, queueSource_,
                 {[](void* user) {
                    // The host's queue lies in DRAM, so access to it is held for the whole copy.
                    dram_access_acquire();
                    static_cast<ProfileService*>(user)->copyToHost();
                    dram_access_release();
                  },
                  this});
  RunLoop_attach(loop, panicSource_, {[](void*) { ULX_abort("profiler panic"); }, nullptr});
  ULX_power_add_callback(PowerChanged, this);
  // Until the ring exists, write() drops what it is given; it must therefore be in place before a
  // configuration lets trace points through.
  ring_ = static_cast<TraceRecord*>(aligned_alloc(8, kRingRecords * kRecordBytes));
  if (ring_ == nullptr) {
    Kalp_assert_fail("profile_heap", 24, kRingRecords);
  }
  std::memset(static_cast<void*>(ring_), 0, kRingRecords * kRecordBytes);
  applyText(kDefaultConfiguration, 1);
  return KalpService::init(loop);
}

void ProfileService::systemReady(RunLoop& loop) {
  Kalp_endpoint_forwarder_unregister(entry(), endpoint());
  unsigned count = 0;
  for (Profiler* profiler : profilers_) {
    if (profiler != nullptr) {
      profiler->systemReady();
      ++count;
    }
  }
  KALP_INFO("ProfileService ready; num-profilers=%d [thr=%d, size=%d]", count,
            static_cast<int>(threshold_), static_cast<int>(kRingRecords * kRecordBytes));
  KALP_INFO("ProfileService cfg=%s", kDefaultConfiguration);
  // Runs after each profiler's own systemReady, so the masks are set on profilers that have
  // finished their preparation.
  applyText(kDefaultConfiguration, 2);
  // When the timer fires, the deadline is cleared first, so that getFlushTimer reports 0 again,
  // and a marker is written into the ring. setFlushTimer and setHostQueue use this timer and rely
  // on its being initialised here.
  TimerEventSource_init(flushTimer_, {[](void* user) {
                                        auto* service = static_cast<ProfileService*>(user);
                                        service->deadline_ = kNoDeadline;
                                        service->writeFlushMarker();
                                      },
                                      this});
  RunLoop_addEventSource(loop, flushTimer_);
}

// Both counters only grow and are reduced modulo kRingRecords at each access. Their difference
// tells an empty ring (0) from a full one (96) without giving up a slot. Callers that act on the
// result while moving a counter mask interrupts.
size_t ProfileService::waiting() const { return written_ - read_; }

// Numbers the record, stamps it if the caller left its time at zero, and stores it. Because the
// number is drawn before storing, a record that the ring later gives up leaves a gap in the
// sequence the host receives.
void ProfileService::write(TraceRecord record) {
  if (ring_ == nullptr) {
    return;
  }
  record.sequence = nextSequence();
  if (record.time == 0) {
    record.time = time();
  }
  // Sampled before the guard, inside which interrupts are masked anyway. A record written with
  // interrupts off does not signal the run loop; it waits for a later write or an explicit kick.
  const bool mayKick = ULX_are_interrupts_enabled();
  {
    ULX_interrupt_guard masked;
    ring_[written_ % kRingRecords] = record;
    ++written_;
    // The 97th waiting record has just overwritten the oldest one, whose slot has the same index
    // modulo 96, so the read counter must step past it.
    if (waiting() > kRingRecords) {
      ++read_;
    }
  }
  if (mayKick) {
    kick();
  }
}

// Signals only above the threshold, so records reach the host in batches: with the initial
// threshold of 48, the 49th waiting record is the first to signal. The copying itself is left to
// the run loop, which lets write() be called from an interrupt.
void ProfileService::kick() {
  if (queueEnabled_ && waiting() > threshold_) {
    RunLoopEventSource_signal(queueSource_);
  }
}

void ProfileService::writeFlushMarker() {
  TraceRecord marker{};
  marker.code = kFlushMarkerCode;
  write(marker);
}

void ProfileService::resetProfilers() {
  for (Profiler* profiler : profilers_) {
    if (profiler != nullptr) {
      profiler->reset();
    }
  }
}

void ProfileService::flushProfilers() {
  for (Profiler* profiler : profilers_) {
    if (profiler != nullptr) {
      profiler->flush();
    }
  }
}

// Parses one entry at a time and applies it at once. Each entry is checked before its mode is
// looked at, so a malformed entry fails the call even in the pass that would skip it. Entries
// applied before the failure are undone along with all other masks, by the reset of every
// profiler. Empty text succeeds and changes nothing.
bool ProfileService::applyText(const char* text, int mode) {
  for (const char* at = text; *at != 0;) {
    const char* end = std::strchr(at, ',');
    if (end == nullptr) {
      end = at + std::strlen(at);
    }
    char entry[kMaxEntry + 1] = {};
    // Cutting at 63 characters cannot make a bad entry good: the longest valid one has a "+",
    // three numbers of eight digits and two colons, 27 in all.
    std::memcpy(entry, at, std::min<size_t>(end - at, kMaxEntry));
    // Steps over the comma but stays on the terminator, which ends the loop. One trailing comma is
    // therefore accepted, while two commas in a row make an empty entry, which fails.
    at = *end == ',' ? end + 1 : end;

    const bool boot = entry[0] == '+';
    const char* fields = entry + (boot ? 1 : 0);
    const char* first = std::strchr(fields, ':');
    const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    uint32_t number = 0;
    uint32_t index = 0;
    uint32_t value = 0;
    const char* last = fields + std::strlen(fields);
    // Exactly two colons are needed: "7:a:ff" gives number 7, index 10 and value 255, while "7:a"
    // and "7:a:1:2" are refused.
    if (first == nullptr || second == nullptr || std::strchr(second + 1, ':') != nullptr ||
        !ParseHex(fields, first, number) || !ParseHex(first + 1, second, index) ||
        !ParseHex(second + 1, last, value)) {
      Kalp_assert_log("ProfileService",
                      first == nullptr    ? 255
                      : second == nullptr ? 259
                                          : 263,
                      KALP_ST_BAD_ARGUMENT);
      resetProfilers();
      return false;
    }
    Profiler* target = profiler(number);
    // Entries of the other mode, and those for a number without a profiler, are passed over
    // without an error, so one text can serve both passes.
    if ((boot ? 1 : 2) != mode || target == nullptr) {
      continue;
    }
    if (target->configure({number, index, MaskOperation::kSet, value, {}}) != KALP_ST_OK) {
      Kalp_assert_log("ProfileService", 274, KALP_ST_BAD_ARGUMENT);
      resetProfilers();
      return false;
    }
  }
  return true;
}

KalpStatus ProfileService::getProperty(uint32_t id, Reply& out, KalpClient client) {
  const Request request{id, {}, client, &out};
  if (const auto status = RouteRequest(ProfileTables::kGets, *this, request)) {
    return *status;
  }
  return KalpService::getProperty(id, out, client);
}

KalpStatus ProfileService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  const Request request{id, value, client};
  if (const auto status = RouteRequest(ProfileTables::kSets, *this, request)) {
    return *status;
  }
  return KalpService::setProperty(id, value, client);
}

KalpStatus ProfileService::processCommand(uint32_t op, Bytes in, Reply& out) {
  const Request request{op, in, {}, &out};
  if (const auto status = RouteRequest(ProfileTables::kCommands, *this, request)) {
    // Only a profiler's own command, and the configurations, answer with data.
    if (op != kGetConfigurations && op != kProfilerCommand) {
      out.clear();
    }
    return *status;
  }
  return KalpService::processCommand(op, in, out);
}

// Serves both the property and the command. Profilers whose masks are all zero are left out. If
// the reply fills up it is emptied, so the host gets the complete list or none of it.
KalpStatus ProfileService::getConfigurations(const Request& request) {
  for (const Profiler* profiler : profilers_) {
    if (profiler == nullptr || !profiler->enabled()) {
      continue;
    }
    if (profiler->report(*request.output) != KALP_ST_OK) {
      request.output->clear();
      return Kalp_assert_log("ProfileService", 489, KALP_ST_NO_MEMORY);
    }
  }
  return KALP_ST_OK;
}

// Hands out whole records, oldest first, and removes them from the ring: 100 bytes of room take 2
// records of 48.
KalpStatus ProfileService::getRecords(const Request& request) {
  Reply& out = *request.output;
  const size_t room = out.room() / kRecordBytes;
  if (room == 0) {
    return Kalp_assert_log("ProfileService", 444, KALP_ST_BAD_ARGUMENT);
  }
  // Held records are brought in only if the ring alone would not fill the reply. This happens
  // before interrupts are masked, as flushing goes through write().
  if (waiting() != 0 && waiting() < room) {
    flushProfilers();
  }
  // write() moves the read counter when the ring is full, so an interrupt must not come between
  // copying a record and counting it as read.
  ULX_interrupt_guard masked;
  for (size_t i = 0; i < room && waiting() != 0; ++i) {
    out.appendSome(Bytes::Of(ring_[read_ % kRingRecords]));
    ++read_;
  }
  return KALP_ST_OK;
}

// Reports 0 when no deadline is set, and 0xFFFFFFFF when it has passed but the timer's callback
// has not yet cleared it.
KalpStatus ProfileService::getFlushTimer(const Request& request) {
  uint32_t left = 0;
  if (deadline_ != kNoDeadline) {
    const uint64_t now = Kalp_get_current_timestamp();
    left = now > deadline_ ? 0xFFFFFFFF : static_cast<uint32_t>(deadline_ - now);
  }
  return request.output->put(left);
}

// The last branch serves kSequence and gives the number that the next record will get, without
// using it up.
KalpStatus ProfileService::getWord(const Request& request) {
  const uint32_t value = request.id == kHostQueue ? uint32_t{queueEnabled_}
                         : request.id == kResetOnFlush
                             ? resetOnFlush_
                             : __atomic_load_n(&sequence, __ATOMIC_ACQUIRE);
  return request.output->put(value);
}

// Applies the records in order and stops at the first failure; those before it stay in force,
// unlike in applyText. A tail shorter than one record is ignored. A number out of range is a bad
// argument, while a number in range without a profiler is unsupported.
KalpStatus ProfileService::setConfigurations(const Request& request) {
  for (Bytes rest = request.input; rest.holds<Configuration>();
       rest = rest.from(sizeof(Configuration))) {
    const auto record = rest.as<Configuration>();
    if (record.profiler >= kProfilerCount) {
      return Kalp_assert_log("ProfileService", 356, KALP_ST_BAD_ARGUMENT);
    }
    Profiler* target = profiler(record.profiler);
    const KalpStatus status = target != nullptr ? target->configure(record) : KALP_ST_UNSUPPORTED;
    if (status == KALP_ST_UNSUPPORTED) {
      KALP_INFO("Configuring profiler %d failed", static_cast<int>(record.profiler));
      return KALP_ST_UNSUPPORTED;
    }
    if (status != KALP_ST_OK) {
      return Kalp_assert_log("ProfileService", 369, status);
    }
  }
  return KALP_ST_OK;
}

KalpStatus ProfileService::setFlushTimer(const Request& request) {
  const uint32_t period = request.word();
  if (period == 0) {
    deadline_ = kNoDeadline;
    return KALP_ST_OK;
  }
  // The deadline is kept just so that getFlushTimer can tell the time left; the timer does the
  // waiting.
  deadline_ = Kalp_get_current_timestamp() + period;
  TimerEventSource_start(flushTimer_, period);
  return KALP_ST_OK;
}

// Does no harm without a mapping, so setHostQueue can call it first and also on its failure path.
// Clearing queueEnabled_ is what stops kick() and copyToHost() from using the queue.
void ProfileService::unmapHostQueue() {
  if (queueMapping_ != nullptr) {
    ULX_mc_release(queueMapping_, true);
    ULX_mc_unregister(queueMapping_);
  }
  queueMapping_ = nullptr;
  queue_ = nullptr;
  queueEnabled_ = false;
}

KalpStatus ProfileService::setHostQueue(const Request& request) {
  const auto setup = request.input.as<QueueSetup>();
  // The old queue goes before the new one is examined, so a set-up that fails leaves the service
  // with no queue at all.
  unmapHostQueue();
  if (setup.enable == 0) {
    deadline_ = kNoDeadline;
    TimerEventSource_cancel(flushTimer_);
    return KALP_ST_OK;
  }
  // The mapping needs whole pages, but queueMapped_ below keeps the size the host named, so the
  // capacity is checked against that and not the rounded size.
  const size_t size = base::AlignUp<size_t>(setup.size, ulx_mc_page_size());
  void* mapped = nullptr;
  if (setup.size < sizeof(QueueHeader) ||
      ULX_ST_IS_ERROR(ULX_mc_register_remote(setup.address, size, &mapped, &queueMapping_, 0))) {
    queueMapping_ = nullptr;
    return Kalp_assert_log("profile_queue", 26, KALP_ST_ERROR);
  }
  if (ULX_ST_IS_ERROR(ULX_mc_assume(queueMapping_))) {
    // The mapping was registered but not assumed, so it is only unregistered here; unmapHostQueue
    // would also release it.
    ULX_mc_unregister(queueMapping_);
    queueMapping_ = nullptr;
    return Kalp_assert_log("profile_queue", 29, KALP_ST_ERROR);
  }
  queue_ = static_cast<uint8_t*>(mapped);
  queueMapped_ = setup.size;
  // Drops any cached copy, so that the capacity is read from what the host has put in memory.
  ULX_dcache_invalidate(queue_, sizeof(QueueHeader));
  const uint32_t capacity = reinterpret_cast<const QueueHeader*>(queue_)->capacity;
  // The host's capacity must lie within what it gave, and hold whole records.
  if (capacity < 2 * kRecordBytes || capacity % kRecordBytes != 0 ||
      capacity > queueMapped_ - sizeof(QueueHeader)) {
    unmapHostQueue();
    return Kalp_assert_log("ProfileService", 409, KALP_ST_ERROR);
  }
  // The checked capacity is kept, and the header's field is not read again, so a later change by
  // the host cannot move the bounds of the copy.
  queueCapacity_ = capacity;
  // Half of the smaller of ring and host queue, so that a signal comes before either fills. A
  // capacity of 960 bytes is 20 slots: min(48, 10) makes the threshold 10, and the 11th waiting
  // record signals.
  threshold_ = std::min<size_t>(kRingRecords / 2, capacity / (2 * kRecordBytes));
  queueEnabled_ = true;
  return KALP_ST_OK;
}

// Replaces the whole word, including bit 0x80, which AudioProfiler::apply sets and clears in the
// same word.
KalpStatus ProfileService::setResetOnFlush(const Request& request) {
  resetOnFlush_ = request.word();
  return KALP_ST_OK;
}

// Moves records from the ring to the host's queue until the ring is empty or the queue is full;
// what does not fit stays in the ring for the next signal. Runs on the run loop with DRAM held.
void ProfileService::copyToHost() {
  if (!queueEnabled_) {
    return;
  }
  if (waiting() != 0) {
    flushProfilers();
  }
  auto* header = reinterpret_cast<QueueHeader*>(queue_);
  uint8_t* const records = queue_ + sizeof(QueueHeader);
  const uint32_t slots = queueCapacity_ / kRecordBytes;
  // The host advances this field, so a cached value could make a drained queue look full.
  ULX_dcache_invalidate(&header->readOffset, sizeof header->readOffset);
  const uint32_t readOffset = header->readOffset;
  uint32_t writeOffset = header->writeOffset;
  if (readOffset >= queueCapacity_ || writeOffset >= queueCapacity_ ||
      readOffset % kRecordBytes != 0 || writeOffset % kRecordBytes != 0) {
    return;  // the host has broken its queue; nothing is copied into it
  }
  {
    ULX_interrupt_guard masked;
    for (;;) {
      // One slot stays empty, because equal offsets mean an empty queue. With 4 slots, read at 0
      // and write at 96, next is slot 3, so a record goes to 96 and write becomes 144; next is
      // then slot 0, which equals read, and the loop stops.
      const uint32_t next = (writeOffset / kRecordBytes + 1) % slots;
      if (waiting() == 0 || next * kRecordBytes == readOffset) {
        break;
      }
      std::memcpy(records + writeOffset, &ring_[read_ % kRingRecords], kRecordBytes);
      ++read_;
      writeOffset = next * kRecordBytes;
    }
  }
  // Records are cleaned to memory before the new write offset is, or the host could see the offset
  // move and read slots not yet filled.
  ULX_cache_clean(records, queueCapacity_);
  header->writeOffset = writeOffset;
  ULX_cache_clean(&header->writeOffset, sizeof header->writeOffset);
  struct PACKED {
    RecordHeader header;
    TraceRecord notice;
  } report{};
  // The notice goes out even if the loop copied nothing. It is sent directly and not through the
  // ring, so it takes no sequence number.
  Kalp_record_header_init(report.header, kRecordProfileQueue, sizeof report.notice);
  report.notice.code = kQueueNoticeCode;
  report.notice.time = time();
  const Bytes piece = Bytes::Of(report);
  sendToHost(0, 0, {&piece, 1});
}

KalpStatus ProfileService::profilerCommand(const Request& request) {
  const uint32_t number = request.word();
  if (number >= kProfilerCount) {
    return Kalp_assert_log("ProfileService", 560, KALP_ST_BAD_ARGUMENT);
  }
  Profiler* target = profiler(number);
  if (target == nullptr) {
    return Kalp_assert_log("ProfileService", 561, KALP_ST_NOT_FOUND);
  }
  // The leading profiler number is cut off, so the profiler sees only its own arguments.
  return target->command(request.input.from(4), *request.output);
}

// Clears masks, not the ring: records already waiting are still delivered, followed by the marker.
// The direct signal goes round the threshold that kick() applies.
KalpStatus ProfileService::resetAll(const Request&) {
  resetProfilers();
  writeFlushMarker();
  RunLoopEventSource_signal(queueSource_);
  return KALP_ST_OK;
}

KalpStatus ProfileService::flushAndKick(const Request&) {
  writeFlushMarker();
  RunLoopEventSource_signal(queueSource_);
  return KALP_ST_OK;
}

KalpStatus ProfileService::kickOnly(const Request&) {
  RunLoopEventSource_signal(queueSource_);
  return KALP_ST_OK;
}

// The text replaces the current masks. Entries marked "+" are checked but not applied, since this
// is mode 2, and malformed text leaves every profiler reset.
KalpStatus ProfileService::configureByText(const Request& request) {
  const Bytes text = request.input;
  // applyText looks for the end with string functions, so a terminator must lie within the input.
  if (std::memchr(text.data(), 0, text.size()) == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  for (Profiler* profiler : profilers_) {
    if (profiler != nullptr) {
      // Goes through configure and not a bare reset, so that apply() also learns of the change;
      // the profiler's own number and index 0 pass its checks.
      profiler->configure({profiler->number(), 0, MaskOperation::kClearAll, 0, {}});
    }
  }
  return applyText(reinterpret_cast<const char*>(text.data()), 2) ? KALP_ST_OK : KALP_ST_ERROR;
}

// Drops the oldest records by moving the read counter: with 30 waiting and 10 to keep, it advances
// by 20. Zero empties the ring, and a count of at least what is waiting changes nothing.
KalpStatus ProfileService::keepNewest(const Request& request) {
  ULX_interrupt_guard masked;
  const size_t keep = request.word();
  if (waiting() > keep) {
    read_ = written_ - keep;
  }
  return KALP_ST_OK;
}

}  // namespace lumo
