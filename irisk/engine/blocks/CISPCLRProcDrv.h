// The colour-processing block's driver interface: local tone mapping with its colour matrices, two
// gain/offset/clip units, the colour-correction matrix, the colour look-up table, gamma, the
// colour-space conversion, local contrast, the histogram and thumbnail statistics, and in the
// block's second half the blender, the HPP and YSH units, colour post-processing, the block
// histogram and the back-end conversion. Operations are in the order that every generation fills.
//
// Setters answer 0; getters answer what the register image holds.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

struct sCIspMetaDataShared;
struct sMetaData;

/// The copy of the colour look-up table (one per colour component) that an access reaches; 0
/// writes every copy and reads the first.
enum eClrProcCLUT_CLUTMemConfig_Component : uint32_t {};
/// The copy of the look-up table's pre-gamma curve that an access reaches, as above.
enum eClrProcCLUT_PreGammaMemConfig_Component : uint32_t {};
/// A thumbnail's input (3 bits) and its generator (2 bits), as the statistics commands choose them.
enum eCLRProcHITHThumbnailInputSel : uint32_t {};
enum eCLRProcHITHThumbnailGenSel : uint32_t {};
/// The local histogram's input (3 bits).
enum eCLRProcHITHLocalHistInputSel : uint32_t {};

class CISPCLRProcDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPCLRProcDrv() override = 0;

  /// The block has no DMA channels of its own: both do nothing.
  virtual void DMAInfo() {}
  virtual void HostMetaDataDMAConfigInfoSet(unsigned long, sCIspMetaDataShared*) {}
  virtual int Standby(bool) { return 0; }
  virtual void Reserved0() {}

  // The blender's weight-mix conversion and table, sizes and back-end switches.
  virtual int SBMwMixCSCOffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int SBMwMixCSCCoefficientsSet(const int16_t coefficients[9]) = 0;
  virtual int SBMWMixMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) = 0;
  virtual int IOConfigSBM(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                          uint32_t outHeight) = 0;
  virtual int BEConfig(bool first, bool second) = 0;
  virtual int BEHDRConfig(uint32_t mode, bool on) = 0;

  // Local tone mapping's switches.
  virtual int LTCEnable(bool on) = 0;
  virtual int LTMGTCEnable(bool on) = 0;
  virtual int LTMGlobalCCMEnable(bool on) = 0;
  virtual int LTMCCMEnable(bool on) = 0;
  /// The mid luminance and the reciprocals of it and of 65535 less it.
  virtual int LTMCCMMidLuminance(uint16_t mid) = 0;
  virtual int LTMHorzFiltEnable(bool on) = 0;
  virtual int LTMLinFiltCoeffSet(uint16_t a, uint16_t b, uint16_t c) = 0;
  virtual int LTMBypass(bool bypass) = 0;
  virtual bool IsLTMBypass() = 0;
  virtual bool IsLTCEnable() = 0;

  // The first gain/offset/clip unit.
  virtual int GOC1Bypass(bool bypass) = 0;
  virtual int GOC1GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) = 0;
  virtual int GOC1GainsGet(uint32_t gains[3]) = 0;
  virtual int GOC1OffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int GOC1OffsetGet(int32_t input[3], int32_t output[3]) = 0;
  virtual int GOC1ClipSet(const int32_t low[3], const uint32_t high[3]) = 0;
  virtual int GOC1ClipGet(int32_t low[3], uint32_t high[3]) = 0;
  virtual int GOC1ClipCountGet(uint32_t low[3], uint32_t high[3]) = 0;

  // The colour-correction matrix.
  virtual int CCMBypass(bool bypass) = 0;
  virtual int CCMCoefficientsSet(const int16_t coefficients[9]) = 0;
  virtual int CCMCoefficientsGet(int16_t coefficients[9]) = 0;
  virtual int CCMOffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int CCMOffsetGet(int32_t input[3], int32_t output[3]) = 0;
  virtual int CCMClipSet(const int32_t low[3], const uint32_t high[3]) = 0;
  virtual int CCMClipGet(int32_t low[3], uint32_t high[3]) = 0;
  virtual int CCMClipCountGet(uint32_t low[3], uint32_t high[3]) = 0;

  // The colour-space conversion.
  virtual int CSCBypass(bool bypass) = 0;
  virtual int CSCCoefficientsSet(const int16_t coefficients[9]) = 0;
  virtual int CSCCoefficientsGet(int16_t coefficients[9]) = 0;
  virtual int CSCOffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int CSCOffsetGet(int32_t input[3], int32_t output[3]) = 0;
  virtual int CSCClipSet(const int32_t low[3], const uint32_t high[3]) = 0;
  virtual int CSCClipGet(int32_t low[3], uint32_t high[3]) = 0;
  virtual int CSCClipCountGet(uint32_t low[3], uint32_t high[3]) = 0;

  virtual int GammaBypass(bool bypass) = 0;
  virtual bool IsGammaBypass() = 0;
  /// `copy` as the register image's table access takes it: 0 every copy on write.
  virtual int GammaMemAccess(uint16_t* buffer, uint32_t first, uint32_t copy, uint32_t count,
                             bool write) = 0;

  // The second gain/offset/clip unit.
  virtual int GOC2Bypass(bool bypass) = 0;
  virtual int GOC2GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) = 0;
  virtual int GOC2GainsGet(uint32_t gains[3]) = 0;
  virtual int GOC2OffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int GOC2OffsetGet(int32_t input[3], int32_t output[3]) = 0;
  virtual int GOC2ClipSet(const int32_t low[3], const uint32_t high[3]) = 0;
  virtual int GOC2ClipGet(int32_t low[3], uint32_t high[3]) = 0;
  virtual int GOC2ClipCountGet(uint32_t low[3], uint32_t high[3]) = 0;

  virtual int CLUTBypass(bool bypass) = 0;
  virtual bool IsCLUTBypass() = 0;
  virtual int HistBypass(bool bypass) = 0;
  virtual bool IsHistBypass() = 0;
  virtual void Reserved1() {}
  virtual int HistConfig(uint32_t a, uint32_t b) = 0;
  /// Regions are (start x, start y, end x, end y); the getters give {x, y, width, height}.
  virtual int HistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect HistRegionGet() = 0;
  virtual int HistScaleOffsetSet(const uint32_t scale[3], const int32_t offset[3]) = 0;
  virtual int HistScaleOffsetGet(uint32_t scale[3], int32_t offset[3]) = 0;
  virtual int HistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) = 0;

  // Local tone mapping's region, grid, gains and tables.
  virtual int LTMRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect LTMRegionGet() = 0;
  /// The grid's offsets, and the reciprocals of its steps.
  virtual int LTMGridConfig(int32_t offsetX, int32_t offsetY, uint32_t stepX, uint32_t stepY) = 0;
  virtual int LTMGridSizeSet(uint32_t columns, uint32_t rows) = 0;
  virtual int LTMBorderReplicationEnable(bool on) = 0;
  /// The reciprocals of the two compensation gains.
  virtual int LTMCompGainConfig(uint32_t a, uint32_t b) = 0;
  virtual int LTMCoeffAvgYSet(int16_t r, int16_t g, int16_t b) = 0;
  virtual int LTMCoeffAvgYGet(int16_t coefficients[3]) = 0;
  virtual int LTMCoeffMaxYSet(uint16_t r, uint16_t g, uint16_t b) = 0;
  virtual int LTMCoeffMaxYGet(uint16_t coefficients[3]) = 0;
  virtual int LTMPinWhiteEnable(bool on) = 0;
  virtual int LTMwMixLUTEnable(bool on) = 0;
  /// Mix 0 or 1; any other value changes nothing.
  virtual int LTMSelMixSet(uint32_t mix) = 0;
  virtual int LTMLumaShiftSet(uint32_t shift) = 0;
  /// Fills the driver's white blend-weight table; writes no register.
  virtual int BlendWeightWhiteLUTSet() = 0;
  virtual int CompGainMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) = 0;
  virtual int WMixMemAccess(uint16_t* buffer, uint32_t first, uint32_t count, bool write) = 0;

  // The colour look-up table (CLutBypass is CLUTBypass under its other name).
  virtual int CLutBypass(bool bypass) = 0;
  virtual int CLutConfig(bool first, bool second) = 0;
  virtual int CLutOffsetSet(const int32_t input[3], const int32_t output[3]) = 0;
  virtual int CLutMemAccess(uint16_t* buffer, uint32_t first, uint32_t count,
                            eClrProcCLUT_CLUTMemConfig_Component component, bool write) = 0;
  virtual int CLutPreGammaAccess(uint16_t* buffer, uint32_t first, uint32_t count,
                                 eClrProcCLUT_PreGammaMemConfig_Component component,
                                 bool write) = 0;

  virtual int YSHBypass(bool bypass) = 0;
  /// The YSH unit for one frame. Reads `scale`, `gain` (8.8), `level` (8.8), `variance`,
  /// `varianceValid` and `altCurve`; the other arguments do not change the result.
  virtual int YSHProcess(sMetaData* meta, uint8_t scale, uint32_t gain, uint32_t postGain,
                         uint16_t noise, uint32_t exposure1, uint32_t exposure2, bool multiScale,
                         bool mbnr, uint16_t level, bool hr, float variance, float blackRange,
                         bool varianceValid, bool ctf, bool altCurve) = 0;
  /// Local contrast for one frame from three 8.8 gains; `f1`, `f2` and `b1` do not change it.
  virtual int LCEProcess(uint8_t scale, uint16_t g1, uint16_t g2, uint16_t g3, float f1, float f2,
                         bool b1, bool mode, bool direct) = 0;
  virtual int CPPBypass(bool bypass) = 0;
  virtual int BHistBypass(bool bypass) = 0;
  virtual int HDECBypass(bool bypass) = 0;
  /// Writes the inverse into the HPP enable bit.
  virtual int HPPBypass(bool bypass) = 0;
  /// The HPP unit from this frame's LTM registers, which must be programmed first.
  virtual int HPPConfig(uint8_t a, uint8_t b, const sBTRegion* region, bool flag) = 0;
  virtual int SBMBypass(bool bypass) = 0;
  /// The blender's fixed programming; the arguments do not change it.
  virtual int SBMConfig(uint16_t width, uint16_t height, uint32_t level, uint32_t scale, bool a,
                        bool b) = 0;

  // Histogram and thumbnail statistics.
  virtual int LocalHistogramEnable(bool on) = 0;
  virtual int GlobalHistogramEnable(bool on) = 0;
  virtual int GlobalHistogramOffsetScaleSet(const uint16_t offsets[4],
                                            const uint16_t scales[4]) = 0;
  virtual int BHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect BHistRegionGet() = 0;
  virtual int BHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) = 0;
  virtual int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect ThumbnailRegionGet() = 0;
  virtual int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect LocalHistRegionGet() = 0;
  virtual int GlobalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual sBTRect GlobalHistRegionGet() = 0;
  /// Thumbnails 0 to 5; another index writes nothing.
  virtual int ThumbnailEnable(uint32_t thumbnail, bool on) = 0;
  virtual int ThumbnailConfig(uint32_t thumbnail, eCLRProcHITHThumbnailGenSel generation,
                              eCLRProcHITHThumbnailInputSel input) = 0;
  /// The down-sampling factors, their halves and the reciprocal of their product.
  virtual int ThumbnailDownsampleFactorSet(uint32_t fx, uint32_t fy) = 0;
  virtual int LocalHistogramConfig(eCLRProcHITHLocalHistInputSel input) = 0;
  /// One block size for both words.
  virtual int LocalHistogramBlockSizeSet(uint32_t width, uint32_t height) = 0;
  virtual int LocalHistogramBlockSizeSet(uint32_t width0, uint32_t height0, uint32_t width1,
                                         uint32_t height1) = 0;
  virtual int LocalHistogramOffsetScaleSet(uint32_t offset, uint32_t scale) = 0;
  virtual int LocalHistogramOffsetScaleGet(uint32_t* offset, uint32_t* scale) = 0;
  virtual int LocalHistogramShiftSet(uint32_t shift) = 0;

  virtual int CPPHueSatLutEnable(bool on) = 0;
  virtual int TileBypass(bool bypass) = 0;
  virtual int TileConfig(uint32_t mode, bool on) = 0;
  virtual int LCEBypass(bool bypass) = 0;
  virtual int BECSC1Bypass(bool bypass) = 0;
};

inline CISPCLRProcDrv::~CISPCLRProcDrv() = default;

}  // namespace irisk
