// The hardware around the power manager's processor. "Ours" marks what this project chose.
#pragma once

#include "enrik/hardware/soc_registers.h"
#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace enrik::board {

struct Window {
  uint64_t base;
  uint64_t size;
};

// The processor's own blocks. Ours.
inline constexpr Window kWrapper{0x23ec00000, 0x10000};
inline constexpr uint64_t kCorvoBase = kWrapper.base - 0x400000;

/// The registers of the whole SoC, which are mapped one to one as they are needed.
inline constexpr Window kSoc{0x200000000, 0x3fe00000};
inline constexpr uint64_t kSamplerWindowSize = 0x3b400000;

inline constexpr Window kGates{0x23b000000, 0xdc000};
inline constexpr Window kDrenk{0x23b100000, 0x10000};
inline constexpr Window kWrapperControl{0x23b480000, 0x5000};
inline constexpr Window kPlatform{0x23bc00000, 0x1fb000};
inline constexpr Window kStateController{0x23b058000, 0x10000};  // a bank for each domain
inline constexpr Window kSpmi{0x23d180000, 0x2000};              // ours

// In the window of the gates.
inline constexpr base::Register32 kWakeMask{0xd4004};
inline constexpr base::Register32 kHardwareRequests{0x70200};
inline constexpr base::Field kGpuRequest{.shift = 8, .width = 4};
inline constexpr base::Register32 kRequestRegisters{0xb8000};
// Ours, likewise.
inline constexpr base::Register32 kStateTrace{0x70300};
inline constexpr base::Register32 kEnergyPageNumber{0x70310};
inline constexpr base::Register32 kRegulatorCodes{0x70400};    // by rail
inline constexpr base::Register64 kActivityCounters{0xa0000};  // by id, 16 bytes apart
constexpr base::Register32 VoltageCode(unsigned cluster, unsigned level) {
  return base::Register32{0x50000}.At(cluster, 0x100).At(level, 8);
}
inline constexpr uint32_t kVoltageBaseMillivolts = 500;

inline constexpr unsigned kWakeMaskBit = 8;
inline constexpr unsigned kDrenkTargetBit = 6;
inline constexpr ULX_pmgr_device kOwnGate = 105;

inline constexpr ULX_pmgr_entry kGateTable[] = {
    {0x49, 0x80388},
    {0x4b, 0x80040, 0x9c080},
    {0x4c, 0x80048, 0x9c088},
    {0x4d, 0x802a8, 0x9c0f0},
    {0x4e, 0x802b0, 0x9c0f0},
    {0x4f, 0x802b8, 0x9c100},
    {0x50, 0x802c0, 0x9c100},
    {0x55, 0x80308},
    {0x57, 0x80390, 0x9c240},
    {0x66, 0x802a0, 0x9c0e0},
    {0x58, 0x802d0, 0x9c120},
    {0x68, 0x80378},
    {0x69, 0x80368, 0x9c200},
    {0x6b, 0x80100},
    {0x6d, 0x802c8, 0x9c110},
    {0x06, 0x80130},
    {0x44, 0x802e8},
    {0x67, 0x80358},
    {0x59, 0x80398},
    {0x6e, 0x803a0},
    {0x6f, 0x88000},
    {0x70, 0x88008},
    {0x71, 0x88010},
    {0x72, 0x88018},
    {0x73, 0x88020},
    {0x4a, 0x803a8},
    {0x5a, 0x84008},
    {0x5b, 0x84018},
    {0x5c, 0x84020},
    {0x5d, 0x84028},
    {0x5e, 0x84038},
    {0x5f, 0x84030},
    {0x61, 0x84040},
    {0x62, 0x84048},
    {0x64, 0x84050},
    {0x65, 0x84058},
    {},
};

// Inputs of the processor's own interrupt controller.
inline constexpr uint32_t kDrenkInput = 0;
inline constexpr uint32_t kFifoInput = 8;  // ours
inline constexpr uint32_t kEcpuInput = 16;
inline constexpr uint32_t kPcpuInput = 17;
inline constexpr uint32_t kEnergyHubInput = 24;  // ours
inline constexpr uint32_t kFirstPeerInput = 32;
inline constexpr uint32_t kGpuInput = 48;

// Ours.
inline constexpr uint32_t kSpmiLine = 0xf2;  // on Drenk
inline constexpr uint32_t kSpmiQueue = 1;

enum Cluster : uint8_t { kSocCluster, kDcsCluster, kDisplayCluster, kVexoCluster };

inline constexpr state_controller::Domain kDomains[] = {
    {.name = "SOC", .line = 128, .codes = {2, 3, 4}, .bank = 0, .interrupt_offset = 0x14c},
    {.name = "DCS", .line = 127, .codes = {4, 5, 6}, .bank = 1},
    {.name = "DISP", .line = 129, .codes = {2, 3, 4}, .bank = 2},
    {.name = "VEXO", .line = 130, .codes = {2, 3, 4}, .bank = 3},
};

// Everything from here on is ours.

