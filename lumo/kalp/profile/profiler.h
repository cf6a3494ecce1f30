// A profiler: a few 32-bit masks, each bit of which lets one trace point write its records.
#pragma once

#include <cstdint>

#include "lumo/abi/profile.h"
#include "lumo/kalp/bytes.h"

namespace lumo {

class ProfileService;

class Profiler {
 public:
  static constexpr uint32_t kMaxWords = 11;

  Profiler(uint32_t number, uint32_t words) : number_(number), count_(words) {}

  uint32_t number() const { return number_; }
  uint32_t words() const { return count_; }
  uint32_t word(uint32_t index) const { return index < count_ ? masks_[index] : 0; }
  bool enabled() const { return enabled_ != 0; }
  bool bit(uint32_t index, uint32_t bit) const { return bit < 32 && (word(index) >> bit & 1) != 0; }

  virtual void reset();
  virtual void flush() {}
  /// Checks the record against this profiler, then sets or clears.
  virtual KalpStatus configure(const profile::Configuration& record);
  /// One configuration record per non-zero word.
  virtual KalpStatus report(Reply& out) const;
  virtual void systemReady() {}
  virtual KalpStatus command(Bytes input, Reply& out);
  /// Lets a variant follow a change of its words; a failure undoes a set.
  virtual KalpStatus apply(const profile::Configuration&) { return KALP_ST_OK; }

  void attach(ProfileService& service) { service_ = &service; }
  ProfileService* service() const { return service_; }

 protected:
  ~Profiler() = default;
  ProfileService* service_ = nullptr;

 private:
  void updateEnabled();

  uint32_t number_;
  uint32_t count_;
  uint32_t masks_[kMaxWords] = {};
  uint32_t enabled_ = 0;
};

class PlainProfiler final : public Profiler {
 public:
  using Profiler::Profiler;
};

/// Profiler 10 counts each reason for which a report woke the host.
class WakeProfiler final : public Profiler {
 public:
  WakeProfiler() : Profiler(profile::kWakeProfiler, 1) {}

  void reset() override;
  KalpStatus command(Bytes input, Reply& out) override;
  void count(uint32_t reason, uint64_t data);

 private:
  uint32_t counters_[profile::kWakeReasons] = {};
};

/// Profiler 7, of the audio graph. Its words from bit 16 up keep the ring across a flush.
class AudioProfiler final : public Profiler {
 public:
  AudioProfiler() : Profiler(profile::kAudioProfiler, 11) {}

  void flush() override;
  KalpStatus apply(const profile::Configuration& record) override;
  void systemReady() override;

  /// Held until the next flush.
  void hold(unsigned slot, const profile::TraceRecord& record);

 private:
  profile::TraceRecord pending_[2] = {};
  bool held_[2] = {};
};

}  // namespace lumo
