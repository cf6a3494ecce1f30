// dravo, the peripheral-DMA firmware: start-up, and the callbacks that it gives the kernel.
//
// One thread does all the work but the copying, which the shims' interrupts do.

#include "dravo/board.h"
#include "dravo/control/control_endpoint.h"
#include "dravo/control/hardware.h"
#include "dravo/control/perf.h"
#include "dravo/crash_dump.h"
#include "dravo/loop/loop.h"
#include "dravo/shim/shim_block.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/ambrel/ambrel.h"
#include "ulmex/corvo/corvo.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power.h"
#include "ulmex/ulmex.h"

namespace dravo {
namespace {

// "main" runs on the boot stack. The kernel adds "power", "ulx_ep_work" and "Terminator".
constexpr unsigned kMainPriority = 15;

constexpr ULX_mbi_endpoint_config kMailboxEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 32}, {ULX_EP_CRASHLOG, "crashlog", 8},
    {ULX_EP_SYSLOG, "syslog", 256},        {ULX_EP_AMBREL, "ambrel", 8},
    {ULX_EP_ZORVIK, "zorvik", 8},          {kMailboxEndpoint, "dravo_msg", 64},
};

constexpr size_t kCrashLogBytes = 0x10000;
constexpr uint32_t kMailboxLogEntries = 64;
constexpr uint32_t kTraceRecords = 1024;
constexpr uint32_t kTraceTimeType = 1;

DravoControlEndpoint control_endpoint;
DravoPerfEndpoint perf_endpoint;

/// The loader says where the wrapper is. The board's address stands in for a loader that does not.
void dravo_platform_init() {
  const uint64_t wrapper = _ulx_patch_ULX_cpu_wrapper_physical_address.get();
  ULX_dev_configure_mmio(ULX_DEV_WRAPPER, wrapper != 0 ? wrapper : board::kWrapper,
                         board::kWrapperSize);
  const ULX_status status = ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT);
  ULX_REQUIRE(status == ULX_ST_OK, status, 0);
  ULX_corvo_set_run_control(0);
  ULX_mbi_endpoint_attach(kMailboxEndpoint, dravo_message_arrived, nullptr);
}

void dravo_power_restore_tunables(void*, uint32_t from, uint32_t to) {
  if (to == ULX_POWER_ON && from == ULX_POWER_SLEEP) {
    dravo_apply_wrapper_tunables();
    dravo_apply_control_block_tunables();
  }
}

void dravo_power_resume_shims(void*, uint32_t from, uint32_t to) {
  if (to == ULX_POWER_ON && from == ULX_POWER_OFF) {
    dravo_loop_init();
  } else if (to == ULX_POWER_ON && from == ULX_POWER_SLEEP) {
    dravo_shim_init_internal_blocks();
  }
}

[[noreturn]] void dravo_main() {
  dravo_platform_init();
  dravo_endpoints_enter_all();
  ULX_enable_all_interrupts();
  ULX_enable_fiq(true);

  ULX_power_register_callback(dravo_power_restore_tunables, nullptr);
  ULX_power_register_callback(dravo_power_resume_shims, nullptr);
  ULX_power_enable(/*drop_hold=*/false);

  constexpr auto kSection = ulmex::crashlog::kMessageSection;
  ULX_crashlog_register_handler(kSection.tag, kSection.version, dravo_crashlog_writer, nullptr);
  ULX_mbi_log_create(ULX_MBI_HOST_ROUTE, kMailboxLogEntries);
  ULX_ambrel_init(kTraceRecords, &ULX_dev_ambrel_mbi_0);
  ULX_ambrel_set_time_type(kTraceTimeType);

  ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority);
  ULX_mgmt_wait_for_services();
  dravo_endpoint_loop();
}

}  // namespace
}  // namespace dravo

constinit const ULX_platform_config ULX_platform_configuration{
    .corvo_base = dravo::board::kWrapper - ulmex::corvo::kWindowSize,
    .endpoints = dravo::kMailboxEndpoints,
    .crashlog = {.requested_size = dravo::kCrashLogBytes},
};

int main() { dravo::dravo_main(); }
