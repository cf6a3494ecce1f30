// The tuning decisions that depend on the sensor, its mode and the board: gain caps, exposure-value
// offsets, exposure limits, statistics decimation, the SBS and FHS stages, dynamic black level, the
// ISP configuration record, focus frame skipping, decimation by the algorithm controller, the
// static colour look-up table, the noise-model scale and the choice of lens-shading polynomial; and
// the geometry and filter overrides: crop options, crop limits under zoom, fusion padding, the
// high-quality raw region, noise-reduction and sharpening overrides, the spatial noise-filter knob
// and the focus estimator's configuration.
//
// Each is a pure function of the tuning object's sensor id (0x229 for the IMX229, 0xD56 for the
// VD56G0, 0 for the plain object), the mode (the frame's configuration index), the board
// identifier and its own arguments. A sensor whose tuning class takes an answer from another's
// (the IMX356 and IMX372 from the IMX353, the IMX353 from the IMX343) is a row of that answer
// here; an id without a row gets the generic answer. Gains are 8.8 (256 = 1x).

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"

namespace irisk {

struct sIspNrSharpeningTuning;
struct sMetaData;
struct MasterSlaveAFEstimatorConfigParams;
struct sLSCPolynomialCoeff;

namespace tuning {

/// The highest total gain.
uint32_t MaxGainCap(uint32_t sensor, int32_t mode);
/// The exposure-value factor for an image-flow connection type.
uint32_t EVMinus(uint32_t sensor, uint32_t connection);
/// The exposure-limit pair; false, with nothing written, for a sensor without one.
bool ExposureLimit(uint32_t sensor, int32_t& low, int32_t& high);
/// The two statistics-decimation settings.
void StatDecimation(uint32_t sensor, uint32_t mode, bool force, uint8_t& first, uint8_t& second);
bool EnableSBS(uint32_t sensor, uint32_t mode);
bool EnableFHS(uint32_t sensor, uint32_t mode);
bool DynamicBLC(uint32_t sensor, uint32_t mode, uint32_t board);
/// Rewrites the ISP configuration record {first flag, second flag, configuration}: the second
/// flag follows the first. A sensor without a row leaves the record as it is.
void IspConfiguration(uint32_t sensor, uint32_t mode, uint32_t board, uint32_t (&record)[3]);
bool AFFrameSkippingOverride(uint32_t sensor, uint32_t mode);
bool UseAlgoCtrlDecimation(uint32_t sensor, uint32_t mode);
bool EnableStaticCLUT(uint32_t sensor, uint32_t board);
uint32_t NoiseModelScale(uint32_t sensor, bool first);
/// Which of the sensor's lens-shading polynomial sets (0, 1, 2 for A, B, C) a mode uses.
uint32_t LSCPolynomialSet(uint32_t sensor, uint32_t mode);
/// That set's coefficients (ours but for the values that the sensors' tuning gives).
const sLSCPolynomialCoeff* LSCPolynomial(uint32_t sensor, uint32_t mode);

/// The scaler's crop option: each crop's origin is rounded down to a multiple of its steps.
struct sCropOption {
  bool firstEnable;
  bool secondEnable;
  uint16_t firstStepX;  // always 0
  uint16_t firstStepY;
  uint16_t secondStepX;
  uint16_t secondStepY;
};
/// What the IMX614's choice reads of its driver for the mode.
struct sCropModeFacts {
  bool binned;
  bool sifr;
};
sCropOption CropOption(uint32_t sensor, uint32_t mode, uint32_t board, sCropModeFacts facts);
bool SensorCropUseCase(uint32_t sensor);
/// Limits in pixels under `zoom` (1/1024; 0 counts as 1x); 0xFFFF where the sensor sets none. A
/// negative limit is handed on in its 16-bit two's complement, as the scaler reads it. False when
/// the rule leaves the outputs as they were.
bool SensorCropLimit(uint32_t sensor, uint32_t mode, uint32_t board, uint16_t width,
                     uint16_t height, uint16_t zoom, uint16_t& x, uint16_t& y);
/// The fusion's padding under `zoom` (0 counts as 1x); 0, 0 for an empty image.
void FusionPadding(uint32_t sensor, uint32_t mode, uint32_t board, uint16_t width, uint16_t height,
                   uint16_t zoom, uint16_t& x, uint16_t& y);
/// True, with the region, where the sensor has one on the board for the mode.
bool HighQualityRawRegion(uint32_t sensor, uint32_t mode, uint32_t board, sBTRect& region);
bool EnableUltraWideGDC(uint32_t sensor);
/// Writes the sensor's noise-reduction and sharpening overrides; nothing when a flag is set.
void IspNrSharpening(uint32_t sensor, sIspNrSharpeningTuning& record, bool firstFlag,
                     bool secondFlag, uint32_t firstValue, uint32_t secondValue, float ratio);
/// The spatial noise filter's knob for the frame; unchanged where no rule applies.
void SNFKnobAdjust(uint32_t sensor, const sMetaData& frame, bool flag, uint8_t& knob);
/// The focus estimator's defaults; false for a sensor without them.
bool MSEstimatorSlope(uint32_t sensor, float& slope);
bool MSEstimatorOffset(uint32_t sensor, uint32_t board, float& offset);
bool MSEstimatorConfig(uint32_t sensor, uint32_t board, MasterSlaveAFEstimatorConfigParams& config);

}  // namespace tuning
}  // namespace irisk
