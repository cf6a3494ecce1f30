#include "irisk/drivers/frontend/CLSCDrvWexa.h"

#include <algorithm>

#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CGOCDrvWexa.h"

namespace irisk {
namespace {

namespace lsc {
constexpr base::Register32 kControl{0x00};
constexpr base::Field kBypass{.shift = 0};
constexpr base::Register32 kRegionStart{0x0C};
constexpr base::Register32 kRegionEnd{0x10};
constexpr base::Register32 kFirstPixel{0x14};
constexpr base::Field kFirstPixelType{.shift = 0, .width = 2};
constexpr base::Register32 kStepX{0x18};
constexpr base::Register32 kStepY{0x1C};
constexpr base::Register32 kSpacing{0x20};
constexpr base::Field kSpacingX{.shift = 0, .width = 2};
constexpr base::Field kSpacingY{.shift = 16, .width = 2};
constexpr base::Register32 kOffsetX{0x24};
constexpr base::Register32 kOffsetY{0x28};
constexpr uint32_t kOffsetBits = 0x1FFFFFFF;
}  // namespace lsc

/// 2^32 / (interval + 1) in 32 bits: an interval of 0 gives 2^32, which is 0.
uint32_t GridStep(uint16_t interval) {
  return static_cast<uint32_t>((uint64_t{1} << 32) / (uint64_t{interval} + 1));
}

struct sAxis {
  uint16_t size;
  uint16_t first;
};

/// One axis of the window: the grid points that the region's first and last pixels fall between,
/// in either phase of the grid, and two more.
sAxis WindowAxis(uint64_t step, uint64_t offset, uint64_t phase, uint64_t start, uint64_t end,
                 uint64_t firstMask) {
  const uint64_t base = offset << 17 | 0x10000;
  const uint64_t p = start * step + base;
  const uint64_t first = std::min((p >> 32) & firstMask, ((p - phase) >> 32) | 1);
  const uint64_t q = (end - 1) * step + base;
  const uint64_t last = std::max((q >> 32) & 0xFFFE, ((q - phase) >> 32) | 1);
  return {static_cast<uint16_t>(last - first + 3), static_cast<uint16_t>(first)};
}

}  // namespace

CLSCDrvWexa::CLSCDrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0, uint64_t bank1,
                         uint64_t dmaBank0, uint64_t dmaBank1)
    : CLSCDrv(name, parent, bank0, bank1),
      dma_(new CDMADrvWexaSrc("LSCDMA", this, dmaBank0, dmaBank1)) {}

CLSCDrvWexa::~CLSCDrvWexa() { delete dma_; }

void CLSCDrvWexa::Info() const {
  CObject::Info();
  BankInfo();
}

void CLSCDrvWexa::RegisterBankSelect(eRegisterBankSelection bank) {
  CBankedBlock::RegisterBankSelect(bank);
  dma_->RegisterBankSelect(bank);
}

void CLSCDrvWexa::DMAInfo() { dma_->Info(); }

int CLSCDrvWexa::Enable(bool enable) {
  Registers().Update(lsc::kControl, lsc::kBypass, !enable);
  if (!enable) {
    dma_->Enable(false);
  }
  return 0;
}

int CLSCDrvWexa::ConfigFirstPix(eFEFirstPixelType type) {
  Registers().Write(lsc::kFirstPixel, lsc::kFirstPixelType(type));
  return 0;
}

int CLSCDrvWexa::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  Registers().Write(lsc::kRegionStart, goc_region::Pack(x0, y0));
  Registers().Write(lsc::kRegionEnd, goc_region::Pack(x1, y1));
  return 0;
}

int CLSCDrvWexa::RegionGet(sBTRect* region) {
  *region =
      goc_region::Unpack(Registers().Read(lsc::kRegionStart), Registers().Read(lsc::kRegionEnd));
  return 0;
}

int CLSCDrvWexa::GridIntervalSet(uint16_t x, uint16_t y, uint32_t) {
  Registers().Write(lsc::kStepX, GridStep(x));
  Registers().Write(lsc::kStepY, GridStep(y));
  return 0;
}

int CLSCDrvWexa::GridOffsetSet(uint32_t x, uint32_t y) {
  Registers().Write(lsc::kOffsetX, x & lsc::kOffsetBits);
  Registers().Write(lsc::kOffsetY, y & lsc::kOffsetBits);
  return 0;
}

int CLSCDrvWexa::GridSpacingSet(uint16_t x, uint16_t y) {
  Registers().Write(lsc::kSpacing, lsc::kSpacingX(x) | lsc::kSpacingY(y));
  return 0;
}

int CLSCDrvWexa::LSCTableSet(void* table, uint32_t bytes) {
  dma_->DMAConfigBaseStride(table, static_cast<uint16_t>(bytes & 0xFFFF));
  dma_->Enable(table != nullptr);
  return 0;
}

int CLSCDrvWexa::ConfigPixelFormat(eDMAPixelFormat format, eFEPixelPackType pack) {
  return dma_->ConfigFormat(format, pack, eDMACompandExpandType{0});
}

void CLSCDrvWexa::LSCDMASizeConfig() {
  const base::RegisterBlock registers = Registers();
  const uint32_t start = registers.Read(lsc::kRegionStart);
  const uint32_t end = registers.Read(lsc::kRegionEnd);
  const uint32_t spacing = registers.Read(lsc::kSpacing);
  const sAxis x =
      WindowAxis(registers.Read(lsc::kStepX), registers.Read(lsc::kOffsetX) & lsc::kOffsetBits,
                 uint64_t{lsc::kSpacingX.Get(spacing)} << 31, goc_region::kX.Get(start),
                 goc_region::kX.Get(end), 0x7FFE);
  const sAxis y =
      WindowAxis(registers.Read(lsc::kStepY), registers.Read(lsc::kOffsetY) & lsc::kOffsetBits,
                 uint64_t{lsc::kSpacingY.Get(spacing)} << 31, goc_region::kY.Get(start),
                 goc_region::kY.Get(end), 0x7FFE);
  dma_->SrcSizeSet(x.size, y.size);
  dma_->OffsetSet(x.first, y.first);
}

void GetLSCDMASetting(uint32_t stepX, uint32_t stepY, uint32_t phaseX, uint32_t phaseY,
                      uint32_t offsetX, uint32_t offsetY, uint16_t startX, uint16_t startY,
                      uint16_t endX, uint16_t endY, uint16_t* width, uint16_t* height,
                      uint16_t* firstX, uint16_t* firstY) {
  const sAxis x = WindowAxis(stepX, offsetX, uint64_t{phaseX} << 31, startX, endX, 0xFFFE);
  const sAxis y = WindowAxis(stepY, offsetY, uint64_t{phaseY} << 31, startY, endY, 0xFFFE);
  *width = x.size;
  *height = y.size;
  *firstX = x.first;
  *firstY = y.first;
}

}  // namespace irisk
