// The generation-12 back-end scaler driver: the block's two output scalers (scaler 0 also warps),
// its auxiliary pyramid, its DMA channels, the warp processor's command buffers, the radial
// distortion correction computed for them, and the loading of the block's two micro-controllers.
//
// Everything but the micro-controllers goes into the driver's register shadow; their memories and
// control words lie in the ISP's third bank and are written directly. The programs themselves are
// data of the hardware that this build does not carry: the build supplies them (empty by default).
//
// One driver is used by one task. The micro-controller state is shared by all drivers and kept
// under one lock.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/records/gdc_config.h"

namespace irisk {

class CIspHWRegConfigWexa;
class CISPLogicalDMAManagerWexa;

class CISPBESProcDrvWexa : public CISPBESProcDrv {
 public:
  static constexpr uint32_t kCoefficients = 72;
  /// The compressed-DMA destination tile offsets, which the hardware updates.
  static constexpr uint32_t kLumaTileOffset = 0x94E7C;
  static constexpr uint32_t kChromaTileOffset = 0x94ED8;
  /// The most points of a distortion mesh, the size of the work arrays.
  static constexpr uint32_t kMeshPoints = 13433;
  /// Words of the radial-correction commands: the one-pass command and the earlier form.
  static constexpr uint32_t kGdcCpuWords = 145;
  static constexpr uint32_t kGdcM3Words = 141;
  /// Words before the first strip record of the two warp commands.
  static constexpr uint32_t kWarpHeaderWords = 2;
  static constexpr uint32_t kWarpGdcHeaderWords = 133;
  static constexpr uint32_t kWarpRecordWords = 6;

  /// `manager` may be null: the driver then has no DMA channels.
  CISPBESProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                     CISPLogicalDMAManagerWexa* manager);
  /// The last driver to go stops both micro-controllers.
  ~CISPBESProcDrvWexa() override;

  /// Writes the block's defaults, turns both scalers off and forgets the coefficient choices.
  int Reset() override;

