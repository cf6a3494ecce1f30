// The Corvo block around the processor core: its run and retention bits, two control words, and
// its error information. The driver keeps them all across power states.
#pragma once

#include <cstdint>

#include "ulmex/abi/crashlog.h"
#include "ulmex/device/device.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/interrupt.h"

struct ULX_corvo_methods : ULX_device_methods {
  /// Takes bit 0 of the value, but all ones counts as 0.
  void (*set_run_control)(ULX_device* corvo, uint32_t value);
  uint32_t (*run_control)(ULX_device* corvo);
  void (*set_control_a)(ULX_device* corvo, uint32_t value);
  uint32_t (*control_a)(ULX_device* corvo);
  void (*set_control_b)(ULX_device* corvo, uint32_t value);
  uint32_t (*control_b)(ULX_device* corvo);
  /// Returns the core's class; some classes have no such bit.
  uint32_t (*set_class_bit)(ULX_device* corvo, uint32_t value);
  uint32_t (*class_bit)(ULX_device* corvo);
  void (*read_errors)(ULX_device* corvo, ulmex::crashlog::CoreErrors* errors);
  void (*unused[2])();
};

struct ULX_dev_corvo_v2 : ULX_device {
  uint32_t run_control = 0;
  uint32_t control_a = 0;
  uint32_t control_b = 0;
  uint32_t class_bit = 0;
  ULX_spin_lock lock = {};
  bool registered = false;  // its crash-log section and its resolver
  ULX_exception_resolver resolver = {};
};

extern ULX_dev_corvo_v2 ULX_dev_corvo;
inline constexpr ULX_device* ULX_DEV_CORVO = &ULX_dev_corvo;

inline void ULX_corvo_set_run_control(uint32_t value) {
  ulx_dev_methods<ULX_corvo_methods>(ULX_DEV_CORVO).set_run_control(ULX_DEV_CORVO, value);
}
