// The generation-12 raw scaler: one of the two at the head of the raw path (window 0x3C000 or
// 0x40000). Sensor linearisation, fixed-pattern noise, zero bias, defective-pixel correction with
// its static and dynamic tables, phase-detection pixel correction, the phase-detection processor
// and black level (as sub-drivers), the horizontal scaler, crop, and the merge of the two scalers,
// whose registers lie outside the window (0x4004/0x400C/0x4000 and 0x4008/0x4010/0x8000).

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPRawScaleDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;
class CISPGOCDrvWexa;
class CISPPDPDrvWexa;

class CISPRawScaleDrvWexa : public CISPRawScaleDrv {
 public:
  static constexpr uint32_t kWindow0 = 0x3C000;
  static constexpr uint32_t kWindow1 = 0x40000;

  /// Makes the "PDP" and "BLC" sub-drivers and resets the block.
  CISPRawScaleDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                      uint32_t section, uint64_t windowBase);
  ~CISPRawScaleDrvWexa() override;

  /// Sets bits 3-5 of the defect-correction control.
  int Reset() override;
  int Standby(bool) override { return 0; }
  /// In's first pixel and size; `out` is not read.
  int IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig* out) override;
  void DPCInputStaticTableConfig(uint32_t address) override;
  void DPCOutputConfig(uint32_t address) override;
  void DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override;
  void PDCBypass(bool bypass) override;
  bool IsPDCBypass() override;
  void DPCDisable() override;
  void DPCConfigSettings(const sRawProcDPCSuleSettings* settings) override;
  void DPCConfig(const sRawProcDPCSuleConfig* config) override;
  void SLINBypass(bool bypass) override;
  void FPNRBypass(bool bypass) override;
  void SlinEnable(bool enable) override;
  void SLinMemAccess(eColorChannel channel, uint32_t* data, uint32_t first, uint32_t count,
                     bool write) override;
  void SLinOffsetInSet(eColorChannel channel, int32_t offset) override;
  void ZeroBiasSet(uint16_t bias) override;
  void PDCSetFP(const PDAF::ISP::PDC& pdc) override;
  void PDCSetConfigFP(const PDAF::ISP::PDC& pdc) override;
  bool IsFPCEnabled() override;
  bool IsDPCEnabled() override;
  int PDPBypass(bool bypass) override;
  bool IsPDPBypass() override;
  int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) override;
  int PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift, int32_t yShift) override;
  int PDPSetBlackLevel(int16_t level) override;
  void DynamicDPCOutputConfig(bool enable, uint32_t address) override;
  void FHSBypass(bool bypass) override;
  void FHSConfig(uint16_t inWidth, uint16_t outWidth) override;
  void MergeConfig(bool enable, uint32_t first0, uint32_t first1, uint32_t second0,
                   uint32_t second1, bool) override;
  /// The black-level stage.
  CISPGOCDrvWexa* BLCGet() const { return blc_; }
  /// The source size, into the window and into the merge size copy.
  void SetSrcSize(uint32_t width, uint32_t height);
  void SetCropSrcSize(uint32_t width, uint32_t height);
  void CropConfig(bool enable, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

  uint32_t Instance() const { return instance_; }
  uint64_t WindowBase() const { return windowBase_; }

 private:
  /// Whether the window is one of the two that have tables.
  bool HasTables() const { return windowBase_ == kWindow0 || windowBase_ == kWindow1; }
  /// Table `n` of this scaler's fifteen (0 is the linearisation table).
  uint32_t Table(uint32_t n) const;
  uint32_t Reg(uint32_t offset) const;
  void RegSet(uint32_t offset, uint32_t value) const;
  void RegModify(uint32_t offset, uint32_t keep, uint32_t bits) const;

  CIspHWRegConfigWexa* config_;
  uint32_t sectionId_;
  uint8_t instance_;
  uint64_t windowBase_;
  CISPPDPDrvWexa* pdp_ = nullptr;
  CISPGOCDrvWexa* blc_ = nullptr;
};

}  // namespace irisk
