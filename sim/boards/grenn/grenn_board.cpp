#include "sim/boards/grenn/grenn_board.h"

#include "grenn/board.h"

namespace sim {

using namespace grenn::board;

GrennBoard::GrennBoard(Chip& chip)
    : UlmexBoard(
          chip,
          {.image = "grenn", .wrapper_base = kWrapper, .ram_base = kRam, .ram_size = kRamSize}) {
  core.bus.Map(kGpu, kGpuSize, gpu);
  core.bus.Map(kMurno, kMurnoSize, murno);
  core.bus.Map(kPreInactive, kSmallBlockSize, murno.pre_inactive);
  core.bus.Map(kSleepStatus, kSmallBlockSize, murno.sleep_status);
  core.bus.Map(kSensors, kSensorsSize, sensors);
  core.bus.Map(kAlarmAcknowledge, kSmallBlockSize, alarm_acknowledge);
  core.bus.Map(kEventNumber, kSmallBlockSize, event_number);
  core.bus.Map(kControlBlock, kControlBlockSize, control_block);
  core.bus.Map(kFallbackTemperatures, kSmallBlockSize, fallback_temperatures);
}

}  // namespace sim
