#include "enrik/soc.h"

#include <array>
#include <utility>

#include "enrik/hardware/fifo_registers.h"
#include "enrik/host/shared_buffer.h"
#include "enrik/settings.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/mmu.h"

namespace enrik {
namespace {

using namespace board;

// An address may stand for an entry of the host's table; without that table, its lower bytes hold.
constexpr base::Field64 kIsIndirect{.shift = 63};
constexpr base::Field64 kTableEntry{.shift = 56, .width = 7};
constexpr base::Field64 kOwnAddress{.shift = 0, .width = 56};

constexpr uint64_t kMappingGranule = 2 * base::kMiB;

void MapOneToOne(uint64_t start, uint64_t size) {
  ULX_mmu_map(ULX_mmu_page_for_ptr(start), ULX_mmu_page_for_ptr(start),
              ULX_mmu_pages_for_size(size), ULX_MMU_DEVICE_READ_WRITE);
}

/// {make(0), make(1), ...}
template <size_t kCount>
constexpr auto Generate(auto make) {
  return [make]<size_t... kIndex>(std::index_sequence<kIndex...>) {
    return std::array{make(kIndex)...};
  }
  (std::make_index_sequence<kCount>());
}

constexpr ScaledRegister Cycles(unsigned cluster, unsigned block) {
  return {CycleCounter(cluster, block), 1};
}

constinit ScaledRegister cluster_cycles[] = {Cycles(0, 0), Cycles(1, 0)};
constinit auto ecpu_cores =
    Generate<kCpuCores[0]>([](unsigned core) { return Cycles(0, core + 1); });
constinit auto pcpu_cores =
    Generate<kCpuCores[1]>([](unsigned core) { return Cycles(1, core + 1); });

constinit PlainDevice fabric[] = {{kFabricCounters, kCounterWindow}};
constinit auto dram_ports = Generate<kDramPorts>(
    [](unsigned port) { return PlainDevice(DramPortCounters(port), kCounterWindow); });
constinit auto dram_channels = Generate<kDramChannels>(
    [](unsigned channel) { return PlainDevice(DramChannelCounters(channel), kCounterWindow); });

constexpr auto kTrafficCounters = Generate<2 * kDrivers>([](uint8_t number) {
  return SourceSet::Counter{number, kTrafficShift};
});
constexpr auto kTimeCounters = Generate<IdleTimeCounter(2) + 1>([](uint8_t number) {
  return SourceSet::Counter{number, 0};
});
constexpr auto kSummedOffsets = Generate<7>(SummedCounter);

constexpr SummedGroup Summed(uint64_t base) {
  return {base, kCounterWindow, kSummedOffsets, kSummedRegisters};
}
constexpr CompensatedCounter DriverMeter(Meter meter) {
  return {MeterBase(meter), kCounterWindow, kMeterChannels, 1};
}
constexpr EnergyCounter SharedMeter(Meter meter, size_t channels) {
  return {MeterBase(meter),
          kCounterWindow,
          std::span(kMeterChannels, channels),
          {.scale = 1, .is_wide = true, .carry = {.always_running = true, .kept_in_sleep = true}}};
}

constinit CompensatedCounter driver_meters[] = {DriverMeter(kEcpuMeter), DriverMeter(kPcpuMeter),
                                                DriverMeter(kGpuMeter)};
constinit EnergyCounter shared_meters[] = {SharedMeter(kEcpmMeter, 2), SharedMeter(kPcpmMeter, 2),
                                           SharedMeter(kGpuSramMeter, 1)};

constexpr DialogAdc::TrimGroup kTrimGroups[] = {
    {kCurrentTrimRegister, {base::Bit64(kRail0CurrentCode) | base::Bit64(kRail1CurrentCode)}},
};
constexpr uint16_t kExtraChannelEnable = 0x2f01;
constexpr uint32_t kAccessoryConfiguration = 1;

}  // namespace

namespace soc {

constinit ULX_dev_pmgr gates(kGates.base, kGates.size, kGateTable);
constinit Drenk drenk(kDrenk.base, kDrenk.size, {.saves_state = true});
constinit PlainDevice wrapper_control(kWrapperControl.base, kWrapperControl.size);
constinit PlainDevice platform(kPlatform.base, kPlatform.size);
constinit StateController state_controller(kStateController.base, kStateController.size, kDomains,
                                           drenk, {&gates, kStateTrace});

constinit FrequencyTable cpu_clusters[2] = {
    {kCpuClusters[0].base,
     kCpuClusters[0].size,
     1,
     cluster_cycles[0],
     ecpu_cores,
     {0, 0, 0, 0, 0x800f, 0x860f, 0}},
    {kCpuClusters[1].base,
     kCpuClusters[1].size,
     1,
     cluster_cycles[1],
     pcpu_cores,
     {0, 0, 0, 0, 0x8003, 0x8603, 0}},
};
constinit SourceSet traffic({fabric, kTrafficCounters}, {dram_ports, kTrafficCounters},
                            {dram_channels, kTimeCounters});
constinit SummedGroup dram_points[3] = {Summed(DramPointCounters(0)), Summed(DramPointCounters(1)),
                                        Summed(DramPointCounters(2))};
constinit SummedGroup tensa_counters = Summed(kTensaCounters);
constinit SensorArray sensors(kIsIndirect(true) | kTableEntry(kSensorsEntry) | kSensors.base,
                              kSensors.size, kSensorOffsets);
constinit Device* const meters[kMeters] = {&driver_meters[0], &driver_meters[1], &driver_meters[2],
                                           &shared_meters[0], &shared_meters[1], &shared_meters[2]};

constinit ULX_dev_spmi spmi({.base = kSpmi.base,
                             .size = kSpmi.size,
                             .line = kSpmiLine,
                             .queue = {kSpmiQueue},
                             .flags = ULX_SPMI_POLL,
                             .lean = true,
                             .parent_controller = &drenk});
constinit DialogAdc system_pmu({&spmi,
                                kSystemPmuSlave,
                                {kSystemPmuVectors[0], kSystemPmuVectors[1]}},
                               kTrimGroups, kExtraChannelEnable);
constinit PbattAdc battery_pmu(&spmi, kBatteryPmuSlave);

constinit FifoBlock fifo_block(kFifoBlock.base, kFifoBlock.size, kFifoInstance,
                               ulmex::kic::ExternalInterrupt(kFifoInput));
FifoChannel accessory(kFifoChannels, fifo::channel::kStride, kAccessoryConfiguration);

}  // namespace soc

void enrik_resolve_device_base(ULX_device* device) {
  if (device == nullptr || device->rdi_mapped || device->base == 0) {
    return;
  }
  uint64_t address = kOwnAddress.Get(device->base);
  if (kIsIndirect.Get(device->base) != 0 && settings.host_device_bases) {
    address = IsSharedBufferMapped()
                  ? (*Shared(&abi::SharedBuffer::device_bases))[kTableEntry.Get(device->base)]
                  : 0;
  }
  if (address == 0) {
    return;
  }
  const uint64_t start = base::AlignDown(address, kMappingGranule);
  MapOneToOne(start, base::AlignUp(address + device->size, kMappingGranule) - start);
  device->base = address;
  device->rdi_mapped = true;
}

ULX_status OpenDevice(ULX_device* device, uintptr_t argument) {
  enrik_resolve_device_base(device);
  return device->base == 0 || device->rdi_mapped ? ULX_dev_control(device, ULX_DEV_INIT, argument)
                                                 : ULX_ST_NOT_READY;
}

void MapSamplerWindow() { MapOneToOne(kSoc.base, kSamplerWindowSize); }

uint32_t GateState(ULX_pmgr_device block) {
  const ULX_pmgr_entry* entry = nullptr;
  ULX_pmgr_find_device(&soc::gates, block, &entry);
  return soc::gates.registers().Read(base::Register32{static_cast<uint64_t>(entry->power_state)},
                                     ulmex::pmgr::power_state::kRequested);
}

void AttachDoorbell(uint32_t input, ULX_interrupt_handler handler, void* argument) {
  ULX_interrupt_attach(ulmex::kic::ExternalInterrupt(input), handler, argument);
  ULX_kic_configure_line(ulmex::kic::ExternalInterrupt(input), ULX_INTERRUPT_SOFTWARE);
}

void EnableDoorbell(uint32_t input, bool on) {
  const uint32_t line = ulmex::kic::ExternalInterrupt(input);
  on ? ULX_interrupt_enable(line) : ULX_interrupt_disable(line);
}

}  // namespace enrik
