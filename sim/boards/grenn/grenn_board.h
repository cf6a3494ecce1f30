#pragma once

#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/core/guarded.h"
#include "sim/devices/grenn_gpu/gpu.h"
#include "sim/devices/grenn_gpu/murno.h"

namespace sim {

/// grenn's coprocessor, with guarded execution, and the GPU with its power domain and sensors.
/// The GPU forgets its registers when Murno sleeps.
struct GrennBoard : UlmexBoard {
  explicit GrennBoard(Chip& chip);

  /// Fires alarm `alarm` of a thermal sensor, with the event controller's line.
  void RaiseAlarm(unsigned sensor, unsigned alarm);

  GuardedExecution guarded{core};
  GrennGpu gpu{core.clock()};
  GrennMurno murno;
  RegisterFile sensors;
  RegisterFile alarm_acknowledge;
  RegisterFile event_number;
  RegisterFile control_block;
  RegisterFile fallback_temperatures;
};

}  // namespace sim
