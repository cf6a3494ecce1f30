// The register windows of the audio blocks, which the controller maps at its start.
#pragma once

#include "lumo/devices/devices.h"
#include "ulmex/kernel/device.h"

namespace lumo::audio_devices {

extern ULX_device gDev_PMGRCLKGEN_AON;
extern ULX_device gDev_LUMO_GLOBAL;
extern ULX_device gDev_LUMO_GP_PDMC_LPD_wrap;
extern ULX_device gDev_DECIMATOR_REGS[4];
extern ULX_device gDev_LUMO_AUDIO_CFG;
extern ULX_device gDev_MINI_CLKCFG;
extern ULX_device gDev_MCA0;
extern ULX_device gDev_lumo_vomb_gregs;
extern ULX_device gDev_VOMBW_MISC;
extern ULX_device gDev_VOMB_MCA[6];
extern ULX_device gDev_LUMO_AUDIO_VOMB_DMA_wrap[4];  // DMA 0, 1, 2 and 4
extern ULX_device gDev_LUMO_VOMB;

}  // namespace lumo::audio_devices
