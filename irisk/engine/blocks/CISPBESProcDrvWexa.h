// The generation-12 back-end scaler driver, as far as the engine's warp agent programs it for a
// picture tile: the scaler's sizes, configuration, coefficients and steps, its input select, its
// tile configuration, the compressed output's tile offsets, and the warp processor's command buffer
// for a perspective warp. All of it is written into the driver's register shadow.
//
// Not built here: the block's default register tables, its auxiliary pyramid, crop and DMA
// setters, distortion correction and the warp processors' program load; the algorithm control's
// per-frame scaler programming comes with them.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPDriver.h"

namespace irisk {

class CIspHWRegConfigWexa;
class CISPLogicalDMAManagerWexa;

class CISPBESProcDrvWexa : public CISPBESProcDrv {
 public:
  static constexpr uint32_t kCoefficients = 72;
  /// The compressed-DMA destination tile offsets, which the hardware updates.
  static constexpr uint32_t kLumaTileOffset = 0x94E7C;
  static constexpr uint32_t kChromaTileOffset = 0x94ED8;

  /// `manager` may be null: the driver then has no DMA channels.
  CISPBESProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config,
                     CISPLogicalDMAManagerWexa* manager);
  ~CISPBESProcDrvWexa() override;

  int Reset() override;
  void SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) override;
  void SetOutputPictureSizeFormat(uint16_t inputWidth, uint16_t inputHeight, uint16_t outputWidth,
                                  uint16_t outputHeight, uint16_t extraLines, uint32_t format,
                                  uint8_t option1, uint8_t option2, uint8_t scaler,
                                  bool computeCoeffs, uint8_t ignored, uint32_t dmaFormat,
                                  bool fourTaps) override;
  void EnableScaler(bool on, uint32_t scaler) override;
  void SetupWarpConfig(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t taps, uint32_t widthClass,
                       uint32_t a6, uint32_t a7, uint32_t scaler, uint32_t pass, uint32_t a10,
                       uint32_t m, uint32_t n) override;
  /// A perspective-only command buffer: a header, and per strip a record of the two top corners
  /// of its row, mapped by the strip's matrix. `words` gets the words written; 0, with nothing
  /// written, when they would not fit `capacity` words.
  void SetWarperM3DmaBuffer(const float* matrices, uint32_t stripCount, uint32_t stripHeight,
                            uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
                            uint32_t outputHeight, uint32_t param1, uint32_t param2,
                            uint32_t opcode, void* buffer, uint32_t capacity,
                            uint32_t* words) override;
  void SetBesProcTileConfig(uint8_t scaler, bool a, bool b, bool c) override;
  void SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler);
  void SetScalerVertNumTap(uint32_t taps, uint32_t scaler);
  void ConfigInputSource(uint32_t scaler, uint32_t source);
  uint32_t GetBesProcCompDmaDstLumaTileOffset() const;
  uint32_t GetBesProcCompDmaDstChromaTileOffset() const;
  void WarpModeSet(uint32_t mode) { warpMode_ = mode; }

 private:
  /// Writes `bits` bits of `value` at `shift` into the register, keeping the rest.
  void Field(uint32_t offset, uint32_t shift, uint32_t bits, uint32_t value) const;
  uint32_t Read(uint32_t offset) const;
  void Coefficients(uint32_t offset, const int16_t* table) const;
  bool Supported(uint32_t scaler, const char* operation) const;

  CIspHWRegConfigWexa* config_;
  uint32_t sectionId_;
  int8_t horzCoeffSel_[3] = {-1, -1, -1};
  int8_t vertCoeffSel_[3] = {-1, -1, -1};
  int8_t chromaVertCoeffSel_[3] = {-1, -1, -1};
  uint32_t warpMode_ = 0;
  uint32_t testCounter_ = 0;
  bool gdcEnabled_ = false;
};

}  // namespace irisk
