// grenn, the GPU firmware: start-up. The boot thread becomes grenn_background, takes the host's
// init word, sets up the shared state, starts the four other service threads and then runs the
// main loop for ever.
//
// Threads (priority, stack): grenn_recovery 18, 4096; grenn_interrupt 17, 4096; grenn_power 16,
// 4096; grenn_background 15, the boot stack; grenn_sampler 2, 4096. The kernel adds "power",
// "ulx_ep_work" and "Terminator".

#include <cstring>

#include "arch/cpu.h"
#include "grenn/abi/messages.h"
#include "grenn/board.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/host/startup.h"
#include "grenn/kick/slots.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/abi/crashlog.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/mbi/endpoint.h"
#include "ulmex/power/power.h"
#include "ulmex/ulmex.h"

namespace grenn {
namespace {

constexpr ULX_mbi_endpoint_config kMailboxEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 32},
    {ULX_EP_CRASHLOG, "crashlog", 8},
    {abi::kInitEndpoint, "grenn_init", 8},
    {abi::kCommandEndpoint, "grenn_msg", 8},
};

constexpr uint32_t kMailboxLogEntries = 128;
constexpr size_t kCrashLogBytes = 0x8000;
constexpr uint32_t kProgressTimer = 0x40000000;
// Divides the host's interval down to whole microseconds: 2400 ticks give 100, and a remainder is
// dropped.
constexpr uint32_t kTicksPerMicrosecond = 24;

void grenn_platform_start() {
  const ULX_status status = ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT);
  ULX_REQUIRE(status == ULX_ST_OK, status, 0);
  ULX_power_enable(/*drop_hold=*/false);
}

// Reads the host's hardware record, so it must come after grenn_init_data_fetch().
void grenn_wake_bit23() {
  if (grenn_state.host.hardware->wake_bit23 != 0) {
    const base::RegisterBlock control(board::HostVirtual(board::kControlBlock));
    control.SetBits(base::Register64{board::kWakeRegister}, base::Bit64(board::kWakeBit));
  }
}

void grenn_startup_banner() {
  grenn_log("Tibvo Firmware initializing");
  grenn_state.topology.pipes_again = grenn_state.host.hardware->pipe_count;
  grenn_state.topology.first_pipe = 0x11000;
}

// Runs before the other service threads exist, so none of them can take a lock or wait on a
// semaphore that isn't set up yet.
void init_locks_and_semaphores() {
  for (ULX_lock* lock :
       {&grenn_state.register_lock, &grenn_state.pstate_lock, &grenn_state.event_ring_lock,
        &grenn_state.sampler_lock, &grenn_state.counter_lock, &grenn_state.scheduler_lock}) {
    ULX_lock_init(lock);
  }
  for (ServiceThread* thread :
       {&grenn_background, &grenn_interrupt, &grenn_power, &grenn_sampler}) {
    ULX_semaphore_init(&thread->pause_semaphore);
  }
  for (ULX_semaphore* semaphore : {&grenn_state.sampler_stopped, &grenn_state.power_acknowledge,
                                   &grenn_state.sleep_permission, &grenn_state.wake}) {
    ULX_semaphore_init(semaphore);
  }
  colth_scheduler_init();
}

// Fills the timer in but doesn't start it. The user pointer carries the number kProgressTimer, not
// an address, so the callback must not dereference it.
void prepare_progress_timer() {
  grenn_state.progress_timer.callback = grenn_timer_event;
  grenn_state.progress_timer.user = reinterpret_cast<void*>(uintptr_t{kProgressTimer});
  grenn_state.progress_interval_us =
      grenn_state.host.hardware->progress_interval / kTicksPerMicrosecond;
}

// The order matters: local objects first, then the host's init data, then the state built from it,
// then the ready word, and after that the threads and the command endpoint. A step that reads
// grenn_state.host must stay below grenn_init_data_fetch().
[[noreturn]] void grenn_main() {
  grenn_platform_start();
  ULX_enable_all_interrupts();
  ULX_mbi_log_create(ULX_MBI_HOST_ROUTE, kMailboxLogEntries);

  // No entry function and no stack are passed because the thread is already running; the call
  // gives it a name, a handle and a priority.
  grenn_background.thread =
      ULX_thread_create("grenn_background", nullptr, nullptr, nullptr, 0, kBackgroundPriority);
  init_locks_and_semaphores();
  grenn_init_data_fetch();
  grenn_wake_bit23();
  abi::ConfigBlock& config = *grenn_state.host.config;
  // The ready word stays 0 while the set-up below runs; the barrier completes the write before the
  // next step.
  config.firmware_ready = 0;
  arch::DataSyncBarrier();

  grenn_state.time_offset = grenn_state.host.hardware->time_offset;
  grenn_state.saved_time = 0;
  grenn_exception_hooks_register();
  grenn_state.initialised = 0;
  grenn_memory_regions_load();
  grenn_version_announce();
  grenn_startup_banner();
  grenn_topology_publish();
  grenn_interrupts_setup();
  grenn_util_init(grenn_state.host.runtime->utilisation_record);
  ColthSchedulerInit();

  grenn_state.initialised = 1;
  // Events are cleared before the threads exist and before kStart is raised below; clearing them
  // any later could lose that first event.
  for (ServiceThread* thread :
       {&grenn_background, &grenn_interrupt, &grenn_power, &grenn_sampler}) {
    thread->events.store(0);
  }
  grenn_state.gpu_power = gpu_power::kOff;
  grenn_state.interrupt_power = interrupt_power::kDown;
  config.firmware_ready = 1;
  // Publishing takes both steps: the clean pushes the word out of the cache to memory, and the
  // barrier waits until that has finished.
  ULX_cache_clean(&config.firmware_ready, sizeof config.firmware_ready);
  arch::DataSyncBarrier();

  grenn_state_reset(true);
  // The fill is by bytes, so every binding word starts as all ones rather than 0.
  std::memset(grenn_state.binding_words, 0xff, sizeof grenn_state.binding_words);
  prepare_progress_timer();
  grenn_threads_create();
  ULX_mbi_endpoint_attach(ULX_mbi_handle(ULX_MBI_HOST_ROUTE, abi::kCommandEndpoint),
                          grenn_host_msg_handler, nullptr);
  grenn_event_raise(grenn_power, events::Bit(events::power::kStart));
  // Works off what the host has queued up to this point, ahead of the first pass of the main loop.
  grenn_flush_queue_drain();
  grenn_main_loop();
}

}  // namespace
}  // namespace grenn

// constinit has the contents built at compile time, so they are complete before any start-up code
// reads them.
constinit const ULX_platform_config ULX_platform_configuration{
    .endpoints = grenn::kMailboxEndpoints,
    .crashlog = {.requested_size = grenn::kCrashLogBytes},
};

int main() { grenn::grenn_main(); }
