// The ISP's register hardware as irisk's coprocessor sees it: the two register banks, the top-level
// block over the start of bank 0, the third bank's direct windows, the two PIO DMA engines, the
// depth engine's two windows (its DMA reaching the same host memory as the engine model's), the
// system block's bandwidth and latency-tolerance overrides and the power-management unit, whose
// gated domain takes the back end's registers and tables with it when it goes off, and whose domain
// 6 takes the depth engine's. The board maps it on the core's bus; a native test maps it on its
// machine's bus, and reaches it with the firmware's own register accesses.
//
// The top-level block takes the data sources' go words. A go of sources 0-4 arms a sensor
// interface of the front end, which captures its sensor's next frame; the engine model hears of
// every other start, runs the job's DMA and ends it; a start that names a front-end statistics
// pipe or a vision block has that block take its memory input (statistics.h, vision.h), and the
// engine runs the rest of its destinations; a CV pipe's start runs on that pipe (cv_pipe.h). A
// sensor interface's frame reaches the focus-engine processing units that its go names at its
// readout done (afe_proc.h).
// Either way the end raises source done. A test that wants to end jobs itself sets the top-level
// block's `on_start` in place of these.
//
// The read-bandwidth and latency-tolerance overrides each hold two halves, an enable in bit 15 or
// 31 and a 7-bit value below it in bits 0-6 or 16-22; the other bits are kept as written. The
// model moves no data at a rate, so they are storage, forgotten with power like the rest.
#pragma once

#include <array>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/depth_engine/depth_engine.h"
#include "sim/devices/isp/afe_proc.h"
#include "sim/devices/isp/cv_pipe.h"
#include "sim/devices/isp/engine_model.h"
#include "sim/devices/isp/engine_port.h"
#include "sim/devices/isp/front_end.h"
#include "sim/devices/isp/pio_dma.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/isp/statistics.h"
#include "sim/devices/isp/third_bank.h"
#include "sim/devices/isp/top_level.h"
#include "sim/devices/isp/vision.h"
#include "sim/devices/power_domains/power_domains.h"

namespace sim {

class IspHardware {
 public:
  static constexpr uint64_t kReadBandwidthOverride = 0x2'2BAE'5400;
  static constexpr uint64_t kLatencyToleranceOverride = 0x2'2BAE'5500;

  /// The engines reach registers and memory through `bus`.
  IspHardware(Clock& clock, Bus& bus);

  /// At the addresses of irisk's board, on the bus that it was made with. The engines' and the
  /// top-level block's lines are for the caller to connect.
  void Map();

  /// Everything forgotten, and every domain on, as at power-on.
  void LosePower();

  std::array<RegisterBank, 2> banks;
  IspTopLevel top_level;
  IspEnginePort engine_port;
  IspEngineModel engine;
  IspFrontEnd front_end;
  IspStatistics statistics;
  IspVision vision;
  IspAfeProc afe_proc;
  IspCvPipe cv_pipes;
  ThirdBank third_bank;
  std::array<PioDma, 2> pio;
  DepthEngine depth;
  RegisterFile read_bandwidth_override;
  RegisterFile latency_tolerance_override;
  PowerDomains power;

 private:
  void SetGatedPower(bool on);

  Bus& bus_;
};

}  // namespace sim
