#pragma once

#include "enrik/board.h"
#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/devices/pmgr/power_manager.h"
#include "sim/devices/pmu/pmu_adc.h"
#include "sim/devices/power_soc/accessory_fifo.h"
#include "sim/devices/power_soc/drenk.h"
#include "sim/devices/power_soc/running_counters.h"
#include "sim/devices/power_soc/state_controller.h"

namespace sim {

/// The power manager's processor, and as much of the SoC and its PMUs as it measures.
class EnrikBoard : public UlmexBoard {
 public:
  explicit EnrikBoard(Chip& chip, std::string image = "enrik", unsigned pmu_variant = 1);

  // Loads. Rates are in MiB/s.
  void SetTraffic(enrik::board::DriverIndex driver, double read, double write, double to_dram);
  /// It is all counted at the lowest operating point.
  void SetDramTraffic(double read, double write);
  void SetMeter(enrik::board::Meter meter, double watts);
  void SetRail(double volts, double amperes);
  void SetSupply(double volts, double amperes);

  /// As a CPU cluster or the GPU does when it changes its own performance state.
  void RequestState(enrik::board::DriverIndex driver, uint32_t state);

  PowerManager gates;
  Drenk drenk;
  StateController domains;
  SpmiBlock spmi;
  DialogPmu system_pmu;
  BatteryPmu battery_pmu;
  AccessoryFifo accessory;
  RegisterFile wrapper_control;
  RegisterFile sensors;
  RunningCounters counters;  // from the fabric's first
  RunningCounters meters;
  RunningCounters cpu_clusters[2];

 private:
  void MapDevices();
  void WireDoorbells();
  void Ring(uint32_t input);
  void SetCounter(uint64_t block, uint32_t number, double per_second);

  RegisterFile platform_;
};

}  // namespace sim
