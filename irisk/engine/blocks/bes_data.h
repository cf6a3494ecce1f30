// The back-end scaler's hardware data: its default register records and the programs of its two
// micro-controllers. They come with the build; this tree carries none of them, and nothing depends
// on their contents.
#pragma once

#include <cstdint>
#include <span>

namespace irisk::bes_data {

struct sRegisterDefault {
  uint32_t offset;
  uint32_t value;
};

/// The records of the block's own defaults and of the auxiliary pyramid, then those of the scaler
/// and its memory configuration, in the order they are written.
std::span<const sRegisterDefault> BlockDefaults();
std::span<const sRegisterDefault> ScalerDefaults();
/// The warp micro-controller's program (735 words) and the sensor one's (446).
std::span<const uint32_t> WarpProgram();
std::span<const uint32_t> SensorProgram();

}  // namespace irisk::bes_data
