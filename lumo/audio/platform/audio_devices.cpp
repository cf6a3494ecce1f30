#include "lumo/audio/platform/audio_devices.h"

#include "lumo/board.h"

namespace lumo::audio_devices {
namespace {

using namespace board::audio;

constexpr ULX_device Window(const board::Window& window) {
  return {nullptr, window.base, window.size};
}

constexpr ULX_device Block(uint64_t base, unsigned index) {
  return {nullptr, base + index * kBlockSize, kBlockSize};
}

}  // namespace

constinit ULX_device gDev_PMGRCLKGEN_AON = Window(kClockGenerator);
constinit ULX_device gDev_LUMO_GLOBAL = Window(kLumoGlobal);
constinit ULX_device gDev_LUMO_GP_PDMC_LPD_wrap = Window(kPdmController);
constinit ULX_device gDev_DECIMATOR_REGS[4] = {Block(kDecimators, 0), Block(kDecimators, 1),
                                               Block(kDecimators, 2), Block(kDecimators, 3)};
constinit ULX_device gDev_LUMO_AUDIO_CFG = Window(kAudioConfig);
constinit ULX_device gDev_MINI_CLKCFG = Window(kMiniClockConfig);
constinit ULX_device gDev_MCA0 = Window(kMca0);
constinit ULX_device gDev_lumo_vomb_gregs = Window(kVombGlobals);
constinit ULX_device gDev_VOMBW_MISC = Window(kVombWrapperMisc);
constinit ULX_device gDev_VOMB_MCA[6] = {Block(kVombMcas, 0), Block(kVombMcas, 1),
                                         Block(kVombMcas, 2), Block(kVombMcas, 3),
                                         Block(kVombMcas, 4), Block(kVombMcas, 5)};
constinit ULX_device gDev_LUMO_AUDIO_VOMB_DMA_wrap[4] = {
    Block(kVombDmaWrappers, 0), Block(kVombDmaWrappers, 1), Block(kVombDmaWrappers, 2),
    Block(kVombDmaWrappers, 3)};
constinit ULX_device gDev_LUMO_VOMB = Window(kVomb);

}  // namespace lumo::audio_devices
