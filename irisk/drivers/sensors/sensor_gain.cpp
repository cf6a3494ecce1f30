/*
 * Turns a requested gain into a register code, by formula or by walking a table, and hands back
 * through the same argument the gain that the code really gives.
 */
#include "irisk/drivers/sensors/sensor_gain.h"

#include <algorithm>

namespace irisk {

uint32_t AnalogGainCodeQuery(uint16_t& gain, uint32_t maxCode) {
  // Below 1x the code would go negative: the sensor has no gain under 1x.
  const uint32_t request = std::max<uint32_t>(gain, kUnityGain);
  // Holding the code to 255 at most keeps the divisor 256 - code at 1 or more.
  const uint32_t limit = std::min<uint32_t>(maxCode, kUnityGain - 1);
  uint32_t code = std::min<uint32_t>(kUnityGain - 65536 / request, limit);
  uint32_t achieved = 65536 / (kUnityGain - code);
  // The truncated division can overshoot: 1000 gives code 191 and gain 1008, so the code drops to
  // 190 and the gain to 992.
  if (achieved > request && code != 0) {
    --code;
    achieved = 65536 / (kUnityGain - code);
  }
  gain = static_cast<uint16_t>(achieved);
  return code;
}

uint32_t GainTableQuery(const sGainTableEntry* table, uint32_t count, uint16_t& gain) {
  if (table == nullptr || count == 0) {
    return 0;
  }
  uint32_t answer = count - 1;
  for (uint32_t i = 1; i < count; ++i) {
    if (table[i].gain > gain) {
      answer = i - 1;
      break;
    }
  }
  gain = table[answer].gain;
  return table[answer].code;
}

}  // namespace irisk
