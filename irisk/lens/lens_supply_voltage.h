// The actuator supply that the lens controller asks of the power supply: high enough for the coil
// that needs the most, and no higher, so that the regulator wastes as little as it can. The coils
// of the first two channels share the supply through the board's common resistance, and each
// channel's path adds its own. Copper's resistance rises with temperature.
#pragma once

#include <cstdint>

namespace irisk {

/// One channel's coil drives: the stabiliser's two coils and the focus coil, signed codes of which
/// 2048 are 0.3 A.
struct sDynamicVoltageCurrent {
  int16_t a;
  int16_t b;
  int16_t focus;
};

/// A board's supply path, ohms and volts.
struct sDynamicVoltageParams {
  uint32_t generation;        // 10 asks for a regulator code, 12 for millivolts
  float coil[2][3];           // a, b and focus coil of channels 0 and 1
  float path[2][5];           // the path terms of each channel, summed as its own resistance
  float common;               // shared by both channels
  float headroom[2];          // the regulator's and the driver's, V
  float lower, upper;         // the supply's range, V
  float minimum, maximum;     // the regulator's own limits, V
  bool secondChannelIgnored;  // its drive and temperature are not the board's concern
};

/// The board's parameters, or false for a board whose supply is not dynamic; `quiet` then says
/// whether that is known (no message wanted).
bool DynamicVoltageBoardParams(uint32_t board, uint32_t generation, sDynamicVoltageParams* params,
                               bool* quiet);

/// The supply needed for these drives at `temperature` °C, with `margin` volts on top, held to the
/// supply's range.
float DynamicVoltageRequired(const sDynamicVoltageParams& params, sDynamicVoltageCurrent first,
                             sDynamicVoltageCurrent second, float temperature, float margin);

/// The generation-10 regulator's code for a supply voltage: 6.25 mV a step above 1.8 V.
uint32_t DynamicVoltageCode(float volts);
/// The generation-12 request, whole millivolts.
uint32_t DynamicVoltageMillivolts(float volts);

}  // namespace irisk
