/*
 * Turns coil drive codes into the supply voltage that the neediest coil requires. A lookup by
 * board number fills the parameter set. From it, each coil's need is the headroom plus the drops
 * over the shared resistance, the channel's own path and the coil itself, with the resistances
 * scaled for temperature. The largest need plus the margin is held to the supply's range, and two
 * converters turn volts into a regulator code or millivolts. The functions keep no state between
 * calls; the caller holds the parameters.
 */
#include "irisk/lens/lens_supply_voltage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"

namespace irisk {
namespace {

constexpr float kAmpsPerCode = 0.3f / 2048.0f;
constexpr float kCopperPerDegree = 0.00404f;  // relative rise of resistance per °C above 25 °C

struct sBoardRow {
  uint32_t boards[2];  // two boards share a row; a second 0 is none
  uint32_t generation;
  float path0[5];
  float coil1[3];
  float path1[5];
  float common;
};

constexpr sBoardRow kBoards[] = {
    {{0xA0, 0}, 10, {0.113f, 0.117f, 0.0653f, 0.1362f, 0.002f}, {}, {}, 0.097f},
    {{0xA1, 0}, 10, {0.085f, 0.122f, 0.1136f, 0.103f, 0.005f}, {}, {}, 0.08f},
    {{0xA2, 0xA4},
     10,
     {0.119f, 0.1f, 0.0613f, 0.0749f, 0.03f},
     {13.131f, 13.988f, 13.338f},
     {0.097f, 0.111f, 0.0537f, 0.0784f, 0.002f},
     0.072f},
    {{0xAC, 0xAD},  // Kq8x
     12,
     {0.302f, 0.35f, 0.22529f, 0.0f, 0.131f},
     {14.0f, 14.0f, 16.0f},
     {0.292f, 0.218f, 0.22529f, 0.0f, 0.118f},
     0.004f},
    {{0xAE, 0}, 12, {0.113f, 0.117f, 0.0653f, 0.1362f, 0.002f}, {}, {}, 0.11f},  // Kq57
    {{0xAF, 0}, 12, {0.409f, 0.249f, 0.22529f, 0.0f, 0.0966f}, {}, {}, 0.004f},  // Wq218
};

// Boards of generation 12 whose supply is fixed: no dynamic voltage, and nothing to say about it.
constexpr uint32_t kFixedSupplyBoards[] = {7, 8};

// The sign is only the direction of the current, so just its size counts: -1024 is 0.15 A.
float Amps(int16_t code) { return std::fabs(static_cast<float>(code) * kAmpsPerCode); }

float Sum(const float (&terms)[5]) {
  float sum = 0.0f;
  for (float term : terms) {
    sum += term;
  }
  return sum;
}

}  // namespace

bool DynamicVoltageBoardParams(uint32_t board, uint32_t generation, sDynamicVoltageParams* params,
                               bool* quiet) {
  *quiet = false;
  for (const sBoardRow& row : kBoards) {
    // Board number 0 is skipped because it would match the empty second slot of the rows that list
    // one board.
    if (board == 0 || (row.boards[0] != board && row.boards[1] != board)) {
      continue;
    }
    *params = {};
    params->generation = row.generation;
    // Only channel 0 keeps these defaults. The row's coil1 replaces channel 1's just below, with
    // zeros where the board lists none.
    for (float(&coils)[3] : params->coil) {
      coils[0] = 14.0f;
      coils[1] = 14.0f;
      coils[2] = 16.0f;
    }
    std::copy(std::begin(row.coil1), std::end(row.coil1), params->coil[1]);
    std::copy(std::begin(row.path0), std::end(row.path0), params->path[0]);
    std::copy(std::begin(row.path1), std::end(row.path1), params->path[1]);
    params->common = row.common;
    params->headroom[0] = 0.1f;
    params->headroom[1] = 0.2f;
    params->lower = 1.8f;
    params->upper = 3.0f;
    params->minimum = 1.7f;
    params->maximum = 3.6f;
    params->secondChannelIgnored = board == 0xA1;
    return true;
  }
  if (generation == 12) {
    *quiet = std::find(std::begin(kFixedSupplyBoards), std::end(kFixedSupplyBoards), board) !=
             std::end(kFixedSupplyBoards);
  }
  return false;
}

// Example for board 0xAC at 25 °C, margin 0.2 V, focus code 640 on channel 0 alone: 0.09375 A
// needs 1.5 V over the 16 ohm coil, about 0.095 V over path and common, and 0.3 V of headroom, so
// about 2.09 V with the margin. At rest the sum is 0.5 V, which is raised to 1.8 V.
float DynamicVoltageRequired(const sDynamicVoltageParams& params, sDynamicVoltageCurrent first,
                             sDynamicVoltageCurrent second, float temperature, float margin) {
  const float currents[2][3] = {{Amps(first.a), Amps(first.b), Amps(first.focus)},
                                {Amps(second.a), Amps(second.b), Amps(second.focus)}};
  const float k = (temperature - 25.0f) * kCopperPerDegree + 1.0f;
  const float total[2] = {currents[0][0] + currents[0][1] + currents[0][2],
                          currents[1][0] + currents[1][1] + currents[1][2]};
  // Both channels' currents flow through the common part, so a drive on one raises the need of the
  // other.
  const float common = (total[0] + total[1]) * k * params.common;
  float required = 0.0f;
  for (int channel = 0; channel < 2; ++channel) {
    const float base = common + total[channel] * k * Sum(params.path[channel]);
    for (int coil = 0; coil < 3; ++coil) {
      const float v = params.headroom[0] + params.headroom[1] + base +
                      k * currents[channel][coil] * params.coil[channel][coil];
      if (!(v <= required)) {  // a value that is no number wins, and is caught below
        required = v;
      }
    }
  }
  required += margin;
  const float lower = std::max(params.lower, params.minimum);
  const float upper = std::min(params.upper, params.maximum);
  // A temperature or drive that is no number must not ask for no supply: it gets the most.
  return std::isfinite(required) ? std::clamp(required, lower, upper) : upper;
}

uint32_t DynamicVoltageCode(float volts) {
  // Voltages below 1.8 V give code 0, and 2.3 V gives 80. The cap of 255 is reached just under 3.4
  // V, above the 3.0 V that the board parameters allow.
  const float steps = std::max(volts - 1.8f, 0.0f) / 0.00625f;
  return std::min(base::SaturatingCast<uint32_t>(steps), 255u);
}

uint32_t DynamicVoltageMillivolts(float volts) {
  return base::SaturatingCast<uint32_t>(volts * 1000.0f);
}

}  // namespace irisk
