#include "ulmex/drivers/gpio/dev_gpio.h"

#include <bit>

#include "ulmex/drivers/driver.h"

using namespace ulmex::gpio;
namespace word = ulx_gpio_config;
using Interrupt = ULX_dev_gpio::Interrupt;

namespace {

constexpr unsigned GPIO_INTERRUPT_GROUP_MAX = kGroups;
constexpr unsigned kMaxBanksPerGroup = 7;
constexpr unsigned kBanks = 16;
constexpr uint32_t kFunctionEnable = pin::kFunctionEnable.Mask();

ULX_dev_gpio& instance(ULX_device* device) { return *static_cast<ULX_dev_gpio*>(device); }

constexpr unsigned bank_of(uint32_t pin) { return pin / kPinsPerBank; }
constexpr uint32_t bit_of(uint32_t pin) { return base::Bit(pin % kPinsPerBank); }

constexpr bool is_interrupt_mode(uint32_t mode) {
  return mode >= ULX_GPIO_INTERRUPT_HIGH && mode <= ULX_GPIO_INTERRUPT_CHANGE;
}

// Interrupts.

void notify(const Interrupt& interrupt) {
  if (interrupt.client.sema != nullptr) {
    ULX_semaphore_signal(interrupt.client.sema);
  }
  if (interrupt.client.callback != nullptr) {
    interrupt.client.callback(interrupt.client.user);
  }
}

void debounce_expired(void* user) {
  Interrupt& interrupt = *static_cast<Interrupt*>(user);
  if (interrupt.mode == ULX_GPIO_INTERRUPT_CHANGE &&
      interrupt.current_level != interrupt.reported_level) {
    notify(interrupt);
  }
  interrupt.debouncing = false;
}

void serve_pin(ULX_dev_gpio& gpio, Interrupt& interrupt) {
  uint8_t level = ULX_dev_gpio::kNoLevel;
  if (interrupt.mode == ULX_GPIO_INTERRUPT_CHANGE) {
    level = ulx_registers(&gpio).Read(kPin[interrupt.pin], pin::kLevel);
    if (level == interrupt.current_level) {
      return;
    }
  }
  if (interrupt.mode == ULX_GPIO_INTERRUPT_HIGH || interrupt.mode == ULX_GPIO_INTERRUPT_LOW) {
    ULX_gpio_interrupt_mask(&gpio, interrupt.pin, true);
  }
  if (interrupt.client.debounce_us == 0) {
    notify(interrupt);
  } else if (!interrupt.debouncing) {
    interrupt.debouncing = true;
    interrupt.reported_level = level;
    notify(interrupt);
    ULX_timer_call_after(&interrupt.timer, interrupt.client.debounce_us);
  }
  interrupt.current_level = level;
}

void group_interrupt(void* argument) {
  const auto& group = *static_cast<ULX_dev_gpio::Group*>(argument);
  const base::RegisterBlock registers = ulx_registers(group.gpio);
  uint32_t status[kBanks] = {};
  uint32_t unread = group.banks;
  for (Interrupt& interrupt : group.gpio->interrupts) {
    if (!interrupt.in_use) {
      continue;
    }
    const unsigned bank = bank_of(interrupt.pin);
    if ((unread & base::Bit(bank)) != 0) {
      status[bank] = registers.Read(InterruptStatus(group.index, bank));
      unread &= ~base::Bit(bank);
    }
    if ((status[bank] & bit_of(interrupt.pin)) != 0) {
      serve_pin(*group.gpio, interrupt);
    }
  }
  for (unsigned bank = 0; bank < kBanks; ++bank) {
    if (status[bank] != 0) {
      registers.Write(InterruptStatus(group.index, bank), status[bank]);
    }
  }
}

// Interrupt records.

Interrupt* find_interrupt(ULX_dev_gpio& gpio, uint32_t pin) {
  for (Interrupt& interrupt : gpio.interrupts) {
    if (interrupt.in_use && interrupt.pin == pin) {
      return &interrupt;
    }
  }
  return nullptr;
}

void release_interrupt(Interrupt* interrupt) {
  if (interrupt != nullptr) {
    ULX_timer_cancel(&interrupt->timer);
    *interrupt = {.timer = {debounce_expired, interrupt}};
  }
}

bool claim_interrupt(ULX_dev_gpio& gpio, uint32_t pin, uint32_t mode,
                     const ULX_gpio_interrupt_args& client) {
  Interrupt* record = find_interrupt(gpio, pin);
  for (Interrupt& candidate : gpio.interrupts) {
    if (record == nullptr && !candidate.in_use) {
      record = &candidate;
    }
  }
  if (record == nullptr) {
    return false;
  }
  release_interrupt(record);
  record->in_use = true;
  record->pin = pin;
  record->mode = mode;
  record->client = client;
  return true;
}

// A pin's register.

/// The group that has the bank already, or else the least busy one.
unsigned choose_group(const ULX_dev_gpio& gpio, unsigned bank) {
  unsigned least_group = GPIO_INTERRUPT_GROUP_MAX;
  int fewest_banks = kMaxBanksPerGroup;
  for (const ULX_dev_gpio::Group& group : gpio.groups) {
    if ((gpio.config.reserved_group_mask & base::Bit(group.index)) != 0) {
      continue;
    }
    if ((group.banks & base::Bit(bank)) != 0) {
      return group.index;
    }
    if (std::popcount(group.banks) < fewest_banks) {
      fewest_banks = std::popcount(group.banks);
      least_group = group.index;
    }
  }
  ULX_REQUIRE(least_group != GPIO_INTERRUPT_GROUP_MAX);
  return least_group;
}

uint32_t function_bits(uint32_t mode) {
  switch (mode) {
    case ULX_GPIO_OUTPUT:
      return pin::kMode(pin::kOutput);
    case ULX_GPIO_INPUT:
    case ULX_GPIO_INTERRUPT_HIGH ... ULX_GPIO_INTERRUPT_CHANGE:
      return kFunctionEnable | pin::kMode(mode);
    case ULX_GPIO_PERIPHERAL_1 ... ULX_GPIO_PERIPHERAL_3:
      return kFunctionEnable | pin::kMode(pin::kMasked) |
             pin::kPeripheral(mode - ULX_GPIO_PERIPHERAL_1 + 1);
    case ULX_GPIO_DISABLED:
      return pin::kMode(pin::kMasked);
    case ULX_GPIO_OUTPUT_READABLE:
      return kFunctionEnable | pin::kMode(pin::kOutput);
    default:
      return 0;
  }
}

/// Pull, drive and options: each from the configuration, or as the pin has it.
uint32_t pad_bits(uint32_t configuration, uint32_t current) {
  constexpr uint32_t kPulls[] = {0, 3, 1, 2};
  constexpr uint32_t kDriveBits = pin::kWeakDrive.Mask() | pin::kStrongDrive.Mask();
  constexpr uint32_t kOptionBits = pin::kLowOption.Mask() | pin::kHighOption.Mask();

  const uint32_t pull = word::kPull.Get(configuration);
  ULX_ASSERT_TEXT(pull <= ULX_GPIO_PULL_KEEP, "false");
  uint32_t bits =
      pull < ULX_GPIO_PULL_KEEP ? pin::kPull(kPulls[pull]) : current & pin::kPull.Mask();

  const uint32_t drives[] = {current & kDriveBits, pin::kWeakDrive(1), pin::kStrongDrive(1), 0};
  bits |= drives[word::kDrive.Get(configuration)];

  const uint32_t options = pin::kLowOption(word::kLowOption.Get(configuration)) |
                           pin::kHighOption(word::kHighOption.Get(configuration));
  bits |= options != 0 ? options : current & kOptionBits;

  const bool keeps_flag = word::kClearFlag.Get(configuration) == 0;
  return bits | pin::kFlag(word::kSetFlag.Get(configuration)) |
         (keeps_flag ? current & pin::kFlag.Mask() : 0);
}

/// The function is enabled before the rest changes and disabled after, so the pin never glitches.
void write_pin(base::RegisterBlock registers, uint32_t pin, uint32_t current, uint32_t wanted) {
  const bool was_enabled = (current & kFunctionEnable) != 0;
  const bool is_enabled = (wanted & kFunctionEnable) != 0;
  if (was_enabled != is_enabled) {
    registers.Write(kPin[pin], (is_enabled ? current : wanted) | kFunctionEnable);
  }
  registers.Write(kPin[pin], wanted);
}

ULX_status start(ULX_dev_gpio& gpio) {
  if (const ULX_status status = ULX_dev_map_registers(&gpio); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_gpio_config& config = gpio.config;
  config.interrupt_controller = ulx_controller_or_default(config.interrupt_controller);
  for (uint32_t index = 0; index < kGroups; ++index) {
    gpio.groups[index] = {&gpio, index, 0};
  }
  config.reserved_group_mask |= base::LowBits(config.reserved_group_count);
  if (std::countr_one(config.reserved_group_mask) >= static_cast<int>(kGroups)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_interrupt_guard guard;
  for (Interrupt& interrupt : gpio.interrupts) {
    release_interrupt(&interrupt);
  }
  ulx_registers(&gpio).Write(kStart, 1);
  return ULX_ST_OK;
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
    case ULX_DEV_RESET:
      return start(instance(device));
    default:
      return ulx_dev_control_default<ULX_gpio_methods>(device, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_gpio_methods ULX_dev_gpio_dispatch{{control}};

ULX_status ULX_gpio_configure(ULX_device* device, uint32_t pin, uint32_t configuration,
                              const ULX_gpio_interrupt_args* intr_args) {
  ULX_dev_gpio& gpio = instance(device);
  const base::RegisterBlock registers = ulx_registers(device);
  const uint32_t mode = word::kMode.Get(configuration);
  if (mode == ULX_GPIO_PERIPHERAL_4) {
    return ULX_ST_NOT_SUPPORTED;
  }
  if (bank_of(pin) >= kBanks) {
    return ULX_ST_INVALID_PARAMETER;
  }

  ULX_dev_gpio::Group* first_use = nullptr;
  {
    const ULX_interrupt_guard guard;
    if (is_interrupt_mode(mode)) {
      ULX_ASSERT(intr_args);
      ULX_ASSERT(intr_args->sema || intr_args->callback);
      if (!claim_interrupt(gpio, pin, mode, *intr_args)) {
        return ULX_ST_NO_MEMORY;
      }
    }
    ULX_dev_gpio::Group& group = gpio.groups[choose_group(gpio, bank_of(pin))];
    const uint32_t current = registers.Read(kPin[pin]);
    write_pin(registers, pin, current,
              function_bits(mode) | pin::kLevel(word::kInitialLevel.Get(configuration)) |
                  pin::kGroup(group.index) | pad_bits(configuration, current));

    if (is_interrupt_mode(mode)) {
      first_use = group.banks == 0 ? &group : nullptr;
      group.banks |= base::Bit(bank_of(pin));
    } else {
      if (const uint32_t old_group = pin::kGroup.Get(current); old_group != pin::kNoGroup) {
        registers.Write(InterruptStatus(old_group, bank_of(pin)), bit_of(pin));
      }
      release_interrupt(find_interrupt(gpio, pin));
    }
  }

  // Attaching may allocate, so it waits until interrupts are unmasked.
  if (first_use != nullptr) {
    ULX_device* controller = gpio.config.interrupt_controller;
    const uint32_t line = gpio.config.group_lines[first_use->index];
    ulx_icu_methods(controller).attach(controller, line, group_interrupt, first_use);
    ulx_icu_methods(controller).enable(controller, line, true);
  }
  return ULX_ST_OK;
}

ULX_status ULX_gpio_set_level(ULX_device* device, uint32_t pin, bool level) {
  const ULX_interrupt_guard guard;
  ulx_registers(device).Update(kPin[pin], pin::kLevel, level);
  return ULX_ST_OK;
}

ULX_status ULX_gpio_get_level(ULX_device* device, uint32_t pin, bool* level) {
  *level = ulx_registers(device).Read(kPin[pin], pin::kLevel) != 0;
  return ULX_ST_OK;
}

ULX_status ULX_gpio_interrupt_mask(ULX_device* device, uint32_t pin, bool mask) {
  const ULX_interrupt_guard guard;
  const Interrupt* interrupt = find_interrupt(instance(device), pin);
  if (interrupt == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ulx_registers(device).Update(kPin[pin], pin::kMode,
                               mask ? uint8_t{pin::kMasked} : interrupt->mode);
  return ULX_ST_OK;
}
