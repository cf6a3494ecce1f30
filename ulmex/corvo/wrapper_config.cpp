#include "ulmex/corvo/wrapper_config.h"

#include "ulmex/abi/wrapper_registers.h"

namespace {

using namespace ulmex::wrapper;

void restore(const ULX_dev_wrapper_config* config) {
  const base::RegisterBlock registers = config->registers();
  registers.Modify(kConfiguration, kEnable.Mask() | kValueA.Mask() | kValueB.Mask(),
                   kEnable(config->enable) | kValueA(config->value_a) | kValueB(config->value_b));
  registers.Update(kPower, kPowerBit, config->power_bit);
  registers.SetBits(kGlobalControl, kGlobalControlAwake);
}

void capture(ULX_dev_wrapper_config* config) {
  const uint32_t word = config->registers().Read(kConfiguration);
  config->enable = kEnable.Get(word) != 0;
  config->value_a = kValueA.Get(word);
  config->value_b = kValueB.Get(word);
}

void set_enable(base::RegisterBlock registers, uintptr_t selector, bool on) {
  if (selector == 0) {
    registers.Update(kConfiguration, kEnable, on);
  } else if (selector % 2 != 0) {
    registers.Update(kSecondEnable, kEnable, on);
  }
}

ULX_status config_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  auto* config = static_cast<ULX_dev_wrapper_config*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      if (const ULX_status status = ULX_dev_map_registers(device); ULX_ST_IS_ERROR(status)) {
        return status;
      }
      [[fallthrough]];
    case ULX_DEV_WAKE:
      restore(config);
      return ULX_ST_OK;
    case ULX_DEV_IDLE:
      capture(config);
      return ULX_ST_OK;
    case ULX_WRAPPER_CONFIG_SET_ENABLE:
      set_enable(device->registers(), reinterpret_cast<uintptr_t>(out), argument != 0);
      return ULX_ST_OK;
    case ULX_WRAPPER_CONFIG_SET_VALUE_A:
      device->registers().Update(kConfiguration, kValueA, argument);
      return ULX_ST_OK;
    case ULX_WRAPPER_CONFIG_SET_VALUE_B:
      device->registers().Update(kConfiguration, kValueB, argument);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_device_methods kMethods{.control = config_control};

}  // namespace

constinit ULX_dev_wrapper_config ULX_dev_wrapper_config_0{{&kMethods}};
