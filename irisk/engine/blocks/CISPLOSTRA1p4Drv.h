// The face-detection block version 1.4. It is not programmed through the ISP's register image on
// this generation, so every operation is empty: a map size of 0 and a TME map of 24,576 bytes
// reach the caller, and the outputs that the caller cleared stay as the caller left them.

#pragma once

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CIspFDRegConfigWexa;

class CISPLOSTRA1p4Drv : public CISPLOSTRADrv {
 public:
  static constexpr uint32_t kTMEMapBytes = 0x6000;

  /// The face-detection register configuration is not kept; the block is not reset.
  CISPLOSTRA1p4Drv(const char* name, vrm::CObject* parent, CIspFDRegConfigWexa*)
      : CISPLOSTRADrv(name, parent) {}
  ~CISPLOSTRA1p4Drv() override = default;

  int Reset() override { return 0; }
  void SetPREOutputSize(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*, uint16_t*,
                        uint16_t*) override {}
  uint32_t GetPREMapSize() override { return 0; }
  void GetActualMapSize(uint16_t, uint16_t, const sBTRect*, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {}
  uint32_t GetFVAR() override { return 0; }
  uint32_t GetTMEMapSize() override { return kTMEMapBytes; }
};

}  // namespace irisk
