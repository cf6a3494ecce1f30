/*
 * Places the GPU, power-domain and sensor register blocks on the core's bus and gives the alarm
 * registers their side effects. RaiseAlarm latches a status bit and raises the event controller's
 * line. The firmware then undoes the two separately: its acknowledge lowers the line, its status
 * write clears the bit.
 */
#include "sim/boards/grenn/grenn_board.h"

#include "grenn/board.h"
#include "grenn/hardware/gpu_registers.h"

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
  gpu.interrupt.Connect(Interrupt(kGpuLine));
  // The thermal alarm's line stays up until the firmware acknowledges it; the alarm status of each
  // sensor clears the bits written to it.
  alarm_acknowledge.OnWrite(grenn::sensors::kAlarmAcknowledge,
                            [this](uint64_t) { Interrupt(kDrenkLine).Lower(); });
  for (unsigned s = 0; s < 64; ++s) {
    const base::Register32 status =
        grenn::sensors::kAlarmStatus.At(s, grenn::sensors::kSensorStride);
    // The callback holds its own copy of status, because the loop's constant is gone by the time a
    // write arrives.
    sensors.OnWrite(status, [this, status](uint64_t bits) {
      sensors.Set(status, sensors.Get(status) & ~static_cast<uint32_t>(bits));
    });
  }
}

void GrennBoard::RaiseAlarm(unsigned sensor, unsigned alarm) {
  const base::Register32 status =
      grenn::sensors::kAlarmStatus.At(sensor, grenn::sensors::kSensorStride);
  // Alarms start at bit 24, so alarm must be 0 to 7; alarm 2 sets bit 26. The OR keeps earlier
  // alarms that are still uncleared.
  sensors.Set(status, sensors.Get(status) | 1u << (24 + alarm));
  event_number.Set(grenn::sensors::kEventNumber, grenn::sensors::kMtrAlarm);
  Interrupt(kDrenkLine).Raise();
}

}  // namespace sim
