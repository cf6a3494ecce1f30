// From the kernel's `main` to the banner. The boot context brings the platform up and becomes
// "init"; "phase1" creates the run loop "main" and leaves the rest of the boot to it, so that the
// whole boot sequence, every service's passes included, runs on "main".

#include "lumo/kalp/startup.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "lumo/abi/loader_tags.h"
#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "lumo/devices/power_request.h"
#include "lumo/devices/register_window.h"
#include "lumo/kalp/check/component_check.h"
#include "lumo/kalp/dram.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/registry.h"
#include "lumo/kalp/threads.h"
#include "ulmex/corvo/corvo.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/drivers/gpio/dev_gpio.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/drivers/scm/scm_common.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/pulse.h"
#include "ulmex/kernel/stack_watermark.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/vm.h"
#include "ulmex/power/power.h"

// Pins that the loader sets up for the board; none by default.
ULX_PARAMETER(206, lumo_boot_pins, lumo::tag::kBootPins, lumo::BootPins, {});

namespace lumo {
namespace {

alignas(16) constinit uint8_t power_stack[threads::kPower.stackSize];

enum DomainState : uint32_t { kOff = 0, kOn = 2 };

/// Handed from "phase1" to "main".
struct BootContext {
  ULX_thread* init;
  RunLoopEventSource trampoline;
  void (*body)(RunLoop& loop);
};

void Start(ULX_device& device, ULX_device* argument = nullptr) {
  KALP_ASSERT_OK(ULX_dev_control(&device, ULX_DEV_INIT, argument));
}

/// Domains that the power manager does not list are not on this chip.
void SetDomains(std::initializer_list<ULX_pmgr_device> domains, DomainState state) {
  for (const ULX_pmgr_device domain : domains) {
    ULX_pmgr_set_ps(&devices::pmgr, domain, state);
  }
}

void StartBuses() {
  using namespace devices;
  SetDomains({11, 12}, kOn);
  Start(smbus[0]);
  Start(smbus[1]);
  SetDomains({49, 74}, kOn);
  Start(i2c_sequencers[0]);
  Start(i2c_sequencers[1]);
  Start(spi);
  Start(spi_sequencer);
  SetDomains({77, 1, 2, 3}, kOn);
  for (ULX_dev_samsunguart& uart : uarts) {
    Start(uart);
  }
  SetDomains({1, 2, 3}, kOff);
  Start(shims[0]);
  Start(shims[1]);
  for (const ULX_pmgr_device domain : {21, 22}) {
    ULX_pmgr_set_ps(&pmgr, domain, kOff);
    // Neither block has a clock register, so the power manager refuses this; it is asked anyway.
    ULX_pmgr_set_clock_select(&pmgr, domain, 0);
  }
  Start(config_windows[2]);
  SetDomains({90}, kOn);
  Start(gpio[1]);
  // The power manager has no block 62 (0x3e), while every other number here, given in decimal,
  // names one of its blocks; we read this one as block 0x62, which the list turns on nowhere else.
  SetDomains({0x62}, kOn);
  Start(spmi);
  Start(prng);
  SetDomains({8, 24, 79, 78}, kOn);
}

/// Each record's window is mapped once for the records in a row that share it.
void ApplyRegisterTunables() {
  uintptr_t window = 0;
  for (size_t i = 0; i < std::size(board::kRegisterTunables); ++i) {
    const board::RegisterTunable& tunable = board::kRegisterTunables[i];
    if (i == 0 || tunable.base != board::kRegisterTunables[i - 1].base) {
      window = ulx_vm_map_device(tunable.base, tunable.size);
      KALP_ASSERT(window != 0);
    }
    const base::RegisterBlock registers(window);
    switch (tunable.width) {
      case 32: {
        const base::Register32 reg{tunable.offset};
        registers.Write(reg, (registers.Read(reg) & static_cast<uint32_t>(tunable.mask)) |
                                 static_cast<uint32_t>(tunable.value));
        break;
      }
      case 64: {
        const base::Register64 reg{tunable.offset};
        registers.Write(reg, (registers.Read(reg) & tunable.mask) | tunable.value);
        break;
      }
      default:
        ULX_abort("Invalid tunable size %d", static_cast<int>(tunable.width));
    }
    const bool last = i + 1 == std::size(board::kRegisterTunables);
    if (last || board::kRegisterTunables[i + 1].base != tunable.base) {
      ulx_vm_unmap_region(window, tunable.size);
    }
  }
}

void ApplyPowerDomainTunables() {
  const base::RegisterBlock registers = devices::config_windows[0].registers();
  for (const board::PowerDomainTunable& tunable : board::kPowerDomainTunables) {
    ULX_pmgr_set_ps2(&devices::pmgr, tunable.domain, kOff);
    ULX_pmgr_set_flag28(&devices::pmgr, tunable.domain, true);
    const base::Register32 reg{tunable.offset};
    registers.Write(reg, (registers.Read(reg) & ~tunable.mask) | (tunable.value & tunable.mask));
  }
}

/// A static thread that cannot be created stops the firmware. This image declares none.
void CreateStaticThreads() {
  const bool created = ulx_thread_create_static_threads();
  ULX_REQUIRE_TEXT(created, "thread != ULX_THREAD_NONE");
}

// The bring-up runs once, before anything can let DRAM go, and so lives with the boot-time code.
#define LUMO_BOOT_TEXT [[gnu::section(".text.startup.lumo_boot")]]

LUMO_BOOT_TEXT void platform_bringup() {
  using namespace devices;
  Start(*ULX_DEV_WRAPPER);
  // After the platform device, whose start sets up the crash log: a loader's value that cannot
  // be used stops the firmware with a log that says so.
  boot_copy_patchbay_values();
  Start(pmgr);
  Start(config_windows[0]);
  Start(wake_cpu);
  Start(wake_dram, &wake_cpu);
  Start(wake_ap, &wake_dram);
  Start(config_windows[1]);
  Start(gpio[0]);
  StartBuses();
  for (ULX_dev_scm* scm : {&spi_sequencer, &i2c_sequencers[0], &i2c_sequencers[1]}) {
    ULX_scm_crashlog_register(scm);
  }
  ApplyRegisterTunables();
  // The loader may give no core wrapper, and then there is nothing to set.
  if (ULX_dev_is_mapped(ULX_DEV_CORVO)) {
    ULX_corvo_set_run_control(1);
  }
  ApplyPowerDomainTunables();
  StartPowerRequest();
  Kalp_component_checks_init();
  ULX_power_config.stack = power_stack;
  ULX_power_config.stack_size = sizeof power_stack;
  ULX_power_enable(/*drop_hold=*/false);
  ULX_power_add_callback(dram_access_callback, nullptr);
  CreateStaticThreads();
}

/// Makes sure the bus controllers exist, then sets the loader's pins, in its order. The list comes
/// from outside: an interrupt mode, which would need a handler that nobody gives, and a pin that a
/// controller refuses are logged and skipped.
void boot_gpio_apply() {
  bus_controllers_create();
  const BootPins list = _ulx_patch_lumo_boot_pins.get();
  const uint32_t count = std::min(list.count, BootPins::kCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const BootPin& entry = list.pins[i];
    const uint32_t mode = ulx_gpio_config::kMode.Get(entry.configuration);
    ULX_status status = ULX_ST_INVALID_PARAMETER;
    if (mode < ULX_GPIO_INTERRUPT_HIGH || mode > ULX_GPIO_INTERRUPT_CHANGE) {
      ULX_device* controller = &devices::gpio[(entry.pin & board::kSecondGpio) != 0 ? 1 : 0];
      status = ULX_gpio_configure(controller, entry.pin & board::kPinNumberMask,
                                  entry.configuration, nullptr);
    }
    if (status != ULX_ST_OK) {
      KALP_LOG("boot pin 0x%x not set: 0x%x", uint32_t{entry.pin}, static_cast<uint32_t>(status));
    }
  }
}

/// The pin words of the always-on block, the loader's pins, the pads' modes, and the components
/// and the link that the services' passes find in place.
void board_pins_configure() {
  const base::RegisterBlock always_on = devices::config_windows[0].registers();
  for (uint32_t i = 0; i < std::size(board::kBootPinWords); ++i) {
    always_on.Write(base::Register32{i * 4}, board::kBootPinWords[i]);
  }
  boot_gpio_apply();
  const base::RegisterBlock pads = devices::config_windows[1].registers();
  for (const board::PadMode& pad : board::kPadModes) {
    const base::Register32 word{pad.pad / 16 * 4};
    const base::Field field{.shift = static_cast<uint8_t>(pad.pad % 16 * 2), .width = 2};
    pads.Write(word, field.Set(pads.Read(word), pad.mode));
  }
  prox_component_attach();
}

void AddPulse(RunLoop& loop) {
  auto* record = new (std::nothrow) ULX_pulse_record;
  if (record == nullptr) {
    return;
  }
  ULX_pulse_add(record, &loop, const_cast<char*>("main"));
}

void init_body(RunLoop& loop) {
  Kalp_dram_client_init();
  board_pins_configure();
  Kalp_init(loop);
  ULX_dev_control(ULX_DEV_WRAPPER, ULX_PLATFORM_APPLICATION_STARTED);
  AddPulse(loop);
}

void init_trampoline(void* user) {
  auto* boot = static_cast<BootContext*>(user);
  RunLoop& loop = RunLoop_main();
  RunLoop_removeEventSource(loop, boot->trampoline);
  boot->body(loop);
  delete boot;
}

/// "main" runs on the stack that the boot ran on, which its creation moves to where an overrun
/// faults.
RunLoop& CreateMainOnBootStack() {
  const ULX_memory_range boot_stack = ulx_init_stack_range();
  KALP_ASSERT(boot_stack.size == threads::kMain.stackSize);
  return RunLoop_create(threads::kMain, reinterpret_cast<void*>(boot_stack.start));
}

void phase1_body(void* argument) {
  auto* boot = static_cast<BootContext*>(argument);
  RunLoop& main = CreateMainOnBootStack();
  RunLoop_setMain(main);
  // "init" suspended itself before this thread could run, so nothing runs on the boot stack but
  // "main". Its record goes, and only then does "main" get work.
  if (boot->init != ULX_THREAD_NONE && ULX_ST_IS_SUCCESS(ULX_thread_terminate(boot->init))) {
    ULX_thread_join(boot->init);
  }
  RunLoop_attach(main, boot->trampoline, {init_trampoline, boot});
  RunLoopEventSource_signal(boot->trampoline);
}

}  // namespace

LUMO_BOOT_TEXT int Kalp_main() {
  platform_bringup();
  ULX_thread* init =
      ULX_thread_create(threads::kInit.name, nullptr, nullptr, nullptr, 0, threads::kInit.priority);
  auto* boot = new (std::nothrow) BootContext{init, {}, init_body};
  if (boot != nullptr) {
    KALP_ASSERT(ULX_thread_create(threads::kPhase1.name, phase1_body, boot, nullptr,
                                  threads::kPhase1.stackSize,
                                  threads::kPhase1.priority) != ULX_THREAD_NONE);
  }
  ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
  return 0;
}

}  // namespace lumo
