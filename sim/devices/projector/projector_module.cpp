/*
 * Wires the three chips into one module: shared rails, a shared temperature, and alarms that set
 * one chip's status and latch a fault in Fenn.
 */
#include "sim/devices/projector/projector_module.h"

namespace sim {

ProjectorModule::ProjectorModule(Clock& clock, const std::string& name, Fenn::Options options)
    : fenn(clock, name, options), kelva(clock, name + "KV"), jubo(clock, name + "JB") {
  // The callback holds this module's address, so the module must stay where it was built.
  jubo.thermometer = [this] { return fenn.heat().Celsius(); };
}

void ProjectorModule::SetPowered(bool on) {
  fenn.SetPowered(on);
  kelva.SetPowered(on);
}

void ProjectorModule::CapacitanceAlarm(uint32_t status_bits) {
  kelva.status |= status_bits;
  fenn.Inject(Fenn::Fault::kCapacitance);
}

void ProjectorModule::TemperatureChipAlarm(uint8_t status) {
  jubo.status = status;
  fenn.Inject(Fenn::Fault::kTemperatureChip);
}

}  // namespace sim
