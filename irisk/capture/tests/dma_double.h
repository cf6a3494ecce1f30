// A DMA channel that takes every setting and does nothing with it, for tests that watch only a
// part of one.
#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CDMADrv.h"

namespace irisk::testing {

// Each override ignores its arguments, keeps no state and returns 0, so a test can derive from
// this class and override just the calls it wants to record.
class CQuietDma : public CDMADrv {
 public:
  explicit CQuietDma(const char* name) : CDMADrv(name, nullptr, 0, 0) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  int Config(uint16_t, uint16_t, eDMAPixelFormat, eFEPixelPackType,
             eDMACompandExpandType) override {
    return 0;
  }
  int ConfigFormat(eDMAPixelFormat, eFEPixelPackType, eDMACompandExpandType) override { return 0; }
  int Enable(bool) override { return 0; }
  int CmpEnable(bool) override { return 0; }
  int DMAConfig(void*, uint16_t, uint16_t, uint16_t) override { return 0; }
  int RTTraffic(bool) override { return 0; }
  int DMACmpConfig(void*, uint32_t, uint32_t) override { return 0; }
  // A derived class that overrides just one of the two DMACmpConfig overloads hides the other from
  // calls made through its own type.
  int DMACmpConfig(void*, uint32_t, uint32_t, uint32_t) override { return 0; }
  int DMAConfigBaseStride(void*, uint16_t) override { return 0; }
  int PixelScaleOffsetConfig(uint16_t, uint16_t, bool) override { return 0; }
  int RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  // The metadata is left unwritten despite the 0 returned, so the caller's buffer keeps whatever
  // it held before.
  int DMAConfigInfoGet(uint32_t, sCIspMetaDataShared*, size_t) override { return 0; }
};

}  // namespace irisk::testing
