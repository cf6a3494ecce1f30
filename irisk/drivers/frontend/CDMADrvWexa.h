// The generation-12 DMA channels of the front end: a write channel (into memory) and a read
// channel (out of it). Both have the same registers in different places; only the write channel
// has a region and compression.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "base/registers.h"
#include "irisk/abi/host_metadata_dma.h"
#include "irisk/drivers/frontend/CDMADrv.h"

namespace irisk {

class CDMADrvWexa : public CDMADrv {
 public:
  /// Where a channel kind keeps its registers.
  struct sLayout {
    base::Register32 enable;
    base::Register32 blocks;
    base::Register32 compand;
    base::Register32 format;
    base::Register32 address;
    base::Register32 stride;
    base::Register32 offset;
    base::Register32 size;
    base::Register32 scale;
  };

  int Reset() override { return 1; }
  int Standby(bool) override { return 1; }
  void Info() const override;

  int Config(uint16_t width, uint16_t height, eDMAPixelFormat format, eFEPixelPackType pack,
             eDMACompandExpandType expand) override;
  int ConfigFormat(eDMAPixelFormat format, eFEPixelPackType pack,
                   eDMACompandExpandType expand) override;
  int Enable(bool enable) override;
  int RTTraffic(bool) override { return 0; }
  int DMAConfigBaseStride(void* address, uint16_t stride) override;
  int DMAConfig(void* address, uint16_t stride, uint16_t x, uint16_t y) override;
  int PixelScaleOffsetConfig(uint16_t scale, uint16_t offset, bool option) override;
  void CompandSet(bool compand, bool expand) override;
  /// Fills the channel's DMA section when it is enabled and the service gives one; 0, or 1 when
  /// there was nothing to fill.
  int DMAConfigInfoGet(uint32_t channel, sCIspMetaDataShared* metadata, size_t length) override;

  bool IsEnabled() const;

 protected:
  CDMADrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base,
              const sLayout& layout)
      : CDMADrv(name, parent, bank0Base, bank1Base), layout_(layout) {}

  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  const sLayout& layout_;
};

class CDMADrvWexaDst : public CDMADrvWexa {
 public:
  CDMADrvWexaDst(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base);

  int CmpEnable(bool enable) override;
  void CmpEnableGet(uint8_t* enabled) override;
  int DMACmpConfig(void*, uint32_t, uint32_t) override { return 0; }
  int DMACmpConfig(void* address, uint32_t length, uint32_t extra, uint32_t value) override;
  int RegionSet(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
  void RegionGet(uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) override;
  uint32_t DMACmpTileOffsetGet() override;
};

class CDMADrvWexaSrc : public CDMADrvWexa {
 public:
  CDMADrvWexaSrc(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base);

  int CmpEnable(bool) override { return 0; }
  int DMACmpConfig(void*, uint32_t, uint32_t) override { return 0; }
  int DMACmpConfig(void*, uint32_t, uint32_t, uint32_t) override { return 0; }
  int RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  void SrcSizeSet(uint16_t width, uint16_t height) override;
  void OffsetSet(uint16_t x, uint16_t y) override;
};

}  // namespace irisk
