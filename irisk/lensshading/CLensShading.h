// Lens-shading profiles: the host's calibration (a coarse grid of gains per Bayer channel over
// the calibration image) laid over the part of the sensor that the current frame covers, with
// the geometry that the shading block needs and the colour-ratio statistics of the window.
//
// The object keeps the last base profile (the calibrated gains) and the last adjusted profile
// (after luminance modulation, flash blending and normalisation). A subclass supplies what the
// block generation needs: its gain-table format, the cropped tables and the export.
//
// Calibrations handed in must have been accepted by `LSCCalibrationCheck` (lsc_calibration.h):
// the builders then address only entries inside the copy and points inside the planes. Not
// thread-safe: one task owns an object. No call blocks.
#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/records/lens_shading.h"

namespace irisk {

class CLensShading {
 public:
  /// The four channel tables in the order of the hardware's 2x2 quad.
  struct sLSCoeffs {
    const uint16_t* coeff[kLSChannels];
  };

  CLensShading();
  virtual ~CLensShading();
  CLensShading(const CLensShading&) = delete;
  CLensShading& operator=(const CLensShading&) = delete;

  virtual void SetLSParamFullImage(const sCIspCmdOrvakChLSCConfigure* config, bool normalize) = 0;
  virtual void GenerateLSParamFESCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                                              const sLSParamsCropped* crop, bool normalize) = 0;
  virtual void GenerateLSParamFESCroppedImage_flash(
      const sCIspCmdOrvakChFlashLSCConfigure* flashConfig, const sLSParamsCropped* crop,
      bool normalize) = 0;
  virtual void GetLSParamsCroppedImage(const sCIspCmdOrvakChLSCConfigure* config,
                                       const sLSParamsCropped* crop, bool unused,
                                       uLensShadingConfiguration* out) = 0;
  virtual void GetLSConfigsFromProfiles(sLensShadingMeta* meta) = 0;
  /// Writes the profile's gain table at `config->tableAddress`, which the caller sets.
  virtual void GetLSParamsFromProfile(sLensShadingProfile* profile,
                                      uLensShadingConfiguration* config) = 0;

  void FlashLSCEnable(bool enable) { flashLSCEnabled = enable; }
  bool FlashLSCEnabled() const { return flashLSCEnabled; }

  /// Points `out` at the payload's channel tables in quad order for first-pixel type 0-3; other
  /// types leave `out` untouched.
  static void GetOrderedCoeffs(eFEFirstPixelType type, const sCIspCmdOrvakChLSCConfigure* config,
                               sLSCoeffs* out);

  /// Builds a profile. The base profile: normalize false, strength 256, allowSubsample false; the
  /// adjusted one: normalize by the lens-shading mode, the modulation strength (0-256, 256 = the
  /// full calibrated correction), allowSubsample true. headroom is 1.1 with adaptive shading on.
  void GenerateLSProfile(const sCIspCmdOrvakChLSCConfigure* config, const sLSParamsCropped* crop,
                         bool normalize, float headroom, uint16_t strength, bool allowSubsample,
                         sLensShadingProfile* out);
  /// The same, blending the flash-lit shading by flashWeight (0-1024, 1024 = all flash).
  void GenerateLSProfile_flash(const sCIspCmdOrvakChLSCConfigure* config,
                               const sCIspCmdOrvakChFlashLSCConfigure* flashConfig,
                               const sLSParamsCropped* crop, bool normalize, float headroom,
                               uint16_t strength, bool flashValid, uint16_t flashWeight,
                               bool allowSubsample, sLensShadingProfile* out);
  /// Divides each grid point's gains by the selected value. Both outputs may be null; the map has
  /// one entry a stored point (rows x columns).
  void NormalizeAdjustedProfile(sLensShadingProfile* profile, bool perPoint, eLSNormSelect select,
                                bool useMax, uint16_t* normalizerMap, eLSCNormalizationType* type);

  void SetBaseProfile(const sLensShadingProfile* profile);
  void GetBaseProfile(sLensShadingProfile* profile) const;
  void SetAdjustedProfile(const sLensShadingProfile* profile);
  void GetAdjustedProfile(sLensShadingProfile* profile) const;
  /// The last adjusted profile where it lies. A profile is some 36 KB, far more than a filter
  /// task's stack: a caller that only looks at it reads it here rather than copy it.
  const sLensShadingProfile& AdjustedProfile() const { return adjusted_; }

  /// Points a profile's plane pointers at its own planes (after any copy).
  static void BindPlanes(sLensShadingProfile* profile);

  uint16_t CroppedStepX() const { return croppedStepX; }
  uint16_t CroppedStepY() const { return croppedStepY; }

 protected:
  /// The calibration entries of one channel at a calibration row and column, by where they come
  /// from: the payload (by the descriptor's row pitch) or the cropped table (packed by columns).
  uint16_t CalibrationGain(const sCIspCmdOrvakChLSCConfigure* config, bool cropped, unsigned k,
                           uint32_t row, uint32_t column) const;
  uint16_t FlashRatio(const sCIspCmdOrvakChFlashLSCConfigure* flashConfig, bool cropped,
                      uint32_t row, uint32_t column) const;

  bool flashLSCEnabled = true;
  /// The block's table of the whole calibration (room for 4608 points, two lines a row).
  uint8_t fullTable_[kLSBlockTableBytes] = {};
  sLensShadingProfile base_ = {};
  sLensShadingProfile adjusted_ = {};
  /// The calibration resampled onto a grid over the crop: channel k at its tableOffset, rows of
  /// `columns` entries.
  uint16_t croppedTable_[kLSChannels * kLSGridPoints] = {};
  uint16_t croppedFlash_[kLSGridPoints] = {};
  uint16_t croppedStepX = 0;
  uint16_t croppedStepY = 0;
  uint16_t fullColumns_ = 0;
  uint16_t fullRows_ = 0;

 private:
  struct sFlashBlend;
  void Generate(const sCIspCmdOrvakChLSCConfigure* config, const sLSParamsCropped* crop,
                bool normalize, float headroom, uint16_t strength, bool allowSubsample,
                const sFlashBlend* flash, sLensShadingProfile* out);
};

}  // namespace irisk
