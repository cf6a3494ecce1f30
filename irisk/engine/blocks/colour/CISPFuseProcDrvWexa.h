// The generation-12 fusion driver: the fusion block (section 53) in its register shadow. Besides
// the setters it writes the block's default configuration once per channel (FuseProcInit) and each
// frame's exposure-ratio gains and inverse-noise tables (FuseProcProcess).
//
// Called on the algorithm control's task only; the register image is the state.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPFuseProcDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;

class CISPFuseProcDrvWexa : public CISPFuseProcDrv {
 public:
  static constexpr uint32_t kSectionLookup = 0x5C000;
  static constexpr uint32_t kNoiseLevels = 33;
  static constexpr uint32_t kRadialEntries = 257;
  static constexpr uint32_t kNormalisationEntries = 35;

  /// Writes nothing.
  CISPFuseProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config);
  ~CISPFuseProcDrvWexa() override;

  void SetSrcSize(uint32_t width, uint16_t height) override;
  void FuseProcConfig(uint32_t mode) override;
  void MsFuseBypass(bool bypass) override;
  void MsFuseConfig(sFuseProcMSFuseConfig* config) override;
  void MsFuseNCCConfig(sFuseProcMSFuseNCCConfig* config) override;
  void MsFuseScaleNumSet(uint8_t count) override;
  void MsFuseLongGainSet(uint16_t g1, uint16_t g2) override;
  /// Five weights of each array, interleaved pair by pair.
  void MsFuseWeightsSet(uint16_t* first, uint16_t* second) override;
  void MsFuseMinDenWeightSet(uint16_t w1, uint16_t w2) override;
  /// Three offsets and nine coefficients.
  void MsFuseCSC1Set(uint32_t* offsets, uint16_t* coefficients) override;
  void MsFuseCSC2Set(uint32_t* offsets, uint16_t* coefficients) override;
  /// Five scales and the maximum.
  void MsFuseInvStdScaleMaxSet(sFuseProcInvStd* scales, sFuseProcInvStd maximum) override;
  void MsFuseParamPDSet(sFuseProcParamPD* first, sFuseProcParamPD* second) override;
  void MsFuseParamNCCSet(sFuseProcParamNCC* ncc, sFuseProcParamNCCMod* mod) override;
  /// Centre (x, y), two radial values and the radial gain's shift.
  void MsFuseRadGainconfig(uint16_t x, uint16_t y, uint8_t value1, uint8_t value2,
                           uint8_t shift) override;
  /// 257 entries.
  void MsFuseRadGainMemSet(uint16_t* table) override;
  void FuseBypass(bool bypass) override;
  void FuseConfig(sFuseProcFuseConfig* config) override;
  void FuseNCCConfig(sFuseProcFuseNCCConfig* config) override;
  void FuseLongGainSet(uint16_t g1, uint16_t g2) override;
  void FuseWeightsSet(uint16_t w1, uint16_t w2) override;
  void FuseMinDenWeightSet(uint16_t w1, uint16_t w2) override;
  void FuseOffsetSet(uint32_t o1, uint32_t o2) override;
  /// 33 entries.
  void FuseInvStdMemSet(sFuseProcInvStd* table) override;
  void FuseInvStdMaxSet(sFuseProcInvStd maximum) override;
  /// The first field of each record only.
  void FuseParamPDSet(sFuseProcParamPD* first, sFuseProcParamPD* second) override;
  void FuseParamNCCSet(sFuseProcParamNCC* ncc, sFuseProcParamNCCMod* mod) override;
  void FuseRadGainconfig(uint16_t x, uint16_t y, uint8_t value1, uint8_t value2,
                         uint8_t shift) override;
  void FuseRadGainMemSet(uint16_t* table) override;
  void SBSBypass(bool bypass) override;
  void SBSAIThreshSet(uint16_t t1, uint16_t t2, uint16_t t3) override;
  /// Four coefficients.
  void SBSAICoeffSet(uint8_t* coefficients) override;
  /// 35 entries.
  void SBSAINormMemSet(uint32_t* table) override;
  /// The block's default configuration, once per channel.
  void FuseProcInit(sFuseProcParam* param) override;
  /// One frame's exposure-ratio gains and inverse-noise tables.
  void FuseProcProcess(sMetaData* meta, sFuseProcParam* param) override;
  /// Each value in the block's range form, into bits 0-12 of its word (the other bits kept).
  virtual void Num2RangeData(float* values, sFuseProcInvStd* out, int count);

  uint32_t SectionId() const { return sectionId_; }

 private:
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
};

}  // namespace irisk
