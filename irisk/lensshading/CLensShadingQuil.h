// The lens-shading profiles of the generation-6 shading block: its interleaved gain table, the
// calibration resampled onto a grid over a cropped frame, and the export of a profile as the
// block's configuration record and gain table.
//
// The block's table holds two lines of `tablePitch` bytes a grid row: (top-left, top-right)
// gains, then (bottom-left, bottom-right), in the quad order of first-pixel type 1. Not
// thread-safe; no call blocks.
#pragma once

#include "irisk/lensshading/CLensShading.h"

namespace irisk {

class CLensShadingQuil : public CLensShading {
 public:
  CLensShadingQuil() = default;
  ~CLensShadingQuil() override;

  void SetLSParamFullImage(const sCIspCmdOrvakChLSCConfigure* config, bool normalize) override;
  void GenerateLSParamFESCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                                      const sLSParamsCropped* crop, bool normalize) override;
  void GenerateLSParamFESCroppedImage_flash(const sCIspCmdOrvakChFlashLSCConfigure* flashConfig,
                                            const sLSParamsCropped* crop, bool normalize) override;
  void GetLSParamsCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                               const sLSParamsCropped* crop, bool unused,
                               uLensShadingConfiguration* out) override;
  void GetLSConfigsFromProfiles(sLensShadingMeta* meta) override;
  void GetLSParamsFromProfile(sLensShadingProfile* profile,
                              uLensShadingConfiguration* config) override;

  const uint8_t* FullImageTable() const { return fullTable_; }
  uint16_t FullImageColumns() const { return fullColumns_; }
  uint16_t FullImageRows() const { return fullRows_; }

 private:
  /// One channel's resampling source: its table and the index of its first gain.
  struct sSource {
    const uint16_t* table;
    uint32_t offset;
  };
  /// Resamples `channels` sources onto the crop's grid and calls `store` with each value.
  template <typename Store>
  void Resample(const sCIspCmdOrvakChLSCConfigure* geometry, const sLSParamsCropped* crop,
                const sSource* sources, unsigned channels, uint32_t divisor, Store store);
};

/// 2^32 / (cell width x cell height) in its low 32 bits; 0 when the cell is empty.
uint32_t LSCellReciprocal(uint32_t stepXMinus1, uint32_t stepYMinus1);

}  // namespace irisk
