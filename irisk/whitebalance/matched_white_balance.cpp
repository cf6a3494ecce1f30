// The master's matched entry into a camera's frame.

#include "irisk/whitebalance/matched_white_balance.h"

#include <algorithm>
#include <cstdint>

namespace irisk {

void ApplyMatchedEntry(sMetaData* meta, const sSlaveCameraAWBParam& entry) {
  sMetaMatchedWhitePoint& wb = meta->matchedWhitePoint;
  const auto gain16 = [](uint32_t value) {
    return static_cast<uint16_t>(std::min(value, 0xFFFFu));
  };
  wb.cct = entry.cct;
  wb.calibrationGain[0] = entry.calibrationGainR;
  wb.calibrationGain[1] = entry.calibrationGainB;
  for (unsigned i = 0; i < 3; ++i) {
    wb.gain[i] = gain16(entry.gain[i]);
    wb.calibratedGain[i] = gain16(entry.calibratedGain[i]);
  }
  for (unsigned i = 0; i < 9; ++i) {
    wb.ccm[i] = static_cast<uint16_t>(entry.ccm[i]);
  }
  wb.x = entry.x;
  wb.y = entry.y;
  wb.daylight = entry.detection;
  // The spread of the calibrated gains is taken in 32 bits: a spread of 16:1 or more would wrap
  // in 16 and divide by nothing.
  const uint32_t largest =
      std::max({wb.calibratedGain[0], wb.calibratedGain[1], wb.calibratedGain[2]});
  const uint32_t smallest =
      std::min({wb.calibratedGain[0], wb.calibratedGain[1], wb.calibratedGain[2]});
  const uint32_t spread = smallest == 0 ? 0 : 4096 * largest / smallest;
  wb.ratio = gain16(spread);
  for (unsigned i = 0; i < 3; ++i) {
    // With no spread the gains stand as they are.
    wb.normalisedGain[i] =
        spread == 0 ? wb.calibratedGain[i] : gain16(uint32_t{wb.calibratedGain[i]} * 4096 / spread);
  }
  const uint16_t* applied = meta->wbGainsNormalised != 0 ? wb.normalisedGain : wb.calibratedGain;
  const uint16_t gains[4] = {applied[0], applied[1], applied[1], applied[2]};
  std::copy_n(gains, 4, meta->wbGain);
}

}  // namespace irisk
