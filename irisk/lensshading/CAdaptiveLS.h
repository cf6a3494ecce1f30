// Adaptive lens shading: the colour shading of an adjusted profile follows the scene's colour
// temperature. From the profile's plane 2 (calibration channel 1) it derives a reference table
// for each of four calibrated temperatures, plane 2 times a radial polynomial of the distance from
// the image centre, and writes back into plane 2 the table of the current temperature,
// interpolated between the two calibrated ones around it. The other planes stay as generated.
//
// The temperature tracks its target with a change threshold and an optional convergence filter.
// One object a channel, driven from the shading filter's task only; no call blocks.
#pragma once

#include <cstdint>

#include "irisk/lensshading/ls_config_meta.h"
#include "irisk/records/lens_shading.h"

namespace irisk {

/// The adaptive method: the radial polynomials here, or the profile set of the second method.
enum eCIspALSMethod : uint32_t {
  kALSMethodPolynomial = 1,
  kALSMethodProfileSet = 2,
};

/// Which calibrated temperatures take part: all four, or a pair.
enum eALSCOpMode : uint32_t {
  kALSCAllTemperatures = 0,
  kALSCOuterPair = 1,  // the first and the last
  // any other value: the middle pair
};

enum eALSCCCTFilter : uint32_t {
  kALSCCTJump = 0,
  kALSCCTConverge = 1,
};

inline constexpr unsigned kALSTemperatures = 4;
inline constexpr unsigned kALSCoefficients = 4;
inline constexpr unsigned kALSGridColumns = 72;
inline constexpr unsigned kALSGridRows = 64;

/// The second method's decision history, reported to the shading filter and the host.
struct sALS2state {
  int16_t profile[16];  // [0] the profile chosen last, [1..15] the chosen ones, newest first
  int16_t stamp[16];    // frame counter of each choice, less that of the oldest ([15] = 0)
  uint32_t method;      // eCIspALSMethod
};
ASSERT_OFFSET(sALS2state, stamp, 32);
ASSERT_OFFSET(sALS2state, method, 64);
ASSERT_SIZE(sALS2state, 68);

struct sCIspCmdChAls2ProfileSet;

class CAdaptiveLS {
 public:
  CAdaptiveLS();
  virtual ~CAdaptiveLS();
  CAdaptiveLS(const CAdaptiveLS&) = delete;
  CAdaptiveLS& operator=(const CAdaptiveLS&) = delete;

  // The second method's operations. This method keeps no profile set: it reports an empty
  // history, has no thumbnail maps, and leaves profiles alone.
  virtual void getALS2state(sALS2state* state);
  virtual void SetCameraChannel(uint32_t /*channel*/, uint16_t /*width*/, uint16_t /*height*/,
                                uint16_t /*stepX*/, uint16_t /*stepY*/, uint16_t /*columns*/,
                                uint16_t /*rows*/) {}
  /// Non-zero when the thumbnail maps are ready.
  virtual int prepareThumbnailGainMaps(uint32_t /*width*/, uint32_t /*height*/,
                                       uint32_t /*blockWidth*/, uint32_t /*blockHeight*/,
                                       uint32_t /*shiftX*/, uint32_t /*shiftY*/,
                                       uint32_t /*scaleX*/, uint32_t /*scaleY*/) {
    return 0;
  }
  virtual void ApplyALS2(uint32_t, uint32_t, int16_t, sLensShadingProfile*, float*, float*,
                         uint8_t*, uint8_t*, bool, bool) {}
  virtual void ApplyALS2BaseProfile(int16_t, sLensShadingProfile*, bool, bool, bool) {}
  virtual void ProfileSet(const sCIspCmdChAls2ProfileSet*) {}
  virtual const float* getInvThumbMap() { return nullptr; }
  virtual void ALSFastmodeEnable(bool enable);
  /// Whether this engine holds a profile set (the second method).
  virtual bool HoldsProfileSet() const { return false; }

