// Acts on the tables through which the host describes the hardware. Each is applied when its grant
// is complete.
#pragma once

namespace dravo {

void dravo_apply_device_map();
void dravo_apply_shim_blocks();

/// Makes a shim and a DMA endpoint for each channel and direction in the device-type table.
void dravo_build_devices();

/// These do nothing before their grant, and are repeated after every sleep.
void dravo_apply_wrapper_tunables();
void dravo_apply_control_block_tunables();

/// For the crash log: which devices are missing, and the power manager's view of them.
void dravo_ps_register_dump();

}  // namespace dravo
