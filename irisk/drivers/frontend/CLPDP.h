// The base of the LPDP serial-link receivers: what every generation has, the two receiver trims
// that tune its PHYs' receivers. A trim takes effect the next time its PHY starts.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

class CLPDP : public CDeviceDriver {
 public:
  /// One trim for each PHY.
  static constexpr uint32_t kTrims = 2;
  static constexpr uint32_t kTrimMin = 1;
  static constexpr uint32_t kTrimMax = 15;
  static constexpr uint32_t kTrimDefault = 8;

  CLPDP(const char* name, vrm::CObject* parent, uint64_t registerBase)
      : CDeviceDriver(name, parent, registerBase) {}

  /// One value sets both trims, two set one each, more are cut to two. 0 when every value that
  /// was given is accepted (1 to 15), 1 otherwise; a refused value leaves its trim alone.
  virtual int ReceiverTuningSet(const uint32_t* values, uint32_t count);
  /// The link's error count for the channel's current configuration; none here.
  virtual uint32_t ErrorCheck(uint32_t /*channel*/, uint16_t /*configuration*/,
                              int /*assignment*/) {
    return 0;
  }

  uint32_t ReceiverTrimGet(uint32_t phy) const { return phy < kTrims ? receiverTrim_[phy] : 0; }

 protected:
  uint32_t receiverTrim_[kTrims] = {kTrimDefault, kTrimDefault};

 private:
  bool TrimSet(uint32_t phy, uint32_t value);
};

}  // namespace irisk
