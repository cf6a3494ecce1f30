// Murno's sleep and wake with the coprocessor: grenn's side of the kernel's power machine. Before
// the coprocessor sleeps, the callback asks the main loop for leave and waits until it is given,
// which is only with the GPU off; it then puts Murno to sleep and keeps Murno's words in the
// runtime block. After a sleep it writes them back, wakes Murno and lets the main loop go on. Going
// into a nap only records it and clears the awake word that the host reads.

#include "arch/cpu.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/power_internal.h"
#include "ulmex/abi/power.h"
#include "ulmex/kernel/abort.h"

namespace grenn {
namespace {

constexpr uint32_t kSleepStatus = static_cast<uint32_t>(abi::Block::kSleepStatus);

}  // namespace

void restore_murno_words() {
  murno_block().ClearBits(murno::kCounterLatch, 0xff);
  for (unsigned i = 0; i < std::size(grenn_state.host.runtime->murno_words); ++i) {
    murno_block().Write(murno::kKeptWords.At(i, 4), grenn_state.host.runtime->murno_words[i]);
  }
}

void grenn_murno_wake_setup() {
  murno_block().Write(murno::kWake, 1);
  murno_block().ClearBits(murno::kSleepControl, 0x6);
  abi::PowerStateBlock& p = block();
  if (p.energy_counters != 0 && grenn_power_managed()) {
    murno_block().Modify(murno::kEnergyMode, 3, 1);
    for (unsigned i = 0; i < std::size(p.estimator_words); ++i) {
      murno_block().Write(murno::kEstimatorWords.At(i, 4), p.estimator_words[i]);
    }
  }
}

void grenn_rtos_power_callback(void*, uint32_t old_state, uint32_t new_state) {
  abi::ConfigBlock& config = *grenn_state.host.config;
  const uint32_t state = block().state;
  if ((old_state == ULX_POWER_SLEEP || old_state == ULX_POWER_NAP) && new_state == ULX_POWER_ON) {
    grenn_state.time_offset = hardware().time_offset;
    colthStatisticsAdd(12, {1}, {grenn_host_time()});
    grenn_trace(513, 1, old_state, state);
    if (old_state == ULX_POWER_SLEEP) {
      restore_murno_words();
      grenn_murno_wake_setup();
      ULX_semaphore_signal(&grenn_state.wake);
      grenn_event_raise(grenn_background, events::background::kAwake);
    }
    grenn_flush_queue_drain();
    config.awake = 1;
    arch::DataSyncBarrier();
  } else if (old_state == ULX_POWER_ON && new_state == ULX_POWER_SLEEP) {
    grenn_trace(513, 0, ULX_POWER_SLEEP, state);
    grenn_event_raise(grenn_background, events::background::kSleepRequested);
    ULX_semaphore_wait(&grenn_state.sleep_permission);
    if (block().current != 0 && grenn_power_managed()) {
      ULX_abort("GPU is Powered On while we are about to Power down Murno");
    }
    config.sleep_word = 0;
    arch::DataSyncBarrier();
    grenn_trace(545, 0, ULX_POWER_SLEEP, state);
    murno_block().SetBits(murno::kSleepControl, 4);
    murno_block().Write(murno::kSleepRequest, 1);
    colthPioPoll(kSleepStatus, murno::kSleepStatus.offset, murno::kAsleep, 0xfffc, 1000,
                 "ColthHALMurnoSleep");
    murno_block().Write(murno::kSleepRequest, 0);
    for (unsigned i = 0; i < std::size(grenn_state.host.runtime->murno_words); ++i) {
      grenn_state.host.runtime->murno_words[i] = murno_block().Read(murno::kKeptWords.At(i, 4));
    }
    colthStatisticsAdd(12, {0}, {grenn_host_time()});
    config.awake = 0;
    arch::DataSyncBarrier();
  } else if (old_state == ULX_POWER_ON && new_state == ULX_POWER_NAP) {
    grenn_trace(513, 0, ULX_POWER_NAP, state);
    colthStatisticsAdd(12, {0}, {grenn_host_time()});
    config.awake = 0;
  } else if (old_state == ULX_POWER_SLEEP && new_state == ULX_POWER_NAP) {
    ULX_abort("Transitioning from ULX_POWER_SLEEP to ULX_POWER_NAP directly");
  } else if (old_state == ULX_POWER_NAP && new_state == ULX_POWER_SLEEP) {
    ULX_abort("Transitioning from ULX_POWER_NAP to ULX_POWER_SLEEP directly");
  }
}

}  // namespace grenn
