// Tuning answers that several sensors' tuning classes give alike.

#pragma once

#include <cstdint>

namespace irisk {

enum eImageFlowConnectionType : uint32_t;

/// The exposure-value factor (8.8) by image-flow connection of the sensors that lower the exposure
/// of connections 1, 3 and 4 by half a stop: 0x16A (about the square root of 2) there, 1x
/// elsewhere.
uint32_t HalfStopEVMinus(eImageFlowConnectionType connection);

/// The boards whose pipelines run the static colour look-up table for most sensors.
bool StaticCLUTBoard(uint32_t board);

}  // namespace irisk
