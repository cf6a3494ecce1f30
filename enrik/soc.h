// The SoC's devices, as this board has them.
#pragma once

#include "enrik/board.h"
#include "enrik/devices/drenk.h"
#include "enrik/devices/fifo.h"
#include "enrik/devices/frequency_table.h"
#include "enrik/devices/state_controller.h"
#include "enrik/pmu/pmu_adc.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"

namespace enrik {
namespace soc {

extern ULX_dev_pmgr gates;
extern Drenk drenk;
extern PlainDevice wrapper_control;
extern PlainDevice platform;
extern StateController state_controller;

extern FrequencyTable cpu_clusters[2];
extern SourceSet traffic;
extern SummedGroup dram_points[3];
extern SummedGroup tensa_counters;
extern SensorArray sensors;
extern Device* const meters[board::kMeters];

extern ULX_dev_spmi spmi;
extern DialogAdc system_pmu;
extern PbattAdc battery_pmu;

extern FifoBlock fifo_block;
extern FifoChannel accessory;

}  // namespace soc

/// Settles a device's address and maps it one to one. A device whose address the host was to give,
/// and has not, stays unmapped.
void enrik_resolve_device_base(ULX_device* device);

/// Resolves the device and then opens it, unless it stayed unmapped.
ULX_status OpenDevice(ULX_device* device, uintptr_t argument = 0);

void MapSamplerWindow();

/// The hardware's code for the state that a block's gate was last asked for.
uint32_t GateState(ULX_pmgr_device block);

/// Has a doorbell, which raises an input of the processor's interrupt controller, call `handler`.
/// The input stays masked.
void AttachDoorbell(uint32_t input, ULX_interrupt_handler handler, void* argument);
void EnableDoorbell(uint32_t input, bool on);

}  // namespace enrik
