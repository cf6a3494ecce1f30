// The dot and flood projector module as a board carries it: the emitter (Fenn), the capacitance
// chip (Kelva) and the temperature and status chip (Jubo), with the module's rails powering the
// first two, the alarms that one chip raises and another reports, and one thermal mass: what the
// emitter's light heats, the temperature chip reads.
//
// Attach the chips to their buses: fenn at irisk::projector::fenn::kBusAddress on the projector's
// bus, kelva at kelva::kBusAddress on the camera's second flash bus, jubo at jubo::kBusAddress on
// the always-on processor's bus. Connect the sensor's strobe output to fenn.strobe and
// fenn.interrupt to the GPIO input that the board routes to the platform's external line 14.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/clock.h"
#include "sim/devices/projector/fenn.h"
#include "sim/devices/projector/jubo.h"
#include "sim/devices/projector/kelva.h"

namespace sim {

class ProjectorModule {
 public:
  ProjectorModule(Clock& clock, const std::string& name, Fenn::Options options = {});
  ProjectorModule(const ProjectorModule&) = delete;
  ProjectorModule& operator=(const ProjectorModule&) = delete;

  /// The module's rails: Fenn and Kelva.
  void SetPowered(bool on);

  /// Kelva finds the capacitance out of range: its status gains `status_bits`, and Fenn latches
  /// its capacitance alarm.
  void CapacitanceAlarm(uint32_t status_bits);
  /// Jubo reports `status`, and Fenn latches its temperature-chip alarm.
  void TemperatureChipAlarm(uint8_t status);

  Fenn fenn;
  Kelva kelva;
  Jubo jubo;
};

}  // namespace sim
