// The back-end scaler's micro-controller programs as this tree supplies them: none. A build that
// has the hardware's programs links its own definitions of these, which take the place of the empty
// ones.

#include "irisk/engine/blocks/bes_data.h"

namespace irisk::bes_data {

[[gnu::weak]] std::span<const uint32_t> WarpProgram() { return {}; }
[[gnu::weak]] std::span<const uint32_t> SensorProgram() { return {}; }

}  // namespace irisk::bes_data
