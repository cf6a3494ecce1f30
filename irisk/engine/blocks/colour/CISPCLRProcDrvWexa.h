// The generation-12 colour-processing driver: one channel's colour block (sections 34 and 35) in
// its register shadow. Besides the register setters it computes the YSH, local-contrast, HPP and
// blender programming and the reciprocal registers of tone mapping and thumbnails.
//
// Called on the algorithm control's task only; the register image is the state.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/engine/blocks/CISPCLRProcDrv.h"

namespace irisk {

// Binds one channel's colour block to a register image: construction attaches the image, builds
// two sub-drivers over it and resets the block, and later calls encode their arguments into
// register fields or look-up tables. The units are switched and configured separately, but a few
// calls depend on others: HPPConfig reads what the tone-mapping setters have left, and the white
// blend weights stay zero until they are computed. Some methods share a field, and there the last
// call decides.
class CIspHWRegConfigWexa;
class CISPGOCDrvWexa;

// Owns the two sub-drivers and the blend weights, and borrows the register image, which must
// outlive it.
class CISPCLRProcDrvWexa : public CISPCLRProcDrv {
 public:
  // Offset that the constructor looks up once to find the id that SectionId returns.
  static constexpr uint32_t kSectionLookup = 0x94F9C;
  /// (register, value) pairs of the block's reset data that a build may supply: the hardware's
  /// own set is not part of this tree, so none by default, and nothing depends on their contents.
  static inline std::span<const uint32_t> suppliedDefaults{};
  // Start of the sub-block that the first gain/offset/clip driver works on; the second one's
  // starts 0x128 bytes further on.
  static constexpr uint32_t kGoc1Block = 0x68240;
  static constexpr uint32_t kGoc2Block = 0x68368;
  static constexpr uint32_t kThumbnails = 6;
  // 128 steps need 129 entries to include both ends: entry k stands for the share (128 - k) / 128,
  // from 1 down to 0.
  static constexpr uint32_t kBlendWeightEntries = 129;

  /// Resets the block.
  CISPCLRProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config);
  ~CISPCLRProcDrvWexa() override;

  /// The block's default pairs, the LTM defaults, YSH's initial programming, and the blender and
  /// HPP bypassed.
  int Reset() override;

