// enrik, the power manager. After its hello the image does nothing by itself: the host's set-up
// word (host/setup.cpp) starts everything else.

#include "enrik/abi/events.h"
#include "enrik/energy/hub.h"
#include "enrik/host/endpoint.h"
#include "enrik/perf/table.h"
#include "enrik/power.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "enrik/telemetry/monitor.h"
#include "enrik/threads.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/ambrel/ambrel.h"
#include "ulmex/corvo/corvo.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/syslog.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

constexpr ULX_mbi_endpoint_config kEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8}, {ULX_EP_CRASHLOG, "crashlog", 4},
    {ULX_EP_SYSLOG, "syslog", 20},        {ULX_EP_AMBREL, "ambrel", 8},
    {ULX_EP_ZORVIK, "zorvik", 8},         {abi::kEndpoint, "enrik", 64},
};

/// The histograms need more room than a host grants.
alignas(0x4000) std::byte report_buffer[0xc000];

constexpr uint32_t kLoggedMessages = 16;
constexpr uint32_t kTraceTimeType = 1;

/// Ours: the ADC's clock, its reference and, on some boards, a filter for the shunt of rail 0.
constexpr PmuSetting kPmuSettings[] = {
    {0x2f10, 0, 0x01}, {0x2f11, 0x03, 0x02}, {0x2f12, 0x80, 0x80}};

// Needs the board id, so ReadSettings must have run. Boards 2, 3, 6 and 7 take all three PMU
// settings, while the others leave out the last one, the filter. Boards 34 and 35 also switch to
// PMU variant 2 and to the other set of GPU counters.
void AdaptToBoard() {
  const uint32_t id = settings.board_id;
  const bool has_filter = id == 2 || id == 3 || id == 6 || id == 7;
  soc::system_pmu.settings = std::span(kPmuSettings).first(has_filter ? 3 : 2);
  soc::system_pmu.access_code = settings.pmu_access_code;
  if (id == 34 || id == 35) {
    soc::system_pmu.variant = 2;
    UseAlternativeGpuCounters();
  }
}

void enrik_platform_open() {
  // Filled in here because enrik_config_init opens this device right after this function returns.
  soc::drenk.settings.target_mask = base::Bit(board::kDrenkTargetBit);
  OpenDevice(&soc::wrapper_control);
  OpenDevice(&soc::platform);
  ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT);
  ULX_corvo_set_run_control(1);
}

void StartTrace() {
  ULX_ambrel_init(settings.trace_records, &ULX_dev_ambrel_mbi_0);
  ULX_ambrel_set_time_type(kTraceTimeType);
  ulx_ambrel.marker_code = abi::event::kTraceFull;
}

// Drenk's interrupts arrive on one external line, whose handler passes them on to Drenk's own
// dispatch. The handler is attached before the line is enabled, so no interrupt can find it
// missing.
void CascadeDrenk() {
  const uint32_t line = ulmex::kic::ExternalInterrupt(board::kDrenkInput);
  ULX_interrupt_attach(
      line, [](void*) { kDrenkMethods.dispatch(&soc::drenk, false); }, nullptr);
  ULX_interrupt_enable(line);
}

// The order matters. Devices are opened before the code that works with them, Drenk before its
// line is cascaded, and the endpoint and the power callback are in place before FIQs are turned
// on. The wait for the services comes after that.
void enrik_config_init() {
  if (settings.sampler) {
    MapSamplerWindow();
  }
  enrik_platform_open();
  OpenDevice(&soc::gates);
  OpenDevice(&soc::drenk);
  StartTrace();
  enrik_wake_setup();
  CascadeDrenk();
  AttachHostEndpoint();

  ULX_power_register_primary_callback(enrik_power_callback, nullptr);
  ULX_pmgr_set_ps(&soc::gates, board::kOwnGate, ULX_PMGR_PS_ON);
  // The callback and the stack size have to be set before ULX_power_enable is called.
  ULX_power_config.stack_size = kPowerStackBytes;
  ULX_power_enable(false);
  ULX_mbi_log_create(ULX_MBI_HOST_ROUTE, kLoggedMessages);
  ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority);
  ULX_enable_fiq(true);
  ULX_mgmt_wait_for_services();

  CreateEnergyHub();
}

void enrik_host_hello() {
  using namespace abi::hello;
  // Tells the host in a single word what this image offers under its present settings. A feature
  // that is switched off leaves its field at zero, and MonitorCapabilities is asked only if the
  // monitor is in use.
  SendToHost(abi::Kind::kHello, kPmuLists(settings.uses_pmu() ? abi::kPmuLists : 0) |
                                    kSampler(settings.sampler) |
                                    (settings.power_monitor ? MonitorCapabilities() : 0));
  WaitForSetup();
  // The hold is lifted only after the set-up word has been answered, and not here at all if power
  // gating is off.
  if (settings.power_gating) {
    ULX_power_hold(false);
  }
}

[[noreturn]] void enrik_main() {
  // Comes first, since the board's adaptation and the later steps read the settings.
  ReadSettings();
  AdaptToBoard();
  enrik_config_init();
  enrik_host_hello();
  ULX_log_printf(ULX_LOG_NOTICE, "main", __LINE__, "Enrik started");
  // The main thread has nothing left to do and suspends itself. Should it ever run on, the abort
  // stops it and keeps the promise of [[noreturn]].
  ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
  ULX_abort("Exit");
}

}  // namespace
}  // namespace enrik

// Initialised at compile time, so its contents do not depend on the order in which constructors
// run.
constinit const ULX_platform_config ULX_platform_configuration = {
    .wrapper_base = enrik::board::kWrapper.base,
    .wrapper_size = enrik::board::kWrapper.size,
    .corvo_base = enrik::board::kCorvoBase,
    .endpoints = enrik::kEndpoints,
    .endpoint_stack_size = 0x2000,
    .zorvik_buffer = enrik::report_buffer,
    .statistics_slots = 12,
};

int main() { enrik::enrik_main(); }