enum DriverIndex : uint8_t {
  kCpu,
  kEcpu,
  kPcpu,
  kGpu,
  kIsp,
  kVddVexo,
  kDisplay,
  kVenc,
  kVdec,
  kJpeg,
  kMsr,
  kTensa,
  kPcie,
  kSbr,
  kRovla,
  kDrivers
};

/// By which the host names a driver: the number of its block among the gates.
inline constexpr ULX_pmgr_device kDriverIds[kDrivers] = {
    0x06, 0x4b, 0x4c, 0x57, 0x6f, 0x70, 0x49, 0x71, 0x72, 0x55, 0x58, 0x73, 0x44, 0x67, 0x68};

// The CPU clusters. A cycle counter lies in each core's block, and in one more for the cluster.
inline constexpr Window kCpuClusters[] = {{0x210e00000, 0x60200}, {0x211e00000, 0x60200}};
inline constexpr unsigned kCpuCores[] = {4, 2};
constexpr uint64_t CycleCounter(unsigned cluster, unsigned block) {
  return kCpuClusters[cluster].base + 0x1000 * (block + 1);
}

/// The indices of a cluster's event counters.
enum CpuEvent : uint8_t {
  kStallCycles = 1,
  kBusyCycles,
  kCacheMisses,
  kCacheAccesses,
  kCacheFills,
  kCacheRequests
};

/// Traffic is counted in units of 64 bytes: at the fabric by driver and direction, and at each of
/// four DRAM ports by driver.
inline constexpr unsigned kTrafficShift = 6;
inline constexpr uint64_t kCounterWindow = 0x1000;
inline constexpr uint64_t kFabricCounters = 0x200100000;
constexpr uint8_t ReadCounter(DriverIndex driver) { return 2 * driver; }
constexpr uint8_t WriteCounter(DriverIndex driver) { return 2 * driver + 1; }
inline constexpr unsigned kDramPorts = 4;
constexpr uint64_t DramPortCounters(unsigned port) { return 0x200110000 + kCounterWindow * port; }

/// Each DRAM channel counts, for every operating point, its active and its idle microseconds.
inline constexpr unsigned kDramChannels = 8;
constexpr uint64_t DramChannelCounters(unsigned channel) {
  return 0x200120000 + kCounterWindow * channel;
}
constexpr uint8_t ActiveTimeCounter(unsigned point) { return 4 + 2 * point; }
constexpr uint8_t IdleTimeCounter(unsigned point) { return 5 + 2 * point; }

/// Blocks of six counters, each of which is the sum of two registers.
inline constexpr unsigned kSummedRegisters = 2;
constexpr uint32_t SummedCounter(unsigned counter) { return 0x100 * counter; }
constexpr uint64_t DramPointCounters(unsigned point) {
  return 0x200130000 + kCounterWindow * point;
}
enum DramCounter : uint8_t {
  kReadBytes = 1,
  kWrittenBytes,
  kColumnAccesses,
  kRowAccesses,
  kSelfRefreshUs,
  kPowerDownUs
};
inline constexpr uint64_t kTensaCounters = 0x200140000;

/// Energy meters count nanojoules, in two 64-bit channels.
enum Meter : uint8_t {
  kEcpuMeter,
  kPcpuMeter,
  kGpuMeter,
  kEcpmMeter,
  kPcpmMeter,
  kGpuSramMeter,
  kMeters
};
constexpr uint64_t MeterBase(Meter meter) { return 0x200150000 + kCounterWindow * meter; }
inline constexpr uint32_t kMeterChannels[] = {0x0, 0x8};

/// The host may give this block another address, in this entry of its table.
inline constexpr Window kSensors{0x23b200000, 0x8000};
inline constexpr unsigned kSensorsEntry = 1;
inline constexpr uint32_t kSensorOffsets[8] = {0, 0x100, 0x1100, 0, 0, 0, 0, 0x2000};
inline constexpr uint32_t kDramSensor = 1;

inline constexpr Window kFifoBlock{0x23d400000, 0x10000};
inline constexpr uint64_t kFifoChannels = 0x23d410000;
inline constexpr unsigned kFifoInstance = 1;

// The PMUs: the system's is a dialog, and the battery's a pbatt.
inline constexpr uint8_t kSystemPmuSlave = 15;
inline constexpr uint8_t kSystemPmuVectors[] = {2, 3};
inline constexpr uint8_t kBatteryPmuSlave = 9;

/// The system PMU's channels. One count is 100 microvolts, microamperes or microwatts.
enum AdcCode : uint8_t {
  kTemperatureCode = 1,
  kRail0VoltageCode,
  kRail0CurrentCode,
  kRail1CurrentCode,
  kRail2PowerCode,
  kRail3PowerCode,
  kSupplyVoltageCode,
  kSupplyCurrentCode
};
inline constexpr int32_t kMicroUnitsPerCount = 100;
inline constexpr uint16_t kCurrentTrimRegister = 0x2f00;

}  // namespace enrik::board