  // Array parameters such as these are plain pointers to the compiler, so the lengths 3 and 9 in
  // the signatures are for the caller to keep.
  int SBMwMixCSCOffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int SBMwMixCSCCoefficientsSet(const int16_t coefficients[9]) override;
  // The buffer is not const because write chooses the direction: true copies it into the table,
  // false fills it from the table. The index first has no effect.
  int SBMWMixMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int IOConfigSBM(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                  uint32_t outHeight) override;
  int BEConfig(bool first, bool second) override;
  int BEHDRConfig(uint32_t mode, bool on) override;
  int LTCEnable(bool on) override;
  int LTMGTCEnable(bool on) override;
  int LTMGlobalCCMEnable(bool on) override;
  int LTMCCMEnable(bool on) override;
  // Also derives two reciprocals, of mid and of 65535 - mid, so that the three registers agree;
  // writing mid by another route would leave the reciprocals stale.
  int LTMCCMMidLuminance(uint16_t mid) override;
  int LTMHorzFiltEnable(bool on) override;
  int LTMLinFiltCoeffSet(uint16_t a, uint16_t b, uint16_t c) override;
  int LTMBypass(bool bypass) override;
  bool IsLTMBypass() override;
  bool IsLTCEnable() override;
  int GOC1Bypass(bool bypass) override;
  int GOC1GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) override;
  int GOC1GainsGet(uint32_t gains[3]) override;
  int GOC1OffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int GOC1OffsetGet(int32_t input[3], int32_t output[3]) override;
  int GOC1ClipSet(const int32_t low[3], const uint32_t high[3]) override;
  int GOC1ClipGet(int32_t low[3], uint32_t high[3]) override;
  int GOC1ClipCountGet(uint32_t low[3], uint32_t high[3]) override;
  int CCMBypass(bool bypass) override;
  int CCMCoefficientsSet(const int16_t coefficients[9]) override;
  int CCMCoefficientsGet(int16_t coefficients[9]) override;
  int CCMOffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int CCMOffsetGet(int32_t input[3], int32_t output[3]) override;
  int CCMClipSet(const int32_t low[3], const uint32_t high[3]) override;
  int CCMClipGet(int32_t low[3], uint32_t high[3]) override;
  int CCMClipCountGet(uint32_t low[3], uint32_t high[3]) override;
  int CSCBypass(bool bypass) override;
  int CSCCoefficientsSet(const int16_t coefficients[9]) override;
  int CSCCoefficientsGet(int16_t coefficients[9]) override;
  int CSCOffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int CSCOffsetGet(int32_t input[3], int32_t output[3]) override;
  int CSCClipSet(const int32_t low[3], const uint32_t high[3]) override;
  int CSCClipGet(int32_t low[3], uint32_t high[3]) override;
  int CSCClipCountGet(uint32_t low[3], uint32_t high[3]) override;
  int GammaBypass(bool bypass) override;
  bool IsGammaBypass() override;
  int GammaMemAccess(uint16_t* buffer, uint32_t first, uint32_t copy, uint32_t count,
                     bool write) override;
  int GOC2Bypass(bool bypass) override;
  int GOC2GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) override;
  int GOC2GainsGet(uint32_t gains[3]) override;
  int GOC2OffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int GOC2OffsetGet(int32_t input[3], int32_t output[3]) override;
  int GOC2ClipSet(const int32_t low[3], const uint32_t high[3]) override;
  int GOC2ClipGet(int32_t low[3], uint32_t high[3]) override;
  int GOC2ClipCountGet(uint32_t low[3], uint32_t high[3]) override;
  int CLUTBypass(bool bypass) override;
  bool IsCLUTBypass() override;
  int HistBypass(bool bypass) override;
  bool IsHistBypass() override;
  // Part of Reset, which passes 1 for both, so other settings made here last until the next Reset.
  int HistConfig(uint32_t a, uint32_t b) override;
  /// Start rounded up and end rounded down to multiples of 4.
  int HistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect HistRegionGet() override;
  int HistScaleOffsetSet(const uint32_t scale[3], const int32_t offset[3]) override;
  int HistScaleOffsetGet(uint32_t scale[3], int32_t offset[3]) override;
  int HistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int LTMRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect LTMRegionGet() override;
  // Offsets are stored as given but steps as 2^32 / step, so a larger step leaves a smaller number
  // in its register.
  int LTMGridConfig(int32_t offsetX, int32_t offsetY, uint32_t stepX, uint32_t stepY) override;
  int LTMGridSizeSet(uint32_t columns, uint32_t rows) override;
  /// No field on this block.
  int LTMBorderReplicationEnable(bool) override { return 0; }
  // Both values are stored as reciprocals; 0 is stored as 0.
  int LTMCompGainConfig(uint32_t a, uint32_t b) override;
  int LTMCoeffAvgYSet(int16_t r, int16_t g, int16_t b) override;
  int LTMCoeffAvgYGet(int16_t coefficients[3]) override;
  int LTMCoeffMaxYSet(uint16_t r, uint16_t g, uint16_t b) override;
  int LTMCoeffMaxYGet(uint16_t coefficients[3]) override;
  /// No field on this block: rewrites the configuration word as it is.
  int LTMPinWhiteEnable(bool on) override;
  int LTMwMixLUTEnable(bool on) override;
  int LTMSelMixSet(uint32_t mix) override;
  int LTMLumaShiftSet(uint32_t shift) override;
  // Fills the member table and writes no register.
  int BlendWeightWhiteLUTSet() override;
  int CompGainMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int WMixMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) override;
  // The interface has two spellings of this switch; forwarding keeps both on the same bit.
  int CLutBypass(bool bypass) override { return CLUTBypass(bypass); }
  int CLutConfig(bool first, bool second) override;
  int CLutOffsetSet(const int32_t input[3], const int32_t output[3]) override;
  int CLutMemAccess(uint16_t* buffer, uint32_t first, uint32_t count,
                    eClrProcCLUT_CLUTMemConfig_Component component, bool write) override;
  int CLutPreGammaAccess(uint16_t* buffer, uint32_t first, uint32_t count,
                         eClrProcCLUT_PreGammaMemConfig_Component component, bool write) override;
  int YSHBypass(bool bypass) override;
  // Works from scale, gain, level, variance, varianceValid and altCurve. The other arguments are
  // ignored, so meta may be null. It also clears the unit's bypass bit, so a YSHBypass(true) has
  // to come after it to take effect.
  int YSHProcess(sMetaData* meta, uint8_t scale, uint32_t gain, uint32_t postGain, uint16_t noise,
                 uint32_t exposure1, uint32_t exposure2, bool multiScale, bool mbnr, uint16_t level,
                 bool hr, float variance, float blackRange, bool varianceValid, bool ctf,
                 bool altCurve) override;
  // Uses scale, the three gains, mode and direct; f1, f2 and b1 are ignored. With direct set,
  // scale has no influence either. Clears the bypass bit as YSHProcess does.
  int LCEProcess(uint8_t scale, uint16_t g1, uint16_t g2, uint16_t g3, float f1, float f2, bool b1,
                 bool mode, bool direct) override;
  int CPPBypass(bool bypass) override;
  int BHistBypass(bool bypass) override;
  int HDECBypass(bool bypass) override;
  int HPPBypass(bool bypass) override;
  // Takes its mix switches, grid steps and offsets from the LTM registers, so it must follow
  // LTMGridConfig, LTMwMixLUTEnable and LTMSelMixSet, and be repeated after they change. A null
  // region leaves the region registers as they were.
  int HPPConfig(uint8_t a, uint8_t b, const sBTRegion* region, bool flag) override;
  int SBMBypass(bool bypass) override;
  // Writes a fixed set of values; none of the arguments changes the result. It leaves the bypass
  // alone, so after a Reset the unit stays off until SBMBypass(false).
  int SBMConfig(uint16_t width, uint16_t height, uint32_t level, uint32_t scale, bool a,
                bool b) override;
  int LocalHistogramEnable(bool on) override;
  int GlobalHistogramEnable(bool on) override;
  int GlobalHistogramOffsetScaleSet(const uint16_t offsets[4], const uint16_t scales[4]) override;
  int BHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect BHistRegionGet() override;
  int BHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect ThumbnailRegionGet() override;
  int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect LocalHistRegionGet() override;
  int GlobalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  sBTRect GlobalHistRegionGet() override;
  int ThumbnailEnable(uint32_t thumbnail, bool on) override;
  int ThumbnailConfig(uint32_t thumbnail, eCLRProcHITHThumbnailGenSel generation,
                      eCLRProcHITHThumbnailInputSel input) override;
  // Factors are taken as even numbers: an odd one loses its lowest bit, so 9 works as 8.
  int ThumbnailDownsampleFactorSet(uint32_t fx, uint32_t fy) override;
  int LocalHistogramConfig(eCLRProcHITHLocalHistInputSel input) override;
  int LocalHistogramBlockSizeSet(uint32_t width, uint32_t height) override;
  int LocalHistogramBlockSizeSet(uint32_t width0, uint32_t height0, uint32_t width1,
                                 uint32_t height1) override;
  int LocalHistogramOffsetScaleSet(uint32_t offset, uint32_t scale) override;
  int LocalHistogramOffsetScaleGet(uint32_t* offset, uint32_t* scale) override;
  int LocalHistogramShiftSet(uint32_t shift) override;
  int CPPHueSatLutEnable(bool on) override;
  int TileBypass(bool bypass) override;
  int TileConfig(uint32_t mode, bool on) override;
  int LCEBypass(bool bypass) override;
  int BECSC1Bypass(bool bypass) override;

  /// YSH's initial programming; part of every Reset.
  void YSHInit();

  // Fixed at construction; Reset does not look it up again.
  uint32_t SectionId() const { return sectionId_; }
  /// The two gain/offset/clip units as sub-drivers over the same registers.
  CISPGOCDrvWexa* GOC1Get() const { return goc1_; }
  // The driver keeps ownership, so the pointer is valid as long as the driver lives and must not
  // be deleted by the caller.
  CISPGOCDrvWexa* GOC2Get() const { return goc2_; }
  /// The white blend weights, 32768 (entry 0) down to 0, after BlendWeightWhiteLUTSet.
  const uint32_t* BlendWeightWhiteLut() const { return blendWeightWhiteLut_; }

 private:
  /// A table of the block through the register image; a copy the table lacks writes nothing.
  int TableAccess(uint32_t table, uint16_t* buffer, uint32_t count, uint32_t copy, bool write);
  int TableAccess(uint32_t table, uint32_t* buffer, uint32_t count, uint32_t copy, bool write);
  /// The six statistics regions: x in 13 bits (12 for LTM's), y in 13, other bits kept.
  void RegionWrite(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                   uint32_t xBits);
  sBTRect RegionRead(uint32_t start, uint32_t xBits);

  // Not owned. The register methods dereference it without a test, so it has to be a live object
  // throughout.
  CIspHWRegConfigWexa* regConfig_;
  uint32_t sectionId_;
  // Created in the constructor and deleted in the destructor. Reset does not replace it, so a
  // pointer from GOC1Get stays good across a Reset.
  CISPGOCDrvWexa* goc1_ = nullptr;
  CISPGOCDrvWexa* goc2_ = nullptr;
  const void* reserved_ = nullptr;  // cleared by every Reset
  // All zero until BlendWeightWhiteLUTSet has run. Reset does not clear it.
  uint32_t blendWeightWhiteLut_[kBlendWeightEntries] = {};
};

}  // namespace irisk
