// The generation-12 front-end statistics pipe, programmed directly in the register bank in use.
// Each driver owns its sub-blocks (the raw input and statistics output DMAs, three gain-offset-clip
// blocks, the lens shading and the phase-detection pixel block) and switches them with its bank.
// The resource manager makes four: each pipe with its banks in order and exchanged.
//
// The setters work on the bank in use; window, histogram-channel, pixel-filter, thumbnail and
// threshold indices beyond their tables name no register, so such calls write nothing and answer
// -1 (a getter answers 0 or leaves its outputs alone).
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"

namespace irisk {

// Declarations are enough because the class holds just pointers to these. The getters that return
// a base type, such as CDMADrv*, are defined in the .cpp file, since that conversion needs the
// full type.
class CDMADrvWexaDst;
class CDMADrvWexaSrc;
class CGOCDrvWexa;
class CLSCDrvWexa;
class CPDPDrvWexa;

// Some overrides are answered inline with 0 and do nothing. A result of 0 therefore does not prove
// that a register was written, and an inline getter leaves its outputs as the caller passed them.
class CFEStatsDrvWexa : public CFEStatsDrv {
 public:
  // Also the row count of the address table in the .cpp file. If it is raised without a new row,
  // the added pipe gets zero addresses and the constructor's assertion still passes.
  static constexpr uint32_t kPipes = 2;

  /// `pipe` 0 or 1; a non-zero `bankOrder` exchanges the pipe's two banks.
  CFEStatsDrvWexa(const char* name, vrm::CObject* parent, uint32_t pipe, uint32_t bankOrder);
  // Deletes all seven sub-blocks, so nobody else may delete a pointer obtained from the getters or
  // keep it longer than the driver.
  ~CFEStatsDrvWexa() override;

  /// The defaults on both banks, leaving bank 1 selected.
  int Reset() override;
  // Accepts the call and changes nothing, so registers and bank selection are the same afterwards.
  int Standby(bool) override { return 0; }
  /// Banks 0 and 1, for the driver and its sub-blocks; the PDP block keeps its bank.
  void RegisterBankSelect(eRegisterBankSelection bank) override;
  // Adds the pipe number and the frame size to the base class output. The size prints as 0x0 until
  // Config has been called.
  void Info() const override;

  /// The defaults again on all four main and secondary areas, after the ISP was powered off.
  static void Resume();

  // Not an override, so it can be reached only through this type. RegisterBankSelect does not
  // switch this block, so a caller that needs it on another bank has to switch it itself.
  CPDPDrvWexa* PDPDrvGet() const { return pdp_; }
  uint32_t Pipe() const { return pipe_; }
  // The width last passed to Config, held in the object and not read from the registers. One value
  // serves both banks, and neither Reset nor a bank switch changes it.
  uint16_t FrameWidth() const { return frameWidth_; }
  uint16_t FrameHeight() const { return frameHeight_; }

