#include "lumo/devices/power_request.h"

#include "lumo/board.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/power/power.h"

namespace lumo::devices {
namespace {

constexpr base::Register32 kRequest{0};

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return ULX_dev_map_registers(device);
    case ULX_POWER_REQUEST_SET:
      if (!device->rdi_mapped) {
        return ULX_ST_NOT_READY;
      }
      device->registers().Write(kRequest, argument != 0 ? board::kPowerRequestHold : 0);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_device_methods kMethods{.control = control};

}  // namespace

constinit ULX_device power_request{&kMethods, board::kPowerRequest, sizeof(uint32_t)};

void StartPowerRequest() {
  const ULX_status status = ULX_dev_control(&power_request, ULX_DEV_INIT);
  ULX_REQUIRE(status == ULX_ST_OK, status, 0);
  ULX_dev_control(&power_request, ULX_POWER_REQUEST_SET, false);
  ULX_power_config.request_device = &power_request;
}

void power_state_request(uint32_t state) {
  switch (state) {
    case ULX_MINIMUM_POWER_STAY_ON:
      ULX_dev_control(&power_request, ULX_POWER_REQUEST_SET, true);
      return;
    // A nap that keeps the core powered needs no request held through it.
    case ULX_MINIMUM_POWER_PLAIN_WAIT:
    case ULX_MINIMUM_POWER_RELEASE:
      ULX_dev_control(&power_request, ULX_POWER_REQUEST_SET, false);
      return;
    default:
      ULX_abort("unsupported %#x", state);
  }
}

}  // namespace lumo::devices

void ULX_platform_set_minimum_power_state(uint32_t state) {
  lumo::devices::power_state_request(state);
}
