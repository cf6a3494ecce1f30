/*
 * Keeps the mask words that decide which trace points write, and the extra state of the wake and
 * audio variants. A change comes in through configure, which checks it, lets the variant's apply
 * follow it and then rebuilds the summary behind enabled(). Records go out through the attached
 * service's write; the audio variant holds up to two back until the service flushes it.
 */
#include "lumo/kalp/profile/profiler.h"

#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/profile/profile_service.h"

namespace lumo {

using profile::Configuration;
using profile::MaskOperation;

void Profiler::reset() {
  for (uint32_t& mask : masks_) {
    mask = 0;
  }
  enabled_ = 0;
}

void Profiler::updateEnabled() {
  enabled_ = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    enabled_ |= masks_[i];
  }
}

// The index is checked for each operation, even a clear-all, which makes no other use of it. The
// summary is rebuilt on failure too, so it matches the words whatever happened.
KalpStatus Profiler::configure(const Configuration& record) {
  if (record.profiler != number_) {
    return Kalp_assert_log("Profiler", 66, KALP_ST_BAD_ARGUMENT);
  }
  if (record.index >= count_) {
    return Kalp_assert_log("Profiler", 67, KALP_ST_BAD_ARGUMENT);
  }
  KalpStatus status = KALP_ST_OK;
  switch (record.operation) {
    case MaskOperation::kSet: {
      const uint32_t old = masks_[record.index];
      masks_[record.index] = record.value;
      status = apply(record);
      if (status != KALP_ST_OK) {
        // A refused set gives the word back its old value.
        masks_[record.index] = old;
        Kalp_assert_log("Profiler", 78, status);
      }
      break;
    }
    case MaskOperation::kClear:
      status = apply(record);
      masks_[record.index] = 0;
      break;
    case MaskOperation::kClearAll:
      status = apply(record);
      // A virtual call, so clearing the wake profiler also zeroes its counters.
      reset();
      break;
    default:
      status = KALP_ST_BAD_ARGUMENT;
      break;
  }
  updateEnabled();
  return status;
}

KalpStatus Profiler::report(Reply& out) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (masks_[i] == 0) {
      continue;
    }
    // Written as a set record, so the host can send the list back to restore these masks.
    const Configuration record{number_, i, MaskOperation::kSet, masks_[i], {}};
    if (out.put(record, KALP_ST_NO_MEMORY) != KALP_ST_OK) {
      return KALP_ST_NO_MEMORY;
    }
  }
  return KALP_ST_OK;
}

KalpStatus Profiler::command(Bytes, Reply&) { return KALP_ST_UNSUPPORTED; }

void WakeProfiler::reset() {
  Profiler::reset();
  for (uint32_t& counter : counters_) {
    counter = 0;
  }
}

// Bit 0 of the word turns counting on and bit 1 tracing, each without the other; a mask of 3 does
// both.
void WakeProfiler::count(uint32_t reason, uint64_t data) {
  // The counters have room for the reasons that exist; any later one is traced but not counted.
  if (bit(0, 0) && reason < profile::kWakeReasons) {
    ++counters_[reason];
  }
  if (bit(0, 1) && service_ != nullptr) {
    profile::TraceRecord record{};
    record.code = profile::kWakeCode;
    record.wake = {reason, data};
    service_->write(record);
  }
}

KalpStatus WakeProfiler::command(Bytes input, Reply& out) {
  if (input.data() == nullptr) {
    return Kalp_assert_log("Kalp_wake_profile", 59, KALP_ST_BAD_ARGUMENT);
  }
  if (input.size() < 8) {
    return Kalp_assert_log("Kalp_wake_profile", 60, KALP_ST_BAD_ARGUMENT);
  }
  if (input.as<uint32_t>(4) != 0) {
    return KALP_ST_BAD_ARGUMENT;
  }
  for (const uint32_t counter : counters_) {
    // A short reply gets as many counters as fit, and the command still succeeds.
    if (out.put(counter) != KALP_ST_OK) {
      break;
    }
  }
  return KALP_ST_OK;
}

// A second record for a slot replaces the one held there; slots from 2 up are ignored.
void AudioProfiler::hold(unsigned slot, const profile::TraceRecord& record) {
  if (slot < 2) {
    pending_[slot] = record;
    held_[slot] = true;
  }
}

void AudioProfiler::flush() {
  for (unsigned slot = 0; slot < 2; ++slot) {
    if (held_[slot] && service_ != nullptr) {
      held_[slot] = false;
      service_->write(pending_[slot]);
    }
  }
}

KalpStatus AudioProfiler::apply(const Configuration& record) {
  if (record.operation == MaskOperation::kSet) {
    // Records held under the old masks are dropped when a word is set.
    held_[0] = held_[1] = false;
  }
  bool high = false;
  for (uint32_t i = 0; i < words(); ++i) {
    // Looks at the words as they will stand after a set or a clear-all. A value of 0x10000 has a
    // bit above 15 and turns 0x80 on; 0xffff alone does not.
    const uint32_t mask = i == record.index && record.operation == MaskOperation::kSet
                              ? record.value
                              : (record.operation == MaskOperation::kClearAll ? 0 : word(i));
    high |= (mask >> 16) != 0;
  }
  if (service_ != nullptr) {
    uint32_t& flag = service_->resetOnFlush();
    flag = high ? flag | 0x80 : flag & ~0x80u;
  }
  return KALP_ST_OK;
}

void AudioProfiler::systemReady() {
  // The audio graph's services, none of which this image has yet.
  Kalp_service_find(12, 1);
  for (const char* name : {"mux", "arc", "btmspk"}) {
    Kalp_service_find_by_name(name);
  }
}

}  // namespace lumo
