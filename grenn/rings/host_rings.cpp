#include "grenn/rings/host_rings.h"

#include <cstring>

#include "arch/cpu.h"
#include "grenn/abi/rings.h"
#include "grenn/abi/runtime.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/memory/gpu_space.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

using events::Bit;
namespace pwr = events::power;

constexpr uint32_t kRingMask = abi::kHostRingRecords - 1;
constexpr unsigned kRings = abi::kSubmissionRings + 1;
constexpr unsigned kHistogramBins = 6;

abi::RingControl& control_of(unsigned ring) {
  return *reinterpret_cast<abi::RingControl*>(grenn_state.host.runtime->rings[ring].control);
}

template <typename Record>
Record read_as(const abi::ControlRecord& record) {
  Record typed;
  static_assert(sizeof typed == sizeof record);
  memcpy(&typed, &record, sizeof typed);
  return typed;
}

/// Invalidates the records that are new since the last pass, in two pieces when they wrap.
void invalidate_new(unsigned ring, uint32_t snapshot) {
  abi::RingControl& control = control_of(ring);
  const auto* records =
      reinterpret_cast<const uint8_t*>(grenn_state.host.runtime->rings[ring].records);
  constexpr size_t kBytes = sizeof(abi::ControlRecord);
  const uint32_t from = control.cleaned & kRingMask;
  const uint32_t to = snapshot & kRingMask;
  if (to >= from) {
    ULX_cache_clean_invalidate(records + from * kBytes, (to - from) * kBytes);
  } else {
    ULX_cache_clean_invalidate(records + from * kBytes, (abi::kHostRingRecords - from) * kBytes);
    ULX_cache_clean_invalidate(records, to * kBytes);
  }
  control.cleaned = snapshot;
}

void histogram(const abi::ControlHistogram& message) {
  if (message.dm > 2) {
    return;
  }
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  uint8_t* bins = reinterpret_cast<uint8_t*>(&runtime) + offsetof(abi::RuntimeBlock, histograms) +
                  kHistogramBins * sizeof(uint32_t) * message.dm;
  const uint8_t bit = static_cast<uint8_t>(1u << message.dm);
  switch (message.action) {
    case 2:
      memset(bins, 0, kHistogramBins * sizeof(uint32_t));
      [[fallthrough]];
    case 1:
      ULX_cache_clean(bins, kHistogramBins * sizeof(uint32_t));
      break;
    case 3:
      runtime.histogram_enable |= bit;
      break;
    case 4:
      runtime.histogram_enable &= static_cast<uint8_t>(~bit);
      break;
    default:
      break;
  }
}

void control(const abi::ControlRecord& record) {
  switch (static_cast<abi::Control>(record.type)) {
    case abi::Control::kPowerManagement:
      grenn_state.config.power_management = read_as<abi::ControlWord>(record).value;
      if (grenn_state.config.power_management == 0) {
        grenn_power_kick();
      }
      break;
    case abi::Control::kRearmAlarms:
      grenn_event_raise(grenn_power, Bit(pwr::kRearmAlarms));
      break;
    case abi::Control::kEstimatorCopy:
      grenn_event_raise(grenn_power, Bit(pwr::kEstimatorCopy));
      break;
    case abi::Control::kEstimatorChanged:
      grenn_event_raise(grenn_power, Bit(pwr::kEstimatorChanged));
      break;
    case abi::Control::kInitWords: {
      const auto message = read_as<abi::ControlInitWords>(record);
      memcpy(grenn_state.host.runtime->init_words, message.words, sizeof message.words);
      ColthAInitSequence();
      grenn_gpu().Write(gpu::kInterruptEnable, grenn_interrupt_enable_value());
      break;
    }
    case abi::Control::kConfigCopy:
      grenn_state.config_copy_due = 1;
      break;
    case abi::Control::kFirstNotification:
      grenn_state.notification_addresses[0] = read_as<abi::ControlAddress>(record).address;
      break;
    case abi::Control::kSecondNotification:
      grenn_state.notification_addresses[1] = read_as<abi::ControlAddress>(record).address;
      break;
    case abi::Control::kHistogram:
      histogram(read_as<abi::ControlHistogram>(record));
      break;
    case abi::Control::kConfigWords:
      grenn_state.config_words[0] = grenn_state.host.config->config_words[0];
      grenn_state.config_words[1] = grenn_state.host.config->config_words[1];
      break;
    default:
      break;
  }
}

void control_ring(uint32_t snapshot) {
  invalidate_new(abi::kControlRing, snapshot);
  abi::RingControl& ring = control_of(abi::kControlRing);
  const auto* records = reinterpret_cast<const abi::ControlRecord*>(
      grenn_state.host.runtime->rings[abi::kControlRing].records);
  while ((ring.read & kRingMask) != (snapshot & kRingMask)) {
    control(records[ring.read & kRingMask]);
    ring.read = (ring.read + 1) & kRingMask;
  }
  ULX_cache_clean(&ring, sizeof ring);
}

}  // namespace

bool ColthHostRingsPending() {
  for (unsigned ring = 0; ring < kRings; ++ring) {
    const abi::RingControl& control = control_of(ring);
    if ((control.read & kRingMask) != (control.write & kRingMask)) {
      return true;
    }
  }
  return false;
}

void ColthProcessHostRings(uint32_t work) {
  uint32_t snapshots[kRings];
  for (unsigned ring = 0; ring < kRings; ++ring) {
    abi::RingControl& control = control_of(ring);
    ULX_cache_clean_invalidate(&control, sizeof control);
    snapshots[ring] = control.write;
  }
  abi::ConfigBlock& config = *grenn_state.host.config;
  config.ring_pass = 1;
  arch::DataSyncBarrier();
  colth_trace_event(274, work);
  grenn_flush_queue_drain();
  control_ring(snapshots[abi::kControlRing]);
  config.ring_pass = 0;
  arch::DataSyncBarrier();
}

}  // namespace grenn
