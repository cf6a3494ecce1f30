#include "enrik/energy/model.h"

#include <algorithm>

#include "enrik/perf/arbiter.h"
#include "enrik/report/channel.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using namespace ulmex::pmgr;

constexpr uint64_t kTicksPerMicrosecond = 24;
constexpr uint64_t kCounterStride = 16;

// Ours, like the blocks below: the fabric's clock in MHz.
constexpr uint32_t kSwitchingFactors[abi::kLevels] = {400, 600, 800};

struct Block {
  const char* name;
  std::span<ModelledDevice> devices;
};

constinit ModelledDevice fabric_devices[] = {
    {.name = "FABRIC", .leakage = 12, .weight = 600},
    {.name = "SBR", .leakage = 3, .weight = 90, .gate = board::kDriverIds[board::kSbr]},
};
constinit ModelledDevice media_devices[] = {
    {.name = "JPEG", .leakage = 5, .weight = 300, .unpowered_counter = 1, .clocked_counter = 2},
    {.name = "MSR", .leakage = 6, .weight = 400, .unpowered_counter = 3},
};
constexpr Block kBlocks[] = {{"FABRIC", fabric_devices}, {"MEDIA", media_devices}};

ULX_lock model_lock;

uint64_t ReadActivity(uint8_t id) {
  return id != ModelledDevice::kNoCounter
             ? enrik_read_counter64(soc::gates.registers(),
                                    board::kActivityCounters.At(id, kCounterStride))
             : 0;
}

ModelledDevice::Residency Apportion(const ModelledDevice& device,
                                    const ModelledDevice::Residency& now) {
  const uint64_t elapsed = now.total - device.last.total;
  if (device.unpowered_counter != ModelledDevice::kNoCounter) {
    return {elapsed, std::min(now.unpowered - device.last.unpowered, elapsed),
            device.clocked_counter != ModelledDevice::kNoCounter
                ? std::min(now.clocked - device.last.clocked, elapsed)
                : elapsed};
  }
  const uint32_t state = device.gate != 0 ? GateState(device.gate) : power_state::kOn;
  return {elapsed, state != power_state::kOn ? elapsed : 0,
          state == power_state::kOn || state == power_state::kClockGated ? elapsed : 0};
}

uint64_t Millijoules(std::span<ModelledDevice> devices) {
  return ModelledEnergy(devices, clusters[board::kSocCluster].current) / 1'000'000;
}

uint64_t enrik_block_energy(uint32_t block) { return Millijoules(kBlocks[block].devices); }

uint64_t enrik_device_energy(uint32_t selector) {
  return Millijoules(
      kBlocks[kSelectorBank.Get(selector)].devices.subspan(kSelectorIndex.Get(selector), 1));
}

}  // namespace

void PrepareModel(std::span<ModelledDevice> devices) {
  for (ModelledDevice& device : devices) {
    for (unsigned level = 0; level < abi::kLevels; ++level) {
      const uint64_t millivolts = PointMillivolts(board::kSocCluster, level);
      device.static_milliwatts[level] = AtVoltage(device.leakage, millivolts);
      device.dynamic_eighths[level] =
          device.weight * millivolts * millivolts * kSwitchingFactors[level] / 1'000'000'000;
    }
  }
  CloseModelPeriod(devices, 0);
}

void CloseModelPeriod(std::span<ModelledDevice> devices, uint8_t level) {
  const ULX_lock_guard guard(&model_lock);
  for (ModelledDevice& device : devices) {
    const ModelledDevice::Residency now{ulx_timebase_get_ticks(),
                                        ReadActivity(device.unpowered_counter),
                                        ReadActivity(device.clocked_counter)};
    if (device.last.total != 0) {
      const ModelledDevice::Residency share = Apportion(device, now);
      ModelledDevice::Residency& sum = device.residencies[level];
      sum = {sum.total + share.total, sum.unpowered + share.unpowered, sum.clocked + share.clocked};
    }
    device.last = now;
  }
}

uint64_t ModelledEnergy(std::span<ModelledDevice> devices, uint8_t level) {
  const ULX_lock_guard guard(&model_lock);
  CloseModelPeriod(devices, level);
  uint64_t leaked = 0;
  uint64_t switched_eighths = 0;
  for (const ModelledDevice& device : devices) {
    for (unsigned point = 0; point < abi::kLevels; ++point) {
      const ModelledDevice::Residency& time = device.residencies[point];
      leaked +=
          (time.total - time.unpowered) / kTicksPerMicrosecond * device.static_milliwatts[point];
      switched_eighths += time.clocked / kTicksPerMicrosecond * device.dynamic_eighths[point];
    }
  }
  return leaked + switched_eighths / 8;
}

void SetUpEnergyBlocks() {
  for (uint32_t index = 0; const Block& block : kBlocks) {
    PrepareModel(block.devices);
    AddChannel<enrik_block_energy>(ChannelKey("BLOCK%u", index), "Energy Counters", block.name,
                                   index);
    for (uint32_t device = 0; settings.device_energy && device < block.devices.size(); ++device) {
      AddChannel<enrik_device_energy>(ChannelKey("DEVNRG%u%u", index, device), "Energy Counters",
                                      block.devices[device].name, kSelectorBank(index) | device);
    }
    ++index;
  }
}

void CloseBlockPeriods(uint8_t level) {
  for (const Block& block : kBlocks) {
    CloseModelPeriod(block.devices, level);
  }
}

}  // namespace enrik
