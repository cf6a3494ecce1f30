/*
 * Builds the simulated enrik board on top of UlmexBoard and gives tests the means to play the
 * hardware around the firmware. The constructor maps the devices, routes their interrupts and
 * presets the voltage codes, current trim and temperature. After that, tests request performance
 * states, which raise an interrupt, and set the rates and ADC inputs that stand for traffic,
 * power, voltage and current.
 */
#include "sim/boards/enrik/enrik_board.h"

#include "enrik/abi/shared_buffer.h"
#include "ulmex/abi/wrapper_registers.h"

namespace sim {
namespace {

using namespace enrik::board;
namespace kic = ulmex::kic;
namespace doorbell = enrik::doorbell;

// A code counts steps of 3.125 mV above 500 mV: 32 gives 500 + 100 = 600 mV, and 96 gives 500 +
// 300 = 800 mV.
constexpr uint8_t kVoltageCodes[] = {32, 72, 112};  // 600, 725 and 850 mV
constexpr uint8_t kRegulatorCode = 96;              // 800 mV
constexpr int kDramDegrees = 45;
constexpr uint8_t kCurrentTrim = 2;  // the ADC reads this much too low

// Volts and amperes share one scale, in millionths per count.
double Counts(double value) { return value * 1e6 / kMicroUnitsPerCount; }

}  // namespace

EnrikBoard::EnrikBoard(Chip& chip, std::string image, unsigned pmu_variant)
    : UlmexBoard(chip, {.image = std::move(image), .wrapper_base = kWrapper.base}),
      gates(kGateTable),
      drenk(kDrenkTargetBit),
      domains(chip.clock(), kDomains),
      spmi(chip.clock(), kSpmiQueue),
      system_pmu(chip.clock(), pmu_variant),
      accessory(chip.clock(), core.bus, kFifoBlock.base, kFifoChannels, kFifoInstance),
      counters(chip.clock()),
      meters(chip.clock()),
      cpu_clusters{RunningCounters(chip.clock()), RunningCounters(chip.clock())} {
  MapDevices();
  WireDoorbells();
  drenk.irq.Connect(Interrupt(kic::ExternalInterrupt(kDrenkInput)));
  accessory.interrupt.Connect(Interrupt(kic::ExternalInterrupt(kFifoInput)));
  // The SPMI and domain interrupts are inputs of drenk, which passes them on through its single
  // line to the interrupt controller; the accessory FIFO has an external line of its own.
  spmi.interrupt.Connect(drenk.input(kSpmiLine));
  for (unsigned domain = 0; domain < std::size(kDomains); ++domain) {
    domains.interrupt(domain).Connect(drenk.input(kDomains[domain].line));
    for (unsigned level = 0; level < enrik::abi::kLevels; ++level) {
      gates.Set(VoltageCode(domain, level), kVoltageCodes[level]);
    }
  }
  wrapper.on_power_loss = [this] {
    drenk.LosePower();
    meters.LosePower();
  };

  spmi.Attach(kSystemPmuSlave, system_pmu);
  spmi.Attach(kBatteryPmuSlave, battery_pmu);
  system_pmu.on_interrupt = [this](unsigned list) {
    spmi.RaiseSlaveInterrupt(kSystemPmuVectors[list]);
  };
  // The trim register holds the correction and the current inputs are set lower by as much, so a
  // reading with the trim added back is the true current.
  system_pmu.registers[kCurrentTrimRegister] = enrik::pmu::dialog::kNoTrim + kCurrentTrim;
  system_pmu.inputs[kRail1CurrentCode] = -kCurrentTrim;
  // Not a mere default: it lowers the current input of rail 0 by the trim, as the line above does
  // for rail 1, so that both stand for zero amperes.
  SetRail(0, 0);
  gates.Set(kRegulatorCodes[0], kRegulatorCode);
  gates.Set(kRegulatorCodes[1], kRegulatorCode);
  // The temperature is in 64ths of a degree: 45 * 64 = 2880, combined with the valid flag.
  sensors.Set(base::Register32{kSensorOffsets[kDramSensor]},
              enrik::sensor_array::kValid(true) | kDramDegrees * 64);
}

void EnrikBoard::MapDevices() {
  // One device serves all the counter blocks from kFabricCounters to the end of the kTensaCounters
  // window, which is why SetCounter takes offsets from kFabricCounters. The meters likewise start
  // at kEcpuMeter.
  const std::pair<Window, Device&> map[] = {
      {kGates, gates},
      {kDrenk, drenk},
      {kStateController, domains},
      {kSpmi, spmi},
      {kWrapperControl, wrapper_control},
      {kPlatform, platform_},
      {kSensors, sensors},
      {kCpuClusters[0], cpu_clusters[0]},
      {kCpuClusters[1], cpu_clusters[1]},
      {{kFabricCounters, kTensaCounters + kCounterWindow - kFabricCounters}, counters},
      {{MeterBase(kEcpuMeter), kMeters * kCounterWindow}, meters},
  };
  for (const auto& [window, device] : map) {
    core.bus.Map(window.base, window.size, device);
  }
}

void EnrikBoard::WireDoorbells() {
  for (uint32_t first = 0; first < kic::kExternalLines; first += 8) {
    // Each doorbell register covers eight inputs, and one write may ring several. The callback
    // keeps its own copy of first, since it runs after the loop has ended.
    platform_.OnWrite(base::Register32{doorbell::Offset(first)}, [this, first](uint64_t bits) {
      for (uint32_t input = first; input < first + 8; ++input) {
        if ((bits & doorbell::Bit(input)) != 0) {
          Ring(input);
        }
      }
    });
  }
}

// Raises the line by writing its bit to the controller's software-set register, as if the device
// had done so.
void EnrikBoard::Ring(uint32_t input) {
  wrapper.kic.Write(kic::kSoftwareSet[input / kic::kLinesPerWord].offset, sizeof(uint32_t),
                    base::Bit(input % kic::kLinesPerWord));
}

void EnrikBoard::RequestState(DriverIndex driver, uint32_t state) {
  if (driver == kGpu) {
    gates.Set(kHardwareRequests, kGpuRequest(state));
  } else {
    gates.Set(kRequestRegisters[driver - kEcpu], state);
  }
  // The state is in its register before the interrupt is raised, so the firmware's handler finds
  // the new request.
  Ring(driver == kGpu ? kGpuInput : kEcpuInput + (driver - kEcpu));
}

void EnrikBoard::SetCounter(uint64_t block, uint32_t number, double per_second) {
  counters.SetRate(base::Register64{block - kFabricCounters}[number], per_second);
}

// Rates are in MiB per second, turned into counter units of 2^kTrafficShift bytes. The DRAM share
// is divided evenly among the ports, so their sum gives it back.
void EnrikBoard::SetTraffic(DriverIndex driver, double read, double write, double to_dram) {
  constexpr double kUnitsPerMebibyte = base::kMiB >> kTrafficShift;
  SetCounter(kFabricCounters, ReadCounter(driver), read * kUnitsPerMebibyte);
  SetCounter(kFabricCounters, WriteCounter(driver), write * kUnitsPerMebibyte);
  for (unsigned port = 0; port < kDramPorts; ++port) {
    SetCounter(DramPortCounters(port), ReadCounter(driver),
               to_dram * kUnitsPerMebibyte / kDramPorts);
  }
}

// These counters count single bytes, unlike those of SetTraffic. Point 0 carries the whole load,
// and the channels' active time depends only on whether there is traffic, not on how much.
void EnrikBoard::SetDramTraffic(double read, double write) {
  SetCounter(DramPointCounters(0) + SummedCounter(kReadBytes), 0, read * base::kMiB);
  SetCounter(DramPointCounters(0) + SummedCounter(kWrittenBytes), 0, write * base::kMiB);
  for (unsigned channel = 0; channel < kDramChannels; ++channel) {
    SetCounter(DramChannelCounters(channel), ActiveTimeCounter(0), read + write > 0 ? 500'000 : 0);
  }
}

void EnrikBoard::SetMeter(Meter meter, double watts) {
  for (const uint32_t channel : kMeterChannels) {
    // The meters count nanojoules: 2 W is 2e9 counts a second. Each channel gets the full rate,
    // not a share of it.
    meters.SetRate({MeterBase(meter) - MeterBase(kEcpuMeter) + channel}, watts * 1e9);
  }
}

void EnrikBoard::SetRail(double volts, double amperes) {
  system_pmu.inputs[kRail0VoltageCode] = Counts(volts);
  system_pmu.inputs[kRail0CurrentCode] = Counts(amperes) - kCurrentTrim;
}

// No trim is taken off here, unlike the rail currents.
void EnrikBoard::SetSupply(double volts, double amperes) {
  system_pmu.inputs[kSupplyVoltageCode] = Counts(volts);
  system_pmu.inputs[kSupplyCurrentCode] = Counts(amperes);
}

}  // namespace sim
