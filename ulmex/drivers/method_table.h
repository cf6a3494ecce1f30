// The method table of a driver whose methods are plain functions that clients call by name.
#pragma once

#include "ulmex/kernel/device.h"

/// Function pointers, end to end. `nullptr` is a slot without a method.
template <auto kFirst, auto... kRest>
struct ULX_method_slots {
  decltype(kFirst) first = kFirst;
  ULX_method_slots<kRest...> rest = {};
};

template <auto kLast>
struct ULX_method_slots<kLast> {
  decltype(kLast) last = kLast;
};

/// The methods take the slots from 3 on.
template <auto... kMethods>
struct ULX_driver_methods {
  ULX_device_methods common;
  ULX_method_slots<kMethods...> own = {};
};
