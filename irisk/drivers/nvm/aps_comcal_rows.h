// The rows that every revision of the actuator-position common calibration ("AFCal") carries, in
// the two orders that the header variants give them: one table of byte offsets per revision and
// one decoder, so that a revision is its table plus the few steps of its own.
//
// The sub-block's values are little-endian; the 16- and 24-bit calibration floats decode through
// calibration_floats.h. Every read goes through the section's bounded view, so a field outside it
// reads as 0; the parsers are only made for sub-blocks that hold their whole layout.
#pragma once

#include <cstdint>

#include "base/bounds.h"

namespace irisk {

struct sApsCalData;
class CNVMParserBase;

/// Where each group of rows starts. Consecutive values of a group are packed: 3 bytes per 24-bit
/// float, 2 per 16-bit value, 4 per 32-bit word.
struct sApsComCalLayout {
  uint16_t chartDistanceB;  // s16
  uint16_t calTempB;        // F16
  uint16_t afResonance;     // F16 frequency, F16 Q
  uint16_t apsDelta;        // F24 C0, C1, C2
  uint16_t apsLin;          // F24 C0, C1
  uint16_t pApsBZPos;       // F16
  uint16_t tempModel;       // F24 beta, alpha, A1, A2, rho
  uint16_t coilInitTemp;    // F16, also the delta model's initial temperature
  uint16_t coilInitialRes;  // F16; kApsRowAbsent where the revision has none
  uint16_t endstopMI;       // u16
  uint16_t deltaCodes;      // u16 x 3
  uint16_t endstopTemp;     // F16, then the three F16 temperatures of deltaCodes
  uint16_t endStopDacs;     // u16 bottom stop, linear bottom, linear top, top stop
  uint16_t endStopZ;        // F16 bottom stop, laser bottom x256, laser top x256, top stop
  uint16_t bzCoupling;      // F24 positive, negative
  uint16_t comCalWords;     // u16 x 2; kApsRowAbsent where the revision has none
  uint16_t oisInterB;       // F24 b1, b2
  uint16_t coefBlockX;      // F24 x 12: c0..c5 at neutral, then at macro
  uint16_t coefBlockY;      // the same; kApsRowAbsent where the revision has none
  uint16_t vcm;             // F24 mA/um c0..c3, P, um/mA c0..c3, Q
  uint16_t fullLinear;      // u16 top DAC, bottom DAC, top ADC, bottom ADC; F16 top, bottom z
  uint16_t saddle;          // F16 Q, phase
  uint16_t viscoElastic;    // u32 x 4 low, F16 low temperature, u32 x 4 high, F16 high, F16 x 3
};

inline constexpr uint16_t kApsRowAbsent = 0xFFFF;

/// The two stabiliser-interaction sets that a coefficient block may fill.
enum class eApsInterSet : uint8_t { kWide, kTele };
/// Which of the two blocks of a layout.
enum class eApsCoefBlock : uint8_t { kX, kY };

/// The shared steps of the revisions, each over the sub-block `section` and the record `cal`.
struct sApsComCalRows {
  base::ByteView section;
  const sApsComCalLayout& layout;
  sApsCalData& cal;

  /// The camera identity from the whole-image parser, as the record keeps it.
  void BuildInfo(CNVMParserBase* nvm) const;
  /// apsCalibrationOption and the calibration-source byte (bytes 2 and 3).
  void OptionBytes() const;
  /// The front-end registers: current bias big-endian at 10-11, offset at 14-15, gain at 16-17.
  void Registers() const;
  /// The defaults that revision 7 and the header-variant-2 revisions give every project: no
  /// controller (31), the scale limits 0.8 and 1.2, the source byte and the registers.
  void Defaults() const;
  /// The values that the revisions clear.
  void ClearReserved() const;

  /// The position-sensor model: linearity, delta and temperature terms, the VCM's mA/um cubic,
  /// the coil couplings and the two common words.
  void SensorModel() const;
  /// The end stops, temperatures, resonance, PFL values and the full linear region.
  void EndStopsAndTemperatures(bool withFullLinear) const;
  /// The focal-length temperatures, written again by some revisions.
  void FocalTemperatures() const;
  /// um/mA cubic from the rows; P into the inverse sensitivity and Q into both sensitivities.
  void VcmFromRows() const;
  /// Six values (neutral, or macro with `macro`) of `block` into `set`.
  void CoefSix(eApsCoefBlock block, eApsInterSet set, bool macro) const;
  /// Both halves of `block` into `set`.
  void CoefBlock(eApsCoefBlock block, eApsInterSet set) const;
  void InterB() const;
  /// The chart distances of the four-chart layouts: the 1000 mm chart twice, then 2000 mm.
  void ChartDistances() const;
  /// The whole-image parser's peak limits, 0 where it has none.
  void PeakLimits(CNVMParserBase* nvm) const;
  /// The chart-distance and calibration-temperature copies.
  void Copies() const;
  /// The saddle resonance rows.
  void SaddleRows() const;
  /// The visco-elastic rows and the three high-temperature resonance values, with both present
  /// flags set.
  void ViscoElastic() const;

  float F16(uint32_t offset) const;
  float F24(uint32_t offset) const;
  uint16_t U16(uint32_t offset) const { return section.U16(offset); }
};

/// The record's older mode flags, which share the 16-bit apsCalFlag3: the first is its low byte.
void ApsSetModeFlagLow(sApsCalData& cal, uint8_t value);
void ApsSetModeFlagHigh(sApsCalData& cal, uint8_t value);

/// The saddle-resonance scale: `numerator` / q when q lies above 0.75 (single precision) and
/// below `upper` (double precision), else 1.
float ApsSaddleScale(float q, double upper, float numerator);

}  // namespace irisk