  /// Does nothing; 0.
  int Standby(bool on) override;
  /// Width, height and format of input channel `index`; marks its size as set.
  void SetInputDMASize(uint16_t width, uint16_t height, eDMAPixelFormat format,
                       eBESProcDMA index) override;
  /// Buffer and line stride of input channel `index`.
  void SetInputDMAAddress(uint64_t address, uint16_t stride, eBESProcDMA index) override;
  void EnableDMAInput(bool on, eBESProcDMA index) override;
  /// The integer crop start of scaler 0 or 1; the fraction is cleared.
  void SetScalerCropStart(uint32_t x, uint32_t y, uint32_t scaler) override;
  void SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) override;
  /// The 8.16 steps, low 24 bits.
  void SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) override;
  /// The output's format bits and size; with `computeCoeffs` the steps for the ratio (capped at
  /// 4.0) and the filter sets that the coefficient calculator gives for them.
  void SetOutputPictureSizeFormat(uint16_t inputWidth, uint16_t inputHeight, uint16_t outputWidth,
                                  uint16_t outputHeight, uint16_t extraLines,
                                  eBESProcOutputFormat format, uint8_t outputOption1,
                                  uint8_t outputOption2, uint8_t scaler, bool computeCoeffs,
                                  uint8_t ignored, uint32_t dmaFormat, bool fourTaps) override;
  void SetAuxPyrProcSrcSize(uint32_t width0, uint32_t height0, uint32_t width1,
                            uint32_t height1) override;
  void AuxPyrProcInputConfig(bool first, bool second, uint32_t third) override;
  void AuxPyrProcAINormLutAccess(uint32_t* buffer, bool write) override;
  void AuxPyrProcSBMEnable(bool on) override;
  void AuxPyrProcHDRMaskEnable(bool on) override;
  /// `levels` pyramid levels when `on`.
  void SetAuxPyrProcConfig(bool on, bool second, uint32_t levels, uint32_t fourth) override;
  /// Output channels 5 and 6 for scaler 0, 7 and 8 otherwise: 64-byte aligned addresses and the
  /// first pixel's offset.
  void SetDMATransferAddress(uint64_t luma, uint64_t chroma, uint32_t lumaStride,
                             uint32_t chromaStride, uint32_t scaler) override;
  void EnableDMAOutput(bool luma, bool chroma, uint32_t scaler) override;
  /// Remembers whether the warp corrects distortion; the scaler is not read.
  void EnableGDC(bool on, uint32_t scaler) override;
  /// Obsolete: logs and does nothing.
  void SetGDCOpticalCenter(int32_t x, int32_t y, uint32_t scaler) override;
  /// Obsolete: logs and does nothing.
  void GDCLUTAccess(int16_t* buffer, uint32_t scaler, bool write) override;
  /// Does nothing.
  void WarpLUTAccess() override;
  /// The scaler's bypass bit is the inverse of `on`.
  void EnableScaler(bool on, uint32_t scaler) override;
  /// Does nothing.
  void EnableScalerOutput(bool on, uint32_t scaler) override;
  /// Does nothing.
  void EnableScalerInterleave(bool on, uint32_t scaler) override;
  /// Both vertical tap fields.
  void SetScalerVertNumTap(eBESProcScl_Config_VertNumTap taps, uint32_t scaler) override;
  void ScalerCoeffYHorzAccess(int16_t* buffer, uint32_t scaler, bool write) override;
  void ScalerCoeffYVertAccess(int16_t* buffer, uint32_t scaler, bool write) override;
  void ScalerCoeffCHHorzAccess(int16_t* buffer, uint32_t scaler, bool write) override;
  void ScalerCoeffCHVertAccess(int16_t* buffer, uint32_t scaler, bool write) override;
  /// Does nothing.
  void ChromaOffsetGet() override;
  /// a4 the taps, a5 the width class, a8 the scaler, a9 the pass bit, a11 and a12 the second
  /// warp word; the others are not read.
  void SetupWarpConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t taps, uint32_t widthClass,
                       uint32_t a6, uint32_t a7, uint32_t scaler, uint32_t pass, uint32_t a10,
                       uint32_t m, uint32_t n) override;
  void SetWarpConfig(uint32_t word) override;
  uint32_t GetWarpConfig() override;

  /// A perspective-only command buffer: a header, and per strip a record of the two top corners
  /// of its row mapped by the strip's matrix, then a closing record. `wordsOut` gets the words
  /// written; 0, with nothing written, when they would not fit `capacity` words.
  void SetWarperM3DmaBuffer(const float* matrices, uint32_t stripCount, uint32_t stripHeight,
                            uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                            uint32_t outputHeight, uint32_t param1, uint32_t param2,
                            uint32_t opcode, void* buffer, uint32_t capacity,
                            uint32_t* wordsOut) override;
  /// The same after a radial-correction header and table; `param1` and `param2` are not read.
  void SetWarperGDCM3DmaBuffer(const float* matrices, uint32_t stripCount, uint32_t stripHeight,
                               uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                               uint32_t outputHeight, uint32_t param1, uint32_t param2,
                               GDCHeader* header, const GDCTable* table, void* buffer,
                               uint32_t capacity, uint32_t* wordsOut) override;
  /// The earlier radial-correction command (141 words).
  void SetGDCM3Buffer(void* buffer, uint32_t capacity, uint32_t* wordsOut, int32_t centreX,
                      int32_t centreY, uint8_t flags, const GDCTable* table, const sBTRect& window,
                      uint32_t outputWidth, uint32_t outputHeight) override;
  /// The distortion mesh: per point of a 32-pixel grid over `window`, its displacement in 1/16
  /// pixel, x then y. `countOut` gets the words written; 0 when the mesh exceeds the work arrays or
  /// `capacity`.
  void SetGDCMeshBuffer(int32_t* values, uint32_t capacity, uint32_t* countOut, const sGdcCfg* cfg,
                        const sBTRect& window) override;
  /// 1 and 2 choose the test weights of the warp commands.
  void WarpModeSet(uint32_t mode) override { warpMode_ = mode; }
  /// 0.
  uint32_t radScaleTambToUlve(uint32_t) override { return 0; }
  void SetBesProcTileConfig(uint8_t scaler, bool a, bool b, bool c) override;
  /// The frame's table and header, the pass split for `numPass` and the valid rectangle.
  void GetM3GDCParamters(const sGdcCfg* cfg, sGdcMetaInfo* meta, GDCHeader* header, GDCTable* table,
                         uint32_t numPass) override;
  /// The one-pass radial-correction command (145 words) for pass `passId`.
  void SetGDCCpuBuffer(GDCHeader* header, const GDCTable* table, const sGdcMetaInfo* meta,
                       void* buffer, uint32_t capacity, uint32_t* wordsOut,
                       uint32_t passId) override;
  /// 256 corrected and 256 plain radii in output pixels; returns their step.
  float GetGDCTable(const sGdcCfg* cfg, const sGdcMetaInfo* meta, float* correctedOut,
                    float* radiusOut) override;
  /// The output rectangle that the correction fills everywhere, into `meta`.
  void CalculateBesOutValidRect(const sGdcCfg* cfg, sGdcMetaInfo* meta) override;
  /// 0.75, 0.6 or 0.5 by the input's size and shape.
  void GetMaxGDCStrength(const sGdcCfg* cfg, const sGdcMetaInfo* meta, float* strengthOut) override;

  /// The scaler's input: source 0-4 by the scaler's own list, beyond that none.
  void ConfigInputSource(uint32_t scaler, uint32_t source);
  uint32_t GetBesProcCompDmaDstLumaTileOffset() const;
  uint32_t GetBesProcCompDmaDstChromaTileOffset() const;

  /// Moves the first `count` mesh points by the first distortion model about (cx, cy).
  void ApplyDistortionModel(const sGdcCfg* cfg, uint32_t count, float cx, float cy);
  /// The radial table and its header; writes the optical centre into `meta`.
  void CalculateM3GDCParamters(const sGdcCfg* cfg, sGdcMetaInfo* meta, GDCHeader* header,
                               GDCTable* table);
  /// The windows of a one- or two-pass warp, by `meta->numPass`.
  static void CalculateScalerInfo(sGdcMetaInfo* meta);

  /// The micro-controllers: load or stop the warp one, stop both, load both. Each does nothing
  /// when the controller is already in that state.
  static void LoadWarpM3();
  static void StopWarpM3();
  static void Suspend();
  static void Resume();
  /// Makes the one lock over the micro-controllers' count and loaded flags. The engine's creation
  /// calls it once at power-on, so that no channel's set-up takes a kernel object that its
  /// teardown cannot give back; a driver made before that makes the lock itself.
  static void MicroControllerLockCreate();
  /// Whether a program is loaded and running.
  static bool WarpM3Loaded();
  static bool SensorM3Loaded();

 private:
  /// Writes `bits` bits of `value` at `shift` into the register, keeping the rest.
  void Field(uint32_t offset, uint32_t shift, uint32_t bits, uint32_t value) const;
  uint32_t Read(uint32_t offset) const;
  void Coefficients(uint32_t offset, const int16_t* table) const;
  /// The default registers, each as its whole word.
  void DefaultsWrite() const;
  void CoefficientAccess(uint32_t offset, int16_t* table, bool write) const;
  /// Scalers 0 and 1; another logs `message` (with the scaler) unless it is null.
  bool Supported(uint32_t scaler, const char* message) const;
  CISPLogicalDMA* Channel(uint32_t index) const;
  /// Counts the drivers; the first loads both micro-controllers, the last stops them.
  static void MicroControllersAcquire();
  static void MicroControllersRelease();
  /// The warp commands' strip records after `header` words; false, writing nothing, when they do
  /// not fit.
  bool WarpRecords(const float* matrices, uint32_t stripCount, uint32_t stripHeight,
                   uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                   uint32_t outputHeight, uint32_t headerWords, uint8_t* bytes, uint32_t capacity,
                   uint32_t* wordsOut);

  CIspHWRegConfigWexa* config_;
  uint32_t sectionId_;
  int8_t horzCoeffSel_[3] = {-1, -1, -1};
  int8_t vertCoeffSel_[3] = {-1, -1, -1};
  int8_t chromaVertCoeffSel_[3] = {-1, -1, -1};
  uint32_t warpMode_ = 0;
  float meshX_[kMeshPoints];
  float meshY_[kMeshPoints];
  float warpedX_[kMeshPoints];
  float warpedY_[kMeshPoints];
  float radius_[kMeshPoints];
  float correctedRadius_[kMeshPoints];
  bool gdcEnabled_ = false;
};

}  // namespace irisk
