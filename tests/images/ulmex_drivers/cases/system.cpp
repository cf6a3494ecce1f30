// Pins, forced wake, random bytes and the loader of a second processor.

#include "base/address.h"
#include "tests/images/ulmex_drivers/cases/cases.h"
#include "ulmex/drivers/cpu/cpu.h"

namespace ulmex_drivers {
namespace {

// Adds nothing but the base's constructors, so LoadSecondary can build a mapper straight from its
// region table.
struct SecondaryMapper final : ULX_cpu_mapper {
  using ULX_cpu_mapper::ULX_cpu_mapper;
};

// Starting only sets a flag here. LoadSecondary can thus tell whether the loader went as far as
// calling start(), while no code of the image runs.
struct Secondary final : ULX_cpu {
  explicit Secondary(ULX_cpu_mapper& mapper) : ULX_cpu(mapper, {}, {}) {}

  ULX_status start() override {
    started = true;
    return ULX_ST_OK;
  }

  bool started = false;
};

}  // namespace

void CheckGpio() {
  using ulx_gpio_config::kMode;
  // Static, because a lambda without captures can still reach it, and the callback field gets such
  // a lambda.
  static unsigned reports;
  const ULX_gpio_interrupt_args button{.callback = [](void*) { ++reports; }, .debounce_us = 5000};
  ULX_device* pins = &gpio[1];
  Open(*pins);
  TEST_CHECK_OK(ULX_gpio_configure(pins, kCuePin, kMode(ULX_GPIO_OUTPUT), nullptr));
  TEST_CHECK_OK(ULX_gpio_configure(pins, kButtonPin, kMode(ULX_GPIO_INTERRUPT_CHANGE), &button));

  bool cue = false;
  for (const char* name : {"press", "release", "glitch"}) {
    reports = 0;
    // The level flips on each turn: high for "press", low for "release", high again for "glitch".
    ULX_gpio_set_level(pins, kCuePin, cue = !cue);
    // Four times the debounce time of 5 ms, so a debounced report lands under the name it belongs
    // to.
    ULX_scheduler_pause(20'000);
    test_port::Report(name, reports);
  }

  // A reset in the middle of the debounce time leaves no timer behind.
  reports = 0;
  // `cue` is true after three flips, so this drives the pin low.
  ULX_gpio_set_level(pins, kCuePin, !cue);
  // At 2 ms the 5 ms debounce is still running when the reset comes. A timer that survived it
  // would fire during the 20 ms pause below and show up in `reports`.
  ULX_scheduler_pause(2000);
  TEST_CHECK_OK(ULX_dev_control(pins, ULX_DEV_RESET));
  ULX_scheduler_pause(20'000);
  test_port::Report("reset", reports);
}

/// On the first controller only groups 2 and 3 are ours, and ten pins can have interrupts.
void CheckGpioRecords() {
  using ulx_gpio_config::kMode;
  const ULX_gpio_interrupt_args quiet{.callback = [](void*) {}};
  const uint32_t kRising = kMode(ULX_GPIO_INTERRUPT_RISING);
  ULX_dev_gpio& pins = gpio[0];
  Open(pins);
  TEST_CHECK_EQUAL(ULX_gpio_configure(&pins, 3, kMode(ULX_GPIO_PERIPHERAL_4), nullptr),
                   ULX_ST_NOT_SUPPORTED);

  // A bank's pins share a group; a new bank goes to the group with the fewest.
  for (const uint32_t pin : {0, 1, 40, 70}) {
    // Pins 0 and 1 are in bank 0, pin 40 in bank 1 and pin 70 in bank 2. Bank 0 goes to group 2
    // and bank 1 to group 3. Bank 2 then finds one bank in each, and the tie goes to group 2,
    // hence 0b101 and 0b010.
    TEST_CHECK_OK(ULX_gpio_configure(&pins, pin, kRising, &quiet));
  }
  TEST_CHECK_EQUAL(pins.groups[2].banks, 0b101);
  TEST_CHECK_EQUAL(pins.groups[3].banks, 0b010);

  // Six more pins after the four above make ten, which uses up the interrupt places.
  for (uint32_t pin = 71; pin < 77; ++pin) {
    TEST_CHECK_OK(ULX_gpio_configure(&pins, pin, kRising, &quiet));
  }
  TEST_CHECK_EQUAL(ULX_gpio_configure(&pins, 80, kRising, &quiet), ULX_ST_NO_MEMORY);
  // Pin 0 gives its place back by becoming a plain input. Pin 80, refused just before, now fits,
  // and masking pin 0 is an error because it no longer has an interrupt.
  TEST_CHECK_OK(ULX_gpio_configure(&pins, 0, kMode(ULX_GPIO_INPUT), nullptr));
  TEST_CHECK_OK(ULX_gpio_configure(&pins, 80, kRising, &quiet));
  TEST_CHECK_EQUAL(ULX_gpio_interrupt_mask(&pins, 0, true), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_OK(ULX_gpio_interrupt_mask(&pins, 80, true));
}

void CheckForcedWake() {
  const auto request = [](ULX_force_wake_operation operation) {
    return ULX_dev_control(&wake_dram, operation);
  };
  wake_dram.config.awake_when_on = false;
  wake_dram.config.duty_cycle_limit = 0;
  Open(wake_dram);

  // Plain requests take no hold on the host's mappings, so they must release none.
  for (int turn = 0; turn < 3; ++turn) {
    TEST_CHECK_OK(request(ULX_FORCE_WAKE_ASSERT));
    // The plain assert does not wait, so straight after it the memory is not awake yet.
    TEST_CHECK_EQUAL(request(ULX_FORCE_WAKE_STATUS), ULX_ST_NOT_READY);
    TEST_CHECK_OK(request(ULX_FORCE_WAKE_DEASSERT));
  }

  ULX_semaphore awake;
  // The waiter and its semaphore live on this stack. The wait on `awake` below keeps the function
  // here until the notification has come.
  ULX_force_wake_waiter waiter{Signal, &awake};
  TEST_CHECK_OK(ULX_dev_control(&wake_dram, ULX_FORCE_WAKE_ASSERT_NOTIFY, &waiter));
  TEST_CHECK_OK(request(ULX_FORCE_WAKE_ASSERT_WAIT));
  TEST_CHECK_OK(request(ULX_FORCE_WAKE_STATUS));
  ULX_semaphore_wait(&awake);
  // Two holds are out, one from the notifying assert and one from the waiting assert. The first
  // release leaves it asserted, and only the second ends that.
  TEST_CHECK_OK(request(ULX_FORCE_WAKE_DEASSERT));
  TEST_CHECK_OK(request(ULX_FORCE_WAKE_IS_ASSERTED));
  TEST_CHECK_OK(request(ULX_FORCE_WAKE_DEASSERT));
  TEST_CHECK_EQUAL(request(ULX_FORCE_WAKE_IS_ASSERTED), ULX_ST_NOT_READY);
}

void OverstayWake() {
  Open(wake_dram);
  ULX_dev_control(&wake_dram, ULX_FORCE_WAKE_ASSERT);
  // No deassert follows, and the pause is taken from the configured limit, so it overstays
  // whatever the limit is set to.
  ULX_scheduler_pause(2 * wake_dram.config.watchdog_limit_us);
}

/// Awake for 60 % of the time since start, against a limit of 50 %.
void HogWake() {
  Open(wake_dram);
  ULX_scheduler_pause(40'000);
  ULX_dev_control(&wake_dram, ULX_FORCE_WAKE_ASSERT);
  ULX_scheduler_pause(60'000);
  ULX_dev_control(&wake_dram, ULX_FORCE_WAKE_DEASSERT);
}

void ReportRandomBytes() {
  Open(prng);
  for (const char* name : {"first", "second"}) {
    uint64_t value = 0;
    // Passed by address, so the transfer may change it; each draw sets it to eight again.
    size_t count = sizeof value;
    TEST_CHECK_OK(ULX_dev_transfer(&prng, ULX_XFER_DEV_TO_MEM, &value, &count));
    test_port::Report(name, value);
  }
}

void LoadSecondary() {
  const auto* staged = base::ToPointer<const StagedImage>(
      ulx_vm_map_device(test_port::Argument(), sizeof(StagedImage)));
  ULX_cpu_region regions[] = {{kSecondaryOrigin, kSecondaryMemory, kSecondarySize},
                              {0, kSecondaryLowMemory, kSecondarySize}};
  // The processor object takes the mapper by reference, so the mapper is declared first and is
  // destroyed last.
  SecondaryMapper mapper(regions);
  Secondary secondary(mapper);
  ULX_cpu_memory_source source({staged->bytes, staged->size});
  // Reported and not checked, so that a load that fails still gets to the other figures and to the
  // destroy call.
  test_port::Report("status", ULX_cpu_load_firmware(&secondary, &source));
  test_port::Report("started", secondary.started);
  test_port::Report("entry", secondary.entry);
  test_port::Report("initial", secondary.client_name[0]);
  ULX_cpu_destroy(&secondary);
}

}  // namespace ulmex_drivers
