// The generation-12 lens-shading block of a statistics pipe: a gain grid over a region, whose table
// a read DMA fetches from memory. The DMA's window follows from the grid and the region.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CBankedBlock.h"

namespace irisk {

class CDMADrvWexaSrc;

/// The table window that the lens-shading DMA reads for a grid and a region, per axis: its size in
/// grid points and its first point.
struct sLSCDMAWindow {
  uint16_t width;
  uint16_t height;
  uint16_t firstX;
  uint16_t firstY;
};

class CLSCDrvWexa : public CLSCDrv {
 public:
  /// Makes the child read DMA "LSCDMA" on the two DMA banks.
  CLSCDrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0, uint64_t bank1,
              uint64_t dmaBank0, uint64_t dmaBank1);
  ~CLSCDrvWexa() override;

  void Info() const override;
  void RegisterBankSelect(eRegisterBankSelection bank) override;

  void DMAInfo() override;
  /// Turning the block off also turns its DMA off.
  int Enable(bool enable) override;
  int ConfigFirstPix(eFEFirstPixelType type) override;
  int RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  int RegionGet(sBTRect* region) override;
  /// Each step is 2^32 / (interval + 1), cut to 32 bits; the third argument is not used.
  int GridIntervalSet(uint16_t x, uint16_t y, uint32_t unused) override;
  int GridAccessSet(uint16_t, uint16_t) override { return 0; }
  int GridOffsetSet(uint32_t x, uint32_t y) override;
  int GridSpacingSet(uint16_t x, uint16_t y) override;
  /// The DMA reads `bytes` & 0xFFFF from `table` as its stride, and runs only for a table.
  int LSCTableSet(void* table, uint32_t bytes) override;
  int ConfigPixelFormat(eDMAPixelFormat format, eFEPixelPackType pack) override;
  /// The DMA's window from the block's own grid and region registers.
  void LSCDMASizeConfig() override;

  CDMADrvWexaSrc* DMAGet() const { return dma_; }

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  CDMADrvWexaSrc* dma_;
};

/// The DMA window from explicit values. Unlike the block's own computation it takes each phase
/// whole (not two bits) and each grid offset whole (not 29 bits), and rounds the first point of the
/// region start down within 16 bits rather than 15.
void GetLSCDMASetting(uint32_t stepX, uint32_t stepY, uint32_t phaseX, uint32_t phaseY,
                      uint32_t offsetX, uint32_t offsetY, uint16_t startX, uint16_t startY,
                      uint16_t endX, uint16_t endY, uint16_t* width, uint16_t* height,
                      uint16_t* firstX, uint16_t* firstY);

}  // namespace irisk
