/*
 * Checks the receiver trims and stores them in `receiverTrim_`; no register is written here. A
 * single value is checked once and copied to both trims, while longer lists go through `TrimSet`
 * value by value.
 */
#include "irisk/drivers/frontend/CLPDP.h"

#include "vrm/log/report.h"

namespace irisk {

bool CLPDP::TrimSet(uint32_t phy, uint32_t value) {
  if (value < kTrimMin || value > kTrimMax) {
    VRM_ERROR("%s: %s: Illegal LPDP iTrim value: 0x%x", Name(), "ReceiverTuningSet", value);
    return false;
  }
  receiverTrim_[phy] = value;
  return true;
}

int CLPDP::ReceiverTuningSet(const uint32_t* values, uint32_t count) {
  if (values == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL tuning param", Name(), "ReceiverTuningSet");
    return 1;
  }
  if (count == 0) {
    VRM_WARNING("%s: %s: Not enough tuning values for each PHY RX, expect %lu got %u", Name(),
                "ReceiverTuningSet", static_cast<unsigned long>(kTrims), count);
    return 1;
  }
  if (count == 1) {
    // Both trims or neither.
    if (values[0] < kTrimMin || values[0] > kTrimMax) {
      for (uint32_t phy = 0; phy < kTrims; ++phy) {
        VRM_ERROR("%s: %s: Illegal LPDP iTrim value: 0x%x", Name(), "ReceiverTuningSet", values[0]);
      }
      return 1;
    }
    receiverTrim_[0] = values[0];
    receiverTrim_[1] = values[0];
    return 0;
  }
  // Only a warning: the first two values are still applied and the result depends on them alone.
  if (count > kTrims) {
    VRM_WARNING("%s: %s: Number of tuning values exceed supported max %lu", Name(),
                "ReceiverTuningSet", static_cast<unsigned long>(kTrims));
  }
  int result = 0;
  for (uint32_t phy = 0; phy < kTrims; ++phy) {
    // A refusal does not end the loop. {20, 5} leaves trim 0 as it was, sets trim 1 to 5 and
    // returns 1.
    if (!TrimSet(phy, values[phy])) {
      result = 1;
    }
  }
  return result;
}

}  // namespace irisk
