// A bank of general-purpose pins, with interrupts and debouncing.
#pragma once

#include "ulmex/drivers/gpio/gpio_registers.h"
#include "ulmex/drivers/method_table.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/timer.h"

/// The fields of a pin's configuration word.
namespace ulx_gpio_config {
inline constexpr base::Field kMode{.shift = 0, .width = 8};
inline constexpr base::Field kInitialLevel{.shift = 8};
inline constexpr base::Field kPull{.shift = 9, .width = 3};
inline constexpr base::Field kDrive{.shift = 12, .width = 2};
// With both of these 0 the pin keeps what it has.
inline constexpr base::Field kLowOption{.shift = 16, .width = 2};
inline constexpr base::Field kHighOption{.shift = 18, .width = 2};
// With neither of these set the pin keeps its flag.
inline constexpr base::Field kClearFlag{.shift = 20};
inline constexpr base::Field kSetFlag{.shift = 21};
}  // namespace ulx_gpio_config

enum ULX_gpio_mode : uint32_t {
  ULX_GPIO_INPUT = 0,
  ULX_GPIO_OUTPUT = 1,
  ULX_GPIO_INTERRUPT_HIGH = 2,  // this and the next stay masked once they have fired
  ULX_GPIO_INTERRUPT_LOW = 3,
  ULX_GPIO_INTERRUPT_RISING = 4,
  ULX_GPIO_INTERRUPT_FALLING = 5,
  ULX_GPIO_INTERRUPT_CHANGE = 6,
  ULX_GPIO_PERIPHERAL_1 = 7,
  ULX_GPIO_PERIPHERAL_2 = 8,
  ULX_GPIO_PERIPHERAL_3 = 9,
  ULX_GPIO_PERIPHERAL_4 = 10,  // not on this chip
  ULX_GPIO_DISABLED = 11,
  ULX_GPIO_OUTPUT_READABLE = 12,
};

enum ULX_gpio_pull : uint32_t {
  ULX_GPIO_PULL_NONE = 0,
  ULX_GPIO_PULL_UP = 1,
  ULX_GPIO_PULL_DOWN = 2,
  ULX_GPIO_PULL_UP_STRONG = 3,
  ULX_GPIO_PULL_KEEP = 4,
};

enum ULX_gpio_drive : uint32_t {
  ULX_GPIO_DRIVE_KEEP = 0,
  ULX_GPIO_DRIVE_WEAK = 1,
  ULX_GPIO_DRIVE_STRONG = 2,
  ULX_GPIO_DRIVE_DEFAULT = 3,
};

/// Who hears of a pin's interrupt: a semaphore, a callback in interrupt context, or both.
struct ULX_gpio_interrupt_args {
  uint8_t caller_flag = 0;  // not the driver's concern
  ULX_semaphore* sema = nullptr;
  void (*callback)(void* user) = nullptr;
  void* user = nullptr;
  uint64_t debounce_us = 0;
};

/// Threads only. The interrupt modes need `intr_args`, and give ULX_ST_NO_MEMORY for an eleventh
/// pin.
ULX_status ULX_gpio_configure(ULX_device* gpio, uint32_t pin, uint32_t configuration,
                              const ULX_gpio_interrupt_args* intr_args);

// Any context.
ULX_status ULX_gpio_set_level(ULX_device* gpio, uint32_t pin, bool level);
ULX_status ULX_gpio_get_level(ULX_device* gpio, uint32_t pin, bool* level);
/// Masks or re-arms an interrupt pin.
ULX_status ULX_gpio_interrupt_mask(ULX_device* gpio, uint32_t pin, bool mask);

using ULX_gpio_methods = ULX_driver_methods<ULX_gpio_configure, ULX_gpio_set_level,
                                            ULX_gpio_get_level, ULX_gpio_interrupt_mask>;
extern const ULX_gpio_methods ULX_dev_gpio_dispatch;

struct ULX_gpio_config {
  uint64_t base;
  uint32_t group_lines[ulmex::gpio::kGroups];
  // Groups that belong to another processor: the lowest so many, and those of the mask.
  uint32_t reserved_group_count = 0;
  uint32_t reserved_group_mask = 0;
  ULX_device* interrupt_controller = nullptr;  // null: the system's
};

struct ULX_dev_gpio : ULX_device {
  static constexpr uint8_t kNoLevel = 2;

  struct Group {
    ULX_dev_gpio* gpio;
    uint32_t index;
    uint32_t banks;  // those with interrupt pins in this group
  };

  struct Interrupt {
    bool in_use = false;
    uint16_t pin = 0;
    uint8_t mode = 0;
    ULX_gpio_interrupt_args client = {};
    uint8_t reported_level = kNoLevel;  // at the start of the debounce time
    uint8_t current_level = kNoLevel;
    bool debouncing = false;
    _ulx_timer_call timer = {};
  };

  constexpr explicit ULX_dev_gpio(const ULX_gpio_config& config)
      : ULX_device{&ULX_dev_gpio_dispatch.common, config.base, ulmex::gpio::kWindowSize},
        config(config) {}

  ULX_gpio_config config;
  Group groups[ulmex::gpio::kGroups] = {};
  Interrupt interrupts[10] = {};
};
