// The base of the sensor-interface driver, which takes a sensor's pixels into the front end. Every
// operation does nothing here; the generation-12 driver gives them their registers.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"

namespace irisk {

class CDMADrv;

// Code that holds this base can call any operation on any interface: those not overridden are
// silently ignored, and the getters return null or 0.
class CSensorInterface : public CDeviceDriver {
 public:
  /// The phase-detection pixel masks: pair k goes to the registers of index k.
  struct PDMParams {
    // The generation-12 driver drops bit 3 and bits 29-31 of each word.
    uint32_t mask[8][2];
    // Each word packs two 13-bit values, in bits 0-12 and 16-28.
    uint32_t pairs13[8][2];
    // Each word packs two 11-bit values, in bits 0-10 and 16-26.
    uint32_t pairs11[8][2];
  };

  CSensorInterface(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base)
      : CDeviceDriver(name, parent, bank0Base, bank1Base) {}

  int Reset() override { return 1; }
  int Standby(bool) override { return 1; }

  virtual void AttachFEP(uint64_t) {}
  virtual void DettachFEP() {}
  virtual void Enable(bool, bool) {}
  virtual void SpareSifOp() {}
  virtual void Config(uint16_t, uint16_t, eFEPixelFormat) {}
  virtual void FEPCropEanble(bool) {}
  virtual void ConfigFEPSrcSize(uint16_t, uint16_t) {}
  virtual void Crop(uint16_t, uint16_t, uint16_t, uint16_t) {}
  virtual void PixelScaleOffsetConfig(uint16_t, uint16_t) {}
  virtual void StatPixelScaleOffsetConfig(uint16_t, uint16_t) {}
  // The outputs are not written here, so a caller must set its variables beforehand; the same goes
  // for GetConfigInfo.
  virtual void TimeCodeGet(uint32_t*, uint32_t*) {}
  virtual void BinConfig(bool, uint16_t, uint16_t) {}
  virtual void SifDMAPacked(bool) {}
  // In the generation-12 driver an input of 0 means that the board wiring of the channel decides.
  virtual void InputSet(eImageSensorInterface, uint64_t) {}
  virtual CDMADrv* InputDMAGet() const { return nullptr; }
  virtual CDMADrv* OutputDMAGet() const { return nullptr; }
  virtual CDMADrv* ThumbOutputDMAGet() const { return nullptr; }
  virtual CDMADrv* FEPOutputDMAGet() const { return nullptr; }
  virtual uint64_t GetConnectivityMapping(uint64_t) { return 0; }
  virtual void UpdateBandwidth(uint32_t, uint32_t) {}
  virtual void ThumbConfig(bool, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}
  virtual void ThumbDownScaleSet(uint16_t, uint16_t) {}
  // Both arrays need as many entries as the count says, though the generation-12 driver reads no
  // more than four of each.
  virtual void PreClipSet(uint16_t*, uint16_t*, uint16_t, uint32_t) {}
  virtual void PDMSetParams(const PDMParams&) {}
  virtual void SifrSplitConfig(bool, uint16_t) {}
  virtual void EnableFEPDualBankWr(bool) {}
  virtual void GetConfigInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*) {}
};
// Three arrays of 8 pairs of 4-byte words: 3 x 8 x 2 x 4 = 192.
ASSERT_SIZE(CSensorInterface::PDMParams, 192);

}  // namespace irisk
