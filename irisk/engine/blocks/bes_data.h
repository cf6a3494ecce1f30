// The back-end scaler's hardware data: the programs of its two micro-controllers. They come with
// the build; this tree carries none of them, and nothing depends on their contents.
#pragma once

#include <cstdint>
#include <span>

namespace irisk::bes_data {

/// The warp micro-controller's program (735 words) and the sensor one's (446).
std::span<const uint32_t> WarpProgram();
std::span<const uint32_t> SensorProgram();

}  // namespace irisk::bes_data
