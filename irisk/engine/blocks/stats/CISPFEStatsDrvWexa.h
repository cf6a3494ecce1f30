// The generation-12 front-end statistics block's driver over a register shadow. Each channel has
// two, one per statistics block: block offset 0x20000 (instance 0) or 0x30000 (instance 1), which
// selects the section, the sub-block offsets, the default settings and the table ids. The driver
// writes the block's fields into the channel's register image, fills the statistics header from
// them and reads each window's results back through the read image.
//
// Window, pixel-filter, histogram-pair, thumbnail, threshold and channel indices come from host
// commands: an index beyond its table names no register, so such a call writes nothing, logs, and
// answers -1 (a getter leaves its outputs alone). Table transfers stop at the table's end.
// Called on the algorithm control's task only.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/engine/blocks/CISPFEStatsDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;

// The register image holds nearly all of this driver's state: setters change words in it and most
// getters decode them again, so a word changed by another writer of the same image shows up here
// too. Settings are read from the driver's own image, while results and table reads come from the
// separate read image when one is set. The driver does not own the configuration it is given,
// which must outlive it.
class CISPFEStatsDrvWexa : public CISPFEStatsDrv {
 public:
  // The value that decides the instance: the constructor compares the given offset with this one,
  // and whatever differs is treated as instance 1, so 0x20004 ends up as 0x30000 and not as an
  // error.
  static constexpr uint32_t kInstance0 = 0x20000;
  static constexpr uint32_t kInstance1 = 0x30000;
  /// (offset from the block, value) pairs of the block's default settings, which a build may
  /// supply; none by default.
  static inline std::span<const uint32_t> suppliedDefaults{};