  // Prints both DMA blocks and then the outputs found on in the DMA area of the bank in use. Tile
  // counts are shown only when the misc output is on.
  void DMAInfo() override;
  CDMADrv* RawDMADrvGet() override;
  CGOCDrv* BLCDrvGet() override;
  CGOCDrv* IBLCDrvGet() override;
  CGOCDrv* AFIBLCDrvGet() override;
  CLSCDrv* LSCDrvGet() override;
  CDMADrv* OutDMADrvGet() override;
  // The argument has no effect, as the driver's own pipe number chooses the reset bit. The call
  // waits one tick after the pulse, so it must come from a context that may sleep.
  void ProcBlockReset(uint32_t) override;
  // Programs the bank in use and remembers the size for FrameWidth, FrameHeight and Info.
  int Config(uint16_t width, uint16_t height, eFEFirstPixelType type) override;
  // Writes just the back end's frame size register. FrameWidth and FrameHeight go on reporting the
  // size given to Config.
  int StatBESrcFrameSizeSet(uint16_t, uint16_t) override;
  int StatsDMATransfer(void* a, void* b, uint32_t sizeA, uint32_t sizeB, uint32_t strideA,
                       uint32_t strideB) override;
  int StatsHdrGet(_FE_3A_Stats_Wexa* stats) override;
  int StatsAFHdrUpdate(_FE_3A_Stats_Wexa* stats) override;
  int AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) override;
  int AWBAECongfig(uint16_t window, bool enable) override;
  int AWBAEWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1,
                         uint32_t y1) override;
  int AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) override;
  int AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) override;
  int AFCongfig(uint16_t window, bool enable) override;
  int AFWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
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
  int HistogramConfigGet(eFEStatsColor* color) override;
  int HistogramScaleOffsetSet(uint16_t channel, uint32_t scale, uint16_t offset) override;
  int HistogramScaleOffsetGet(uint16_t channel, uint32_t* scale, uint16_t* offset) override;
  int HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int Histogram0BEnable(bool) override;
  int Histogram0BConfig(eFEStatsColor) override;
  int Histogram0BConfigGet(eFEStatsColor*) override;
  int Histogram0BScaleOffsetSet(uint16_t, uint32_t, uint16_t) override;
  int Histogram0BScaleOffsetGet(uint16_t, uint32_t*, uint16_t*) override;
  int Histogram0BRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override;
  // The Histogram1 calls do nothing and answer 0. Histogram1ScaleOffsetGet does not fill scale or
  // offset, so set them before calling it.
  int Histogram1Enable(bool) override { return 0; }
  int Histogram1ScaleOffsetSet(uint16_t, uint32_t, uint16_t) override { return 0; }
  int Histogram1ScaleOffsetGet(uint16_t, uint32_t*, uint16_t*) override { return 0; }
  int Histogram1RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  // Besides the enable bit, this renews the copy of the control word in the DMA area.
  // ColorHistogramConfig does the same, and any new code that changes this word must do so too.
  int ColorHistogramEnable(bool enable) override;
  int ColorHistogramConfig(eFEStatsColor color) override;
  // Three values, of which the low 16 bits are kept: -1 is written as 0xFFFF.
  // ColorHistogramDBGainSet treats its three values the same way.
  int ColorHistogramDBOffsetSet(const int*) override;
  int ColorHistogramDBGainSet(const int*) override;
  int ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  // The index is signed, and a negative one is refused with -1 just like one past the table.
  int ColorHistograLumaThresholdSet(int index, uint16_t value) override;
  // Writes the four values as given. SetColorHistConfig cuts the two scales to 17 bits before it
  // calls this, so a direct caller must keep b and d within that range to match.
  int ColorHistograZoomPanControl(uint16_t a, uint32_t b, uint16_t c, uint32_t d) override;
  int LumaRowSumEnable(bool enable) override;
  int LumaColSumEnable(bool) override;
  int LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int TileIntervalSet(uint16_t y, uint16_t x) override;
  int TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int DPREnable(bool enable) override;
  // Ignores its arguments and answers 0.
  int DPRThresholdSet(eFEStatsChannel, uint8_t, uint16_t) override { return 0; }
  uint32_t DefectivePixelsGet(eFEStatsChannel channel) override;
  int PixelFilterConfig(uint16_t filter, eFEStatsColor color, eFEStatsPFCondSel condition,
                        bool flag) override;
  int PixelFilterWinConfig(uint16_t filter, uint16_t a, uint16_t b, uint16_t c, uint16_t d, int e,
                           int f, int g, int h) override;
  int PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum, uint16_t maximum) override;
  int RegionGet(eCFEStatComponent component, sBTRect* region) override;
  int AWBAEWindowGet(uint16_t window, sBTRect* region) override;
  int AFWindowGet(uint16_t window, sBTRect* region) override;
  // Just the low 12 bits of the address count, so 0x1005 reaches the same entry as 0x005.
  int ColorHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count, bool write) override;
  int ComponentHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                             bool write) override;
  // Answers 0 without touching the buffer, even when a read is asked for.
  int ComponentHist1MemAccess(uint32_t*, uint32_t, uint32_t, bool) override { return 0; }
  int TileMiscStatDMAOutputEnable(bool enable) override;
  // Also writes the nine colour-correction coefficients, the same registers as CCMCoefficientsSet.
  // Whichever of the two is called last wins.
  int CSCSet(const sFEStatCSCConfig* config) override;
  // Pass an initialised record: the input offsets are not read back and keep the caller's values.
  int CSCGet(sFEStatCSCConfig* config) override;
  // Nine coefficients in register order. CSC2Set writes the same registers from its record, so the
  // later call wins.
  int csc2CoefficientsSet(const int16_t* coefficients) override;
  int csc2CoefficientsGet(int16_t* coefficients) override;
  // Each array has three values, cut to their low 16 bits.
  int CSC2OffsetSet(const int* a, const int* b) override;
  // Gives values from 0 to 65535 with no sign extension, so an offset set as -1 comes back as
  // 65535.
  int CSC2OffsetGet(int* a, int* b) override;
  int CSC2Set(const sFEStatCSC2Config* config) override;
  int CSC2Get(sFEStatCSC2Config* config) override;
  int SetColorHistConfig(const sFEStatColorHistConfig* config) override;
  int GetColorHistConfig(sFEStatColorHistConfig* config) override;
  // Entries past the end of the hardware table are ignored, and the answer is 0 all the same.
  int SetCSCGamma(const uint16_t* table, uint16_t count) override;
  // Neither this nor GetAF2DFilterCoef uses its pointer, so the getter's array keeps its old
  // contents.
  int SetAF2DFilterCoef(const int16_t*) override { return 0; }
  int GetAF2DFilterCoef(int16_t*) override { return 0; }
  int AFbayerYCSCCoeffSet(const int16_t* coefficients) override;
  int AFbayerYCSCCoeffGet(int16_t* coefficients) override;
  int AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) override;
  int AFHorzFiltCoefGet(int16_t (*coefficients)[4]) override;
  int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) override;
  int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) override;
  int AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) override;
  int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int ThumbnailEnable(uint16_t thumbnail, bool enable) override;
  int ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generator,
                      eFEStatsThumbnailInputSel input) override;
  int ThumbnailDownsampleFactorSet(uint16_t h, uint16_t v) override;
  int ThumbnailDMATransfer(void* address, uint32_t bytes) override;
  int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
  int LocalHistogramEnable(bool enable) override;
  int LocalHistogramConfig(eFEStatsLocalHistInputSel input) override;
  int LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) override;
  int LocalHistogramDMATransfer(void* address, uint32_t bytes) override;
  // The FPNS calls have no effect on this pipe. FPNSDMATransfer answers 0 and does not touch the
  // address it is given.
  int FPNSRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int FPNSEnable(bool) override { return 0; }
  int FPNSConfigSet(const sCFEStatFPNSConfig*) override { return 0; }
  int FPNSSizeSet(const sCFEStatFPNSSize*) override { return 0; }
  uint32_t FPNSDMATransfer(void*) override { return 0; }
  int LocalStatOffsetSet(const int*, const int*) override;
  int LocalStatCCMSet(const int*) override;
  int BLCClipMaxSet(const uint16_t*) override;
  // Nine signed coefficients, stored as 16-bit patterns. CCMCoefficientsGet restores the sign.
  int CCMCoefficientsSet(const int16_t* coefficients) override;
  int CCMCoefficientsGet(int16_t* coefficients) override;
  // Two sets of three offsets, with the low 16 bits of each value kept. CCMOffsetGet returns them
  // unsigned, from 0 to 65535.
  int CCMOffsetSet(const int* a, const int* b) override;
  int CCMOffsetGet(int* a, int* b) override;
  // Points to rows of three ints. The type does not carry the number of rows, so the compiler
  // cannot catch an array that is too short.
  int AWBAEStatsDBOffsetSet(const int (*offsets)[3]) override;
  int AWBAEStatsDBOffsetGet(int (*offsets)[3]) override;
  int AWBAEStatsDBGainSet(const int (*gains)[3]) override;
  int AWBAEStatsDBGainGet(int (*gains)[3]) override;
  int SlinEnable(bool enable) override;
  int SLinMemAccess(eFEStatsChannel channel, uint32_t* buffer, uint32_t address, uint32_t count,
                    bool write) override;
  int LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) override;
  int DecimationConfig(uint8_t, uint8_t) override;
  int DecimationGet(uint8_t*, uint8_t*) override;
  int SDECRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override;
  int AFBayerYFiltClipThresSet(uint16_t) override;
  int AFCamYFiltClipThresSet(uint16_t) override;
  int AFHorzClipThresSet(uint16_t, uint16_t, uint16_t) override;
  int DecimationClipPreserveSet(bool) override;
  int AFBayerYSumModeSet(uint16_t, uint8_t, uint8_t) override;
  int AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFSumEnableSet(bool) override;
  int AFSum2EnableSet(bool) override;
  int AFCountValidPixEnableSet(bool) override;
  int AFCamYSumModeSet(uint16_t, uint8_t, uint8_t) override;
  int AFCamYOutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFBayerYOutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                                            uint8_t) override;
  void AFTileRegisonSet(uint32_t, uint32_t, uint32_t, uint32_t) override;
  void AFTileIntervalSet(uint16_t, uint16_t) override;
  void AFTileOutSelectSet(eAFTileOutSelMode) override;
  void AFTileIntegralModeSet(eAFTileOutSelMode, bool) override;
  int AFTileDMATransfer(void* address, uint32_t bytes) override;
  int AFTileDMAOutputEnable(bool enable) override;
  bool IsAWBAEWindowEnable(uint16_t window) override;
  bool IsAFWindowEnable(uint16_t window) override;
  int AFCountCamYValidPixEnableSet(bool) override;
  int AFThdModeSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFInSelSet(uint32_t) override;
  int AFLutEnable(bool) override;
  int AFLutMemAccess(uint32_t*, uint32_t, uint32_t, bool) override;
  int AFBayerYFiltEnableSet(bool, bool) override;
  int AFCamYFiltEnableSet(bool, bool) override;
  int AFBayerYBPFiltEnableSet(bool, bool) override;
  int AFBayerYHIIRFiltEnableSet(bool) override;
  int AFBayerYVIIRFiltEnableSet(bool) override;
  int AFFiltIIRBoundarySet(uint8_t) override;
  int AFYBPConfigSet(uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFYBPConfigSet2(uint8_t, uint8_t, uint8_t, uint8_t) override;
  int AFCamYBPConfigSet(uint8_t, uint8_t, uint8_t, uint8_t) override;
  int SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) override;
  int GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) override;
  int SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) override;
  int GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) override;
  int AFHIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) override;
  int AFHIIRCoeffGet(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) override;
  int AFVIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) override;
  int AFVIIRCoeffGet(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) override;
  // This and AFbayerYThdF1Set ignore the threshold and answer 0.
  int AFbayerYThdF0Set(uint32_t) override { return 0; }
  int AFbayerYThdF1Set(uint32_t) override { return 0; }
  int AFbayerYBPThdSet(uint16_t, uint32_t) override;
  int AFhiirBayerYThdSet(uint32_t) override;
  int AFviirBayerYThdSet(uint32_t) override;
  int AFcamYThdF0Set(uint32_t) override;
  int AFcamYThdF1Set(uint32_t) override;
  int AFTileConfigHorizSumModeSet(bool, bool, bool, bool) override;
  int AFTileConfigBayerYSumModeSet(bool, bool, bool, bool, bool, bool) override;
  int AFTileConfigCamYSumModeSet(bool, bool) override;
  int AFTileCountValidPixEnableSet(bool) override;
  int AFTileCountCamYValidPixEnableSet(bool) override;
  // Prints at most once after each default load, so a second call in a row is silent.
  void RegDump() override;

 private:
  // Built from registerBase_ at each call. A block kept in a local variable stays on the bank it
  // was made for, so fetch a new one after RegisterBankSelect.
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
  // Like Registers, but for the DMA area. It follows dmaInUse_.
  base::RegisterBlock Dma() const { return base::RegisterBlock(dmaInUse_); }
  // Leaves the given bank selected and arms RegDump.
  void LoadDefaults(eRegisterBankSelection bank);
  /// The bank's words, for the read-back shared with the shadow's driver.
  auto Reader() const {
    // The register block is captured by value, so the reader does not depend on the driver object
    // and stays on the bank that was in use when it was made.
    return [registers = Registers()](base::Register32 reg) { return registers.Read(reg); };
  }

  CDMADrvWexaSrc* rawDma_;
  CDMADrvWexaDst* outDma_;
  CGOCDrvWexa* blc_;
  CGOCDrvWexa* iblc_;
  CGOCDrvWexa* afIblc_;
  CLSCDrvWexa* lsc_;
  // Zero until the first Config. Kept in the object, so it is shared by both banks.
  uint16_t frameWidth_ = 0;
  uint16_t frameHeight_ = 0;
  // Fixed at construction. It picks the address table row and the reset bit, and appears in the
  // log output.
  uint32_t pipe_;
  // One-shot flag: RegDump clears it and LoadDefaults sets it.
  uint8_t dumpArmed_ = 1;
  // Created with both bank addresses like the other blocks, and deleted with them, but left out of
  // RegisterBankSelect.
  CPDPDrvWexa* pdp_;
  // Always one of the two secondary_ entries once the constructor has run. LoadDefaults writes the
  // secondary list here, so the bank must be selected first.
  uint64_t secondaryInUse_;
  // The dma_ entry of the selected bank, and the base that Dma() uses.
  uint64_t dmaInUse_;
  // Indexed by the selected bank, with the exchange already applied. On pipe 0 with a non-zero
  // bankOrder, entry 0 is 0x2'2B89'0250 plus the bank stride and entry 1 is 0x2'2B89'0250.
  uint64_t secondary_[2];
  uint64_t dma_[2];
};

}  // namespace irisk