  void SetParamsFullImage(uint32_t width, uint32_t height);
  /// Takes the grid of `profile` (the crop record is not used), rebuilds the distances and the
  /// reference tables, and starts again from 4000 K.
  void SetParamsCroppedImage(const sLSParamsCropped* crop, const sLensShadingProfile* profile);
  /// At most four temperatures; returns -1 and keeps the table for more.
  int SetCCTTableForALS(uint8_t count, const uint32_t* ccts);
  /// Table `index` (0-3) at `cct`, with `count` (at most 4) coefficients for d^4, d^3, d^2, d.
  int SetALSPolynomialTable(uint8_t index, uint8_t count, uint32_t cct, const int64_t* coeffs);
  int GetALSPolynomialTable(uint8_t index, uint8_t* count, uint32_t* cct, int64_t* coeffs) const;
  void SetALSManualCCT(uint32_t enable, uint32_t cct);
  void SetALSCOperationMode(eALSCOpMode mode) { operationMode = mode; }
  void SetCCTFilter(eALSCCCTFilter filter) { cctFilter = filter; }
  void SetCCTDeltaThres(uint32_t kelvin) { cctDeltaThreshold = kelvin; }
  void SetCCTConvSpeed(uint32_t numerator, uint32_t denominator);
  void SetEnable(bool on, eCIspALSMethod method);
  void GetEnable(bool* on) const { *on = enabled; }
  bool IsEnabled() const { return enabled; }
  void EnableHalfALSC(bool half);
  void SetCCTLimits(uint32_t lower, uint32_t upper);
  void SuspendALSUpdates(bool suspend);

  /// Moves the applied temperature `*cct` toward its target. Returns 1 when the caller must apply
  /// the new temperature in `*cct`, else 0.
  int UpdateT(const sLsConfigMeta* meta, uint32_t* cct);
  /// Rebuilds the reference tables from `profile` and writes its plane 2 for `cct`. Nothing while
  /// disabled.
  void UpdateALS(uint32_t cct, sLensShadingProfile* profile);

  eCIspALSMethod Method() const { return method; }
  uint32_t CurrentCct() const { return currentCct; }
  const uint16_t* ReferenceTable(unsigned n) const { return referenceTable[n][0]; }

 protected:
  bool Suspended() const { return suspended; }
  uint8_t HalfShift() const { return halfShift; }
  /// The grid of the profile last handed to SetParamsCroppedImage, limited to the tables.
  uint32_t GridColumns() const { return columns_ < kALSGridColumns ? columns_ : kALSGridColumns; }
  uint32_t GridRows() const { return rows_ < kALSGridRows ? rows_ : kALSGridRows; }

  bool fastMode = false;

 private:
  void BuildDistanceMap();
  void BuildReferenceTables(const sLensShadingProfile& profile);
  void WritePlane(sLensShadingProfile* profile) const;
  uint16_t Interpolated(unsigned lower, unsigned upper, uint32_t t, uint32_t i, uint32_t j) const;

  bool enabled = false;
  uint32_t operationMode = kALSCAllTemperatures;
  uint32_t cctFilter = kALSCCTJump;
  uint32_t cctDeltaThreshold = 0;
  uint32_t convNumerator = 255;
  uint32_t convDenominator = 255;
  uint32_t halfWidth = 0;
  uint32_t halfHeight = 0;
  uint32_t gridOriginX_ = 0;
  uint32_t gridOriginY_ = 0;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  uint32_t gridStepX_ = 0;
  uint32_t gridStepY_ = 0;
  uint32_t cctTable[kALSTemperatures] = {2000, 4000, 6000, 8000};
  int64_t polynomial[kALSTemperatures][kALSCoefficients];
  uint16_t referenceTable[kALSTemperatures][kALSGridRows][kALSGridColumns] = {};
  int32_t distanceMap[kALSGridRows][kALSGridColumns] = {};
  bool restartPending = false;
  bool cctValid = false;
  uint32_t currentCct = 4000;
  uint32_t manualCctEnabled = 0;
  uint32_t manualCct = 4000;
  uint8_t coefficientCount = kALSCoefficients;
  uint8_t halfShift = 0;
  uint32_t cctLowerLimit = 0;
  uint32_t cctUpperLimit = 0;
  bool suspended = false;
  eCIspALSMethod method = kALSMethodPolynomial;
};

}  // namespace irisk