  /// Makes the sub-drivers PDP, BLC, LSC, IBLC and AFIBLC; does not reset the block.
  CISPFEStatsDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* regConfig,
                     uint32_t blockOffset);
  /// Deletes the sub-drivers in the order they were made.
  ~CISPFEStatsDrvWexa() override;

  /// The default settings, the lens shading off, luma row sums and both histograms on.
  int Reset() override;
  // Accepts either argument, changes no register and returns 0.
  int Standby(bool) override;
  // `width` and `height` are what FrameWidth and FrameHeight later report; `frameWidth` and
  // `frameHeight` are what the hardware register receives.
  int Config(uint16_t width, uint16_t height, eFEFirstPixelType firstPixel, uint16_t frameWidth,
             uint16_t frameHeight) override;
  // Takes width, then height, for the back end. Config does not set this size, so a change of
  // back-end input needs this call as well.
  int StatBESrcFrameSizeSet(uint16_t, uint16_t) override;
  // `element` must point to a record; it is left untouched when the window is out of range. The
  // numbers come from the read image, so that image has to be the one of the wanted frame.
  int AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) override;
  int AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) override;
  int AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) override;
  // Call this after the settings have been made, since the header copies the register image as it
  // is now.
  int StatsHdrGet(_FE_3A_Stats_Wexa* header) override;
  int StatsAFHdrUpdate(_FE_3A_Stats_Wexa* header) override;
  int AWBAECongfig(uint16_t window, bool enable) override;
  // Also false for a window that does not exist.
  bool IsAWBAEWindowEnable(uint16_t window) override;
  // Takes two corners, not a corner and a size. They are rounded down to multiples of 4, so
  // AWBAEWindowGet can report a slightly different rectangle from the one requested.
  int AWBAEWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1,
                         uint16_t y1) override;
  // The four selectors are packed into the window's own word, beside its enable bit, which keeps
  // its state.
  int AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int AFCongfig(uint16_t window, bool enable) override;
  bool IsAFWindowEnable(uint16_t window) override;
  int AFWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  int AFVNFConfig(bool, bool) override;
  int StatsBeVNFConfig(bool, bool, bool, bool, bool) override;
  int StatsBeVNFSetMemMaxStdY(uint8_t) override;
  int StatsBeVNFSetLUTStdY(const uint16_t*) override;
  int StatsBeVNFSetLUTDotDetect(const uint16_t*) override;
  int StatsBeVNFSetCoeff(const uint8_t*, const uint8_t*) override;
  int StatsBeVNFSetPhiParam(uint16_t, uint16_t) override;
  int StatsBeVNFSetMinDenom(uint16_t) override;
  int StatsBeVNFSetClipMin(uint16_t) override;
  int StatsBeVNFSetClipMax(uint16_t) override;
  int HistogramEnable(bool enable) override;
  int HistogramConfig(eFEStatsColor color) override;
  // Despite its name it stores the word again and so widens the write window.
  int HistogramConfigGet(eFEStatsColor* color) override;
  // `pair` runs from 0 to 2. `first` may use 32 bits, but reading it back yields just the bits of
  // the scale field.
  int HistogramScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) override;
  int HistogramScaleOffsetGet(uint16_t pair, uint32_t* first, uint16_t* second) override;
  int HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  // Has no register behind it in this driver and returns 0 for both values.
  int Histogram0BEnable(bool) override;
  int Histogram0BConfig(eFEStatsColor) override;
  int Histogram0BConfigGet(eFEStatsColor*) override;
  int Histogram0BScaleOffsetSet(uint16_t, uint32_t, uint16_t) override;
  int Histogram0BScaleOffsetGet(uint16_t, uint32_t*, uint16_t*) override;
  int Histogram0BRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override;
  // The histogram 1 calls exist to satisfy the base interface: setters change nothing, and the
  // getter returns zeros. Success from them does not mean that a histogram was set up.
  int Histogram1Enable(bool enable) override;
  int Histogram1ScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) override;
  int Histogram1ScaleOffsetGet(uint16_t pair, uint32_t* first, uint16_t* second) override;
  int Histogram1RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int ColorHistogramEnable(bool enable) override;
  int ColorHistogramConfig(eFEStatsColor color) override;
  int ColorHistogramDBOffsetSet(const int32_t*) override;
  int ColorHistogramDBGainSet(const int32_t*) override;
  int ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int ColorHistograLumaThresholdSet(uint16_t index, uint16_t value) override;
  int ColorHistograZoomPanControl(uint16_t a, uint16_t b, uint16_t c, uint16_t d) override;
  int LumaRowSumEnable(bool enable) override;
  // Reset turns the row sums on but does not touch the column sums, so a caller that needs them
  // must ask for them here.
  int LumaColSumEnable(bool) override;
  // Sets the one luma-sum region, which RegionGet reports under the row-sum component.
  int LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  // The vertical interval comes first, unlike DecimationConfig, which takes the horizontal value
  // first. Both arguments have the same type, so the compiler will not catch a swap.
  int TileIntervalSet(uint16_t vertical, uint16_t horizontal) override;
  int TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  // True clears the block's bypass bit and false sets it.
  int DPREnable(bool enable) override;
  // Accepted and ignored: neither the channel nor the two values reach a register, and the result
  // is 0 for an invalid channel as well.
  int DPRThresholdSet(eFEStatsChannel channel, uint8_t a, uint16_t b) override;
  // Returns the count itself and not a status, so there is no -1 here: an invalid channel gives 0.
  uint32_t DefectivePixelsGet(eFEStatsChannel channel) override;
  int PixelFilterConfig(uint16_t filter, eFEStatsColor color, eFEStatsPFCondSel condition,
                        bool flag) override;
  // The first four values are cut to 16 bits each and the thresholds to 17 bits in two's
  // complement; v5 and v6 are stored whole. Out-of-range input wraps and does not saturate: a
  // threshold of 65536 is stored as 0x10000, which reads as -65536 in 17 bits.
  int PixelFilterWinConfig(uint16_t filter, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                           int32_t threshold1, int32_t threshold2, int32_t v5, int32_t v6) override;
  int PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum, uint16_t maximum) override;
  // Covers regions that a component id names, including the black levels held in sub-drivers. For
  // a component without a case the rectangle stays as it was and the result is still 0, so
  // initialise it before the call.
  int RegionGet(eCFEStatComponent component, sBTRect* rect) override;
  int AWBAEWindowGet(uint16_t window, sBTRect* rect) override;
  int AFWindowGet(uint16_t window, sBTRect* rect) override;
  // `write` true copies from the buffer into the driver's image, false copies into the buffer. The
  // count is cut to the table's length, so a longer buffer may be filled just in part, and the
  // result of 0 does not reveal that.
  int ColorHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int ComponentHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int ComponentHist1MemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                              bool write) override;
  int CCMCoefficientsSet(const int16_t* coefficients) override;
  int CCMCoefficientsGet(int16_t* coefficients) override;
  int CCMOffsetSet(const int32_t* input, const int32_t* output) override;
  int CCMOffsetGet(int32_t* input, int32_t* output) override;
  int GammaOffsetSet(const int32_t*, const int32_t*) override;
  int GammaOffsetGet(int32_t*, int32_t*) override;
  int CSCOffsetSet(const int32_t*, const int32_t*) override;
  int CSCOffsetGet(int32_t*, int32_t*) override;
  // The argument points to rows of three int32_t. The type fixes the row length but not the number
  // of rows, so the compiler cannot check that the caller's array has enough of them.
  int AWBAEStatsDBOffsetSet(const int32_t (*offsets)[3]) override;
  int AWBAEStatsDBOffsetGet(int32_t (*offsets)[3]) override;
  int AWBAEStatsDBGainSet(const int32_t (*gains)[3]) override;
  int AWBAEStatsDBGainGet(int32_t (*gains)[3]) override;
  int CSCSet(const sFEStatCSCConfig* config) override;
  int CSCGet(sFEStatCSCConfig* config) override;
  int csc2CoefficientsSet(const int16_t* coefficients) override;
  int csc2CoefficientsGet(int16_t* coefficients) override;
  int CSC2OffsetSet(const int32_t* input, const int32_t* output) override;
  int CSC2OffsetGet(int32_t* input, int32_t* output) override;
  int CSC2Set(const sFEStatCSC2Config* config) override;
  int CSC2Get(sFEStatCSC2Config* config) override;
  int SetColorHistConfig(const sFEStatColorHistConfig* config) override;
  int GetColorHistConfig(sFEStatColorHistConfig* config) override;
  int SetCSCGamma(const uint16_t* table, uint32_t count) override;
  int SetAF2DFilterCoef(const int16_t* coefficients) override;
  int GetAF2DFilterCoef(int16_t* coefficients) override;
  int AFbayerYCSCCoeffSet(const int16_t* coefficients) override;
  int AFbayerYCSCCoeffGet(int16_t* coefficients) override;
  // Rows of four coefficients; as with other array pointers here, the row count is not part of the
  // type and an array that is too short compiles without complaint.
  int AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) override;
  int AFHorzFiltCoefGet(int16_t (*coefficients)[4]) override;
  int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) override;
  int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) override;
  int AFHorzFiltThdSet(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3) override;
  int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int ThumbnailEnable(uint16_t thumbnail, bool enable) override;
  // Leaves the thumbnail's enable bit alone, so it can be called before or after ThumbnailEnable.
  int ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generation,
                      eFEStatsThumbnailInputSel input) override;
  // Has no thumbnail index: the factors become three shared words, so a change affects the whole
  // set.
  int ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y) override;
  int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int LocalHistogramEnable(bool enable) override;
  int LocalHistogramConfig(eFEStatsLocalHistInputSel input) override;
  // Sets the block size alone; the area that the blocks cover comes from LocalHistRegionSet, and
  // neither call adjusts the other.
  int LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) override;
  // The four FPNS calls do nothing and return 0. Their pointers are not dereferenced, so null is
  // accepted.
  int FPNSRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int FPNSEnable(bool enable) override;
  int FPNSConfigSet(const sCFEStatFPNSConfig* config) override;
  int FPNSSizeSet(const sCFEStatFPNSSize* size) override;
  int LocalStatOffsetSet(const int32_t* input, const int32_t* output) override;
  int SlinEnable(bool enable) override;
  // A write-only path in this driver: `write` and `channel` have no influence, and the buffer must
  // hold valid input even if false is passed.
  int SLinMemAccess(eFEStatsChannel channel, uint32_t* buffer, uint32_t first, uint32_t count,
                    bool write) override;
  int LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) override;
  // Just zero or non-zero counts for either argument. Passing 0 for both selects no decimation.
  int DecimationConfig(uint8_t horizontal, uint8_t vertical) override;
  // Gives flags of 0 or 1, not the values once passed to DecimationConfig.
  int DecimationGet(uint8_t* horizontal, uint8_t* vertical) override;
  int SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  // Shares the decimation word and changes its own field alone.
  int DecimationClipPreserveSet(bool preserve) override;
  int AFBayerYSumModeSet(uint16_t window, uint8_t a, uint8_t b) override;
  int AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t window, uint8_t fir, uint8_t hiir, uint8_t viir,
                                          uint8_t fourth) override;
  int AFSumEnableSet(bool enable) override;
  int AFSum2EnableSet(bool enable) override;
  int AFCountValidPixEnableSet(bool enable) override;
  int AFCamYSumModeSet(uint16_t window, uint8_t a, uint8_t b) override;
  int AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                uint8_t f) override;
  int AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                            uint8_t f) override;
  int LocalStatCCMSet(const int32_t* coefficients) override;
  int AFBayerYFiltClipThresSet(uint32_t threshold) override;
  int AFCamYFiltClipThresSet(uint32_t threshold) override;
  int AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c) override;
  int AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int AFTileIntervalSet(uint16_t vertical, uint16_t horizontal) override;
  int AFTileOutSelectSet(eAFTileOutSelMode mode) override;
  int AFTileIntegralModeSet(eAFTileOutSelMode mode, bool on) override;
  int AFCountCamYValidPixEnableSet(bool enable) override;
  int AFThdModeSet(uint8_t a, uint8_t unused, uint8_t c, uint8_t d, uint8_t e, uint8_t f) override;
  int AFInSelSet(uint32_t select) override;
  int AFLutEnable(bool enable) override;
  int AFLutMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) override;
  int AFBayerYFiltEnableSet(bool a, bool b) override;
  int AFCamYFiltEnableSet(bool a, bool b) override;
  int AFBayerYBPFiltEnableSet(bool a, bool b) override;
  int AFBayerYHIIRFiltEnableSet(bool enable) override;
  int AFBayerYVIIRFiltEnableSet(bool enable) override;
  int AFFiltIIRBoundarySet(uint8_t mode) override;
  int AFYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int AFYBPConfigSet2(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int AFCamYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                         const int16_t* coefficients) override;
  int GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                         int16_t* coefficients) override;
  int SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                        const int16_t* coefficients) override;
  int GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                        int16_t* coefficients) override;
  int AFHIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                     const int16_t* coefficients) override;
  int AFHIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index, int16_t* coefficients) override;
  int AFVIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                     const int16_t* coefficients) override;
  int AFVIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index, int16_t* coefficients) override;
  int AFbayerYThdF0Set(uint32_t) override;
  int AFbayerYThdF1Set(uint32_t) override;
  int AFbayerYBPThdSet(uint16_t, uint32_t) override;
  int AFhiirBayerYThdSet(uint32_t threshold) override;
  int AFviirBayerYThdSet(uint32_t threshold) override;
  int AFcamYThdF0Set(uint32_t threshold) override;
  int AFcamYThdF1Set(uint32_t threshold) override;
  int AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) override;
  int AFTileConfigBayerYSumModeSet(bool a, bool b, bool c, bool d, bool e, bool f) override;
  int AFTileConfigCamYSumModeSet(bool a, bool b) override;
  int AFTileCountValidPixEnableSet(bool enable) override;
  int AFTileCountCamYValidPixEnableSet(bool enable) override;

  /// Nine colour-conversion coefficients.
  int CSCCoefficientsSet(const int16_t* coefficients);

  // The offset after the constructor's choice, so it is exactly 0x20000 or 0x30000 whatever the
  // caller passed.
  uint32_t BlockOffset() const { return blockOffset_; }
  uint32_t SectionId() const { return sectionId_; }
  /// 0 for the block at 0x20000, 1 for the other.
  uint32_t Instance() const { return blockOffset_ == kInstance0 ? 0 : 1; }
  // 0 until Config has run, and afterwards the first size pair given to it, not the size in the
  // frame-size register.
  uint16_t FrameWidth() const { return frameWidth_; }
  uint16_t FrameHeight() const { return frameHeight_; }

 private:
  /// Words of the block, by offset from the block.
  uint32_t Read(uint32_t offset) const;
  // A whole-word store that discards the old bits; it suits registers that a single setter owns.
  void Write(uint32_t offset, uint32_t value);
  /// Replaces the bits of `mask` with `value`'s and keeps the rest.
  void Modify(uint32_t offset, uint32_t mask, uint32_t value);
  // For measured values. Using Read for them would look in the driver's own image even when
  // results arrive in another one.
  uint32_t ReadResult(uint32_t offset) const;
  /// A region's start and end words; `mask` keeps x and y to multiples of 4 or not.
  void RegionWrite(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                   uint32_t mask);
  sBTRect RegionRead(uint32_t start) const;
  /// The table of instance 0's id `table0`, for this instance.
  uint32_t Table(uint32_t table0) const;
  // `table0` is the id for instance 0, and the function converts it itself; passing an id already
  // converted would add the step twice on instance 1.
  int TableAccess(uint32_t table0, uint32_t* buffer, uint32_t first, uint32_t count, bool write);
  void SixWords(uint32_t first, const int32_t* a, const int32_t* b, uint32_t mask);
  void SixWordsGet(uint32_t first, int32_t* a, int32_t* b, uint32_t width) const;

  // Borrowed: the destructor leaves it alone. Settings go through it even when a read image is
  // set.
  CIspHWRegConfigWexa* regConfig_;
  // Must stay declared before or after blockOffset_ without relying on it: the constructor
  // computes it from its argument, because it is initialised first.
  uint32_t sectionId_;
  uint32_t blockOffset_;
  // Copies for callers, written by Config alone in the code of this driver's setters for frame
  // sizes; StatBESrcFrameSizeSet and Reset leave them as they are.
  uint16_t frameWidth_ = 0;
  uint16_t frameHeight_ = 0;
};

}  // namespace irisk
