/*
 * Builds its chip with the family's Member and leaves all behaviour to Imx343.
 */
#include "sim/devices/sensor/imx353.h"

namespace sim {

SensorChip Imx353::Chip() { return Member("IMX353", kChipIdLow, kFabAndRevision, kRevision); }

Imx353::Imx353(Clock& clock, std::string name) : Imx343(clock, std::move(name), Chip()) {}

}  // namespace sim
