// The bases of the gain-offset-clip and lens-shading drivers: plain objects with a register base
// of their own in one of two banks.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// The register base and its two banks, as both bases keep them.
class CBankedBlock : public vrm::CObject {
 public:
  /// Only banks 0 and 1 exist: any other stops the firmware.
  virtual void RegisterBankSelect(eRegisterBankSelection bank);

 protected:
  CBankedBlock(const char* name, vrm::CObject* parent, uint64_t base, uint64_t bank0,
               uint64_t bank1)
      : CObject(name, parent), registerBase_(base), bankBase_{bank0, bank1} {}
  /// The base and bank lines of Info.
  void BankInfo() const;

  uint64_t registerBase_;
  uint64_t bankBase_[2];
  eRegisterBankSelection bankInUse_ = kRegisterBank0;
};

class CGOCDrv : public CBankedBlock {
 public:
  /// With one base there are no banks.
  CGOCDrv(const char* name, vrm::CObject* parent, uint64_t base)
      : CBankedBlock(name, parent, base, 0, 0) {}
  CGOCDrv(const char* name, vrm::CObject* parent, uint64_t bank0, uint64_t bank1)
      : CBankedBlock(name, parent, bank0, bank0, bank1) {}

  void Info() const override;

  virtual int Enable(bool enable) = 0;
  virtual int RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) = 0;
  virtual int RegionGet(sBTRect* region) = 0;
  virtual int GainSet(eColorChannel channel, uint16_t gain) = 0;
  virtual int OffsetsSet(eColorChannel channel, uint32_t pre, uint32_t post) = 0;
  virtual int ClipsSet(eColorChannel channel, uint32_t low, uint32_t high) = 0;
  virtual uint32_t GetLowCount(eColorChannel channel) = 0;
  virtual uint32_t GetHighCount(eColorChannel channel) = 0;
};

class CLSCDrv : public CBankedBlock {
 public:
  CLSCDrv(const char* name, vrm::CObject* parent, uint64_t bank0, uint64_t bank1)
      : CBankedBlock(name, parent, bank0, bank0, bank1) {}

  /// The Info of the lens-shading DMA that the generation-12 driver keeps.
  virtual void DMAInfo() = 0;
  virtual int Enable(bool enable) = 0;
  virtual int ConfigFirstPix(eFEFirstPixelType type) = 0;
  virtual int RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) = 0;
  virtual int RegionGet(sBTRect* region) = 0;
  virtual int GridIntervalSet(uint16_t x, uint16_t y, uint32_t value) = 0;
  virtual int GridAccessSet(uint16_t x, uint16_t y) = 0;
  virtual int GridOffsetSet(uint32_t x, uint32_t y) = 0;
  virtual int GridSpacingSet(uint16_t x, uint16_t y) = 0;
  virtual int LSCTableSet(void* table, uint32_t bytes) = 0;
  virtual int ConfigPixelFormat(eDMAPixelFormat format, eFEPixelPackType pack) = 0;
  virtual void LSCDMASizeConfig() {}
};

}  // namespace irisk
