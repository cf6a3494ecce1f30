// The wrapper's few configuration fields, captured on the way down and written back on the way up.
#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"

enum : uint32_t {
  /// A null `out` selects the first enable and an odd one the second; any other selects none.
  ULX_WRAPPER_CONFIG_SET_ENABLE = 20,
  ULX_WRAPPER_CONFIG_SET_VALUE_A = 21,
  ULX_WRAPPER_CONFIG_STARTED = 22,
  ULX_WRAPPER_CONFIG_SET_VALUE_B = 23,
};

struct ULX_dev_wrapper_config : ULX_device {
  uint32_t value_a = 0;
  bool enable = false;
  uint32_t value_b = 0;
  bool power_bit = false;
};

extern ULX_dev_wrapper_config ULX_dev_wrapper_config_0;
