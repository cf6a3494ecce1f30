// "profile": the profilers' masks, and the trace records that they let through. Records wait in a
// ring of the service's own, and go, while DRAM is there, into a queue that the host maps.
#pragma once

#include <cstdint>

#include "lumo/abi/profile.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/profile/profiler.h"
#include "lumo/kalp/request_table.h"
#include "ulmex/kernel/mc.h"

namespace lumo {

class ProfileService final : public KalpService {
 public:
  static constexpr size_t kRingRecords = 96;  // ours
  static constexpr uint64_t kNoDeadline = ~uint64_t{0};

  ProfileService();

  KalpStatus init(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;

  Profiler* profiler(uint32_t number) const {
    return number < profile::kProfilerCount ? profilers_[number] : nullptr;
  }
  /// Any context. A full ring gives up its oldest record.
  void write(profile::TraceRecord record);
  uint32_t nextSequence();
  uint64_t time() const;
  uint32_t& resetOnFlush() { return resetOnFlush_; }

  /// Applies the entries of the mode: 1 those marked "+", 2 the others. False, with every profiler
  /// reset, for text that is not "number:index:value,...".
  bool applyText(const char* text, int mode);

 private:
  friend struct ProfileTables;

  KalpStatus getConfigurations(const Request& request);
  KalpStatus getRecords(const Request& request);
  KalpStatus getFlushTimer(const Request& request);
  KalpStatus getWord(const Request& request);
  KalpStatus setConfigurations(const Request& request);
  KalpStatus setFlushTimer(const Request& request);
  KalpStatus setHostQueue(const Request& request);
  KalpStatus setResetOnFlush(const Request& request);
  KalpStatus profilerCommand(const Request& request);
  KalpStatus resetAll(const Request& request);
  KalpStatus flushAndKick(const Request& request);
  KalpStatus kickOnly(const Request& request);
  KalpStatus configureByText(const Request& request);
  KalpStatus keepNewest(const Request& request);

  static void PowerChanged(void* user, uint32_t from, uint32_t to);

  void register_(Profiler& profiler);
  void resetProfilers();
  void flushProfilers();
  void writeFlushMarker();
  void kick();
  void copyToHost();
  void unmapHostQueue();
  size_t waiting() const;

  Profiler* profilers_[profile::kProfilerCount] = {};
  PlainProfiler link_{profile::kLinkProfiler, 3};
  PlainProfiler points_{profile::kPointProfiler, 8};
  WakeProfiler wake_;
  AudioProfiler audio_;

  RunLoop* loop_ = nullptr;
  // Once the host has been awake, times run on from the raw timebase, so that a later correction
  // of the hub's clock does not make the records jump.
  bool awake_ = false;
  int64_t timeOffset_ = 0;
  profile::TraceRecord* ring_ = nullptr;
  size_t read_ = 0;  // records ever taken out, and ever written
  size_t written_ = 0;
  size_t threshold_ = kRingRecords / 2;
  ULX_mc_cookie queueMapping_ = nullptr;
  uint8_t* queue_ = nullptr;
  uint32_t queueCapacity_ = 0;
  size_t queueMapped_ = 0;
  bool queueEnabled_ = false;
  uint32_t resetOnFlush_ = 0;
  uint64_t deadline_ = kNoDeadline;
  RunLoopEventSource queueSource_;
  TimerEventSource flushTimer_;
  RunLoopEventSource panicSource_;
};

}  // namespace lumo
