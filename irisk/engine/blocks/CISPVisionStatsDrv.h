// The vision statistics block's driver interface: the block's input, its pre-processing, noise
// filter, PDP and MMS switches and its global look-up table, in the order that every generation
// fills. The input record and the pre-processing kinds are those of the block's direct driver.

#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CVisionStatsDrv.h"
#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CISPVisionStatsDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPVisionStatsDrv() override = 0;

  /// The input size, and the input select from the record's 2-bit `depth` field.
  virtual int InputConfig(const sVisionDrvIOConfig* config) = 0;
  virtual int PDPEnable(bool on) = 0;
  virtual int VNFEnable(bool on) = 0;
  /// Does nothing here.
  virtual int MMSEnable(bool) { return 0; }
  virtual int PreProcessingScaleFactorSet(uint8_t horizontal, uint8_t vertical) = 0;
  virtual int PreProcessingConfig(eVisionDrvPreInputPixType pixelType,
                                  eVisionDrvPreDownSize downSize, bool on) = 0;
  virtual int PreProcessingOffsetSet(uint16_t a, uint16_t b) = 0;
  virtual int PreProcessingLumaCoeffSet(uint8_t r, uint8_t g, uint8_t b) = 0;
  virtual int GlobalLutConfig(bool on) = 0;
  virtual int GlobalLutMemAccess(uint8_t* values, uint8_t first, uint8_t count, bool write) = 0;
  /// Does nothing here.
  virtual int SetPipe0SrcFrame(uint32_t, uint32_t) { return 0; }
};

inline CISPVisionStatsDrv::~CISPVisionStatsDrv() = default;

}  // namespace irisk
