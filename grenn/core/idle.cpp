/*
 * Keeps idle time for three DMs and for the GPU as a whole, turns it into busy percentages, and
 * brings the GPU to rest before a power-down. Marking a DM idle or ending its idle period also
 * updates the whole-GPU record, which is idle only while all three DMs are. The report closes one
 * measuring window and opens the next. The records outlive a restart through a host block that
 * grenn_util_init reads and ColthPrepareIdle writes.
 */
#include "grenn/core/idle.h"

#include <cstring>

#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/samples.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {
namespace {

constexpr uint32_t kNoBuffer = 0xffffffff;
constexpr uint32_t kFlushEverything = 3;
constexpr uint32_t kFlushWaitUs = 250;

IdleRecord records[4];
uint64_t host_record = 0;

uint64_t now() { return grenn_host_time(); }

void clear_busy_words(unsigned dm) {
  const HostRecords& host = grenn_state.host;
  switch (dm) {
    case 0:
      host.vertex->hold.ticks = 0;
      break;
    case 1:
      for (abi::HoldRecord& hold : host.pixel->holds) {
        hold.ticks = 0;
      }
      break;
    default:
      for (abi::HoldRecord& hold : host.compute->holds) {
        hold.ticks = 0;
      }
      break;
  }
}

void end_gpu_idle() {
  IdleRecord& gpu = records[kWholeGpu];
  if (gpu.idle != 0) {
    gpu.idle = 0;
    gpu.idle_total += now() - gpu.idle_start;
  }
}

}  // namespace

void grenn_util_init(uint64_t address) {
  host_record = address;
  auto* record = reinterpret_cast<uint8_t*>(address);
  uint32_t valid = 0;
  memcpy(&valid, record, sizeof valid);
  // A nonzero first word marks a block that was set up before, and accounting goes on from its
  // records. They start at byte 4, which is not aligned for 64-bit fields, hence memcpy.
  if (valid != 0) {
    memcpy(records, record + 4, sizeof records);
    return;
  }
  for (IdleRecord& each : records) {
    each = {.idle_total = 0, .idle_start = now(), .window_start = now(), .idle = 1};
  }
  valid = 1;
  memcpy(record, &valid, sizeof valid);
}

void grenn_util_report() {
  uint32_t busy[4];
  const uint64_t time = now();
  for (unsigned i = 0; i < 4; ++i) {
    IdleRecord& record = records[i];
    // An open idle period is split here: the part so far counts in this window and the rest starts
    // at time, so no tick counts twice.
    if (record.idle != 0) {
      record.idle_total += time - record.idle_start;
      record.idle_start = time;
    }
    const uint64_t window = time - record.window_start;
    // With 250 idle ticks in a window of 1000 this gives 100 - 25 = 75. An empty window reports
    // 100 instead of dividing by zero.
    busy[i] = window != 0 ? static_cast<uint32_t>(100 - record.idle_total * 100 / window) : 100;
    record.idle_total = 0;
    record.window_start = time;
  }
  colthStatisticsAdd(4, {busy[0], busy[1], busy[2], busy[3]}, {time});
}

void grenn_dm_mark_idle(unsigned dm) {
  clear_busy_words(dm);
  IdleRecord& record = records[dm];
  // Marking an idle DM again must keep idle_start, or the idle time since then would be lost.
  if (record.idle == 0) {
    record.idle = 1;
    record.idle_start = now();
  }
  bool all = true;
  for (unsigned other = 0; other < 3; ++other) {
    all = all && records[other].idle != 0;
  }
  IdleRecord& gpu = records[kWholeGpu];
  if (all && gpu.idle == 0) {
    gpu.idle = 1;
    gpu.idle_start = now();
  } else if (!all) {
    end_gpu_idle();
  }
}

void grenn_dm_end_idle(unsigned dm) {
  IdleRecord& record = records[dm];
  if (record.idle != 0) {
    record.idle = 0;
    record.idle_total += now() - record.idle_start;
    end_gpu_idle();
  }
}

void ColthIdleEnd() {
  bool any = false;
  for (unsigned dm = 0; dm < 3; ++dm) {
    if (grenn_state.host.runtime->in_flight[dm] != 0) {
      any = true;
      grenn_dm_end_idle(dm);
    }
  }
  if (any && !grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

void grenn_sampler_park() {
  // Only the firmware's flag: the host's word says whether the sources sample, and the power-down
  // behind a park still has to stop them.
  grenn_sampling_active.store(0);
  // Old bits are discarded before the stop is posted; in the reverse order the store would erase
  // the stop, and the wait below would not end.
  grenn_sampler.events.store(0);
  grenn_event_raise(grenn_sampler, events::sampler::kStop);
  ULX_semaphore_wait(&grenn_state.sampler_stopped);
}

void ColthPrepareIdle() {
  for (unsigned dm = 0; dm < 3; ++dm) {
    grenn_dm_mark_idle(dm);
  }
  // Without a host block there is nowhere to export to. The clean covers the leading valid word as
  // well as the records.
  if (host_record != 0) {
    memcpy(reinterpret_cast<uint8_t*>(host_record) + 4, records, sizeof records);
    ULX_cache_clean(reinterpret_cast<void*>(host_record), 4 + sizeof records);
  }
  for (unsigned dm = 0; dm < 3; ++dm) {
    if (grenn_state.host.runtime->in_flight[dm] == 0) {
      grenn_dm_mark_idle(dm);
    }
  }
  {
    // The register lock covers the write-back and the binding reset, and is released before the
    // wait for the sampler thread.
    ULX_lock_guard registers(&grenn_state.register_lock);
    const base::RegisterBlock gpu = grenn_gpu();
    gpu.Write(gpu::kDescriptorWriteBack, kFlushEverything);
    const uint64_t start = ulx_timebase_get_ticks();
    // Bit 0 reads as set while the write-back runs. After 250 us the wait gives up and the
    // preparation goes on.
    while ((gpu.Read(gpu::kDescriptorWriteBack) & 1) != 0 &&
           ulx_timebase_ticks_to_us(ulx_timebase_get_ticks() - start) < kFlushWaitUs) {
    }
    for (auto& bank : grenn_state.binding_words) {
      for (uint32_t& word : bank) {
        word = kNoBuffer;
      }
    }
  }
  grenn_sampler_park();
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kCommand, gpu::kCommandFlushAll);
  // This wait has no time limit; a recovery that is aborting work ends it early.
  while ((gpu.Read(gpu::kCommandStatus) & gpu::kCommandBusy) != 0 && !grenn_recovery_aborting()) {
  }
}

}  // namespace grenn
