#include "lumo/devices/register_window.h"

#include "lumo/board.h"

namespace lumo::devices {
namespace {

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return device->rdi_mapped ? ULX_ST_OK : ULX_dev_map_registers(device);
    case ULX_DEV_STOP:
    case ULX_DEV_RESET:
    case ULX_DEV_IDLE:
    case ULX_DEV_WAKE:
      return ULX_ST_OK;
    case kRegisterWindowGet:
      if (argument != 0 || out == nullptr || !device->rdi_mapped) {
        return ULX_ST_INVALID_PARAMETER;
      }
      *static_cast<uintptr_t*>(out) = device->base;
      return ULX_ST_OK;
    default:
      return ULX_ST_FAILED;
  }
}

ULX_METHOD_TABLE ULX_device_methods kMethods{.control = control};

}  // namespace

constinit ULX_device config_windows[3] = {
    {&kMethods, board::kConfigWindows[0].base, board::kConfigWindows[0].size},
    {&kMethods, board::kConfigWindows[1].base, board::kConfigWindows[1].size},
    {&kMethods, board::kConfigWindows[2].base, board::kConfigWindows[2].size},
};

}  // namespace lumo::devices
