// The back-end scaler's hardware data as this tree supplies it: none. A build that has the
// hardware's records and programs links its own definitions of these, which take the place of the
// empty ones.

#include "irisk/engine/blocks/bes_data.h"

namespace irisk::bes_data {

[[gnu::weak]] std::span<const sRegisterDefault> BlockDefaults() { return {}; }
[[gnu::weak]] std::span<const sRegisterDefault> ScalerDefaults() { return {}; }
[[gnu::weak]] std::span<const uint32_t> WarpProgram() { return {}; }
[[gnu::weak]] std::span<const uint32_t> SensorProgram() { return {}; }

}  // namespace irisk::bes_data
