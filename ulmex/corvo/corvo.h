// The Corvo block around the processor core: its run and retention bits, two control words, and
// its error information. The driver keeps them all across power states.
#pragma once

#include <cstdint>

#include "ulmex/abi/crashlog.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/interrupt.h"

struct ULX_corvo_methods {
  ULX_device_methods common = {};
  /// Takes bit 0 of the value, but all ones counts as 0.
  ULX_method<void(ULX_device*, uint32_t value)> set_run_control = {};
  ULX_method<uint32_t(ULX_device*)> run_control = {};
  ULX_method<void(ULX_device*, uint32_t value)> set_control_a = {};
  ULX_method<uint32_t(ULX_device*)> control_a = {};
  ULX_method<void(ULX_device*, uint32_t value)> set_control_b = {};
  ULX_method<uint32_t(ULX_device*)> control_b = {};
  /// Returns the core's class; some classes have no such bit.
  ULX_method<uint32_t(ULX_device*, uint32_t value)> set_class_bit = {};
  ULX_method<uint32_t(ULX_device*)> class_bit = {};
  ULX_method<void(ULX_device*, ulmex::crashlog::CoreErrors* errors)> read_errors = {};
  ULX_unused_method unused[2] = {};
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
