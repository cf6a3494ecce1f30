// The base of the front end's DMA drivers, with the names and sizes of the pixel formats they
// write.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"

namespace irisk {

struct sCIspMetaDataShared;

class CDMADrv : public CDeviceDriver {
 public:
  CDMADrv(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base)
      : CDeviceDriver(name, parent, bank0Base, bank1Base) {}

  /// "UNKNOWN" for a value that names no format; above 40 stops the firmware.
  static const char* GetDMAPixelFormatString(eDMAPixelFormat format);
  /// 0 for a value that names no format; above 40 stops the firmware.
  static uint32_t GetBitsPerPixel(eDMAPixelFormat format);

  virtual int Config(uint16_t width, uint16_t height, eDMAPixelFormat format, eFEPixelPackType pack,
                     eDMACompandExpandType compand) = 0;
  virtual int ConfigFormat(eDMAPixelFormat format, eFEPixelPackType pack,
                           eDMACompandExpandType compand) = 0;
  virtual int Enable(bool enable) = 0;
  virtual int CmpEnable(bool enable) = 0;
  virtual void CmpEnableGet(uint8_t*) {}
  virtual int DMAConfig(void* address, uint16_t stride, uint16_t x, uint16_t y) = 0;
  virtual int RTTraffic(bool realTime) = 0;
  virtual int DMACmpConfig(void* address, uint32_t a, uint32_t b) = 0;
  virtual int DMACmpConfig(void* address, uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual int DMAConfigBaseStride(void* address, uint16_t stride) = 0;
  virtual int PixelScaleOffsetConfig(uint16_t scale, uint16_t offset, bool enable) = 0;
  virtual int RegionSet(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = 0;
  virtual void RegionGet(uint32_t*, uint32_t*, uint32_t*, uint32_t*) {}
  /// Describes this channel's buffer in the DMA section of the `length` bytes of host metadata at
  /// `metadata`; nothing is written outside them.
  virtual int DMAConfigInfoGet(uint32_t channel, sCIspMetaDataShared* metadata, size_t length) = 0;
  virtual void CompandSet(bool, bool) {}
  virtual void SrcSizeSet(uint16_t, uint16_t) {}
  virtual void OffsetSet(uint16_t, uint16_t) {}
  virtual uint32_t DMACmpTileOffsetGet() { return 0; }
};

}  // namespace irisk
