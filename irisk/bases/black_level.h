// The black-level and linearisation arithmetic that both capture filters do alike: averaging the
// sensor's measured black levels, the white-level gain, the linearisation curves of an HDR frame,
// the range-expansion curve and the binning of a static defect table. Pure functions, safe in
// any context.
#pragma once

#include <cstdint>

namespace irisk {

struct sCImageSensorStaticDefecTableInfo;

/// The mean of `n` black-level measurements whose sum is `sum`, in 8-bit fixed point first, then
/// scaled by `scale` and rounded half away from zero; 0 for no measurement.
int32_t BlackLevelMean(int64_t sum, uint32_t n, float scale);

/// A measured black level in 11-bit sensor units moved to the 16-bit scale of a `bits`-bit
/// sensor: left by 11 - bits, or right by bits - 11.
int32_t BlackLevelTo16(int32_t value, uint32_t bits);

/// 0xDEFF00 / (range - pedestal): the gain that takes the range above the pedestal to full
/// scale; 0 when the range does not exceed the pedestal, at most 0xFFFF.
uint16_t WhiteLevelGain(int64_t range, int64_t pedestal);

/// The gain 2^bits / (saturation - black) of a linearisation curve, black in sensor units. A
/// saturation at or below the black level has no range: its gain is `kLinearisationGainMax`, so
/// that the curve is 0 up to the black level and full scale above it.
inline constexpr float kLinearisationGainMax = 65535.0f;
float LinearisationGain(uint32_t bits, uint32_t saturation, uint32_t black);

/// The 257 points k = 0..256 of a linearisation curve: min(gain x max(256k - black16, 0), 0xFFFF).
inline constexpr unsigned kLinearisationPoints = 257;
void LinearisationCurve(uint16_t (&curve)[kLinearisationPoints], uint32_t black16, float gain);

/// `n` points over the input range 0..65536 in steps of 65536 / (n - 1) (0 for one point): point
/// i = min(max(i x step - offset, 0) x gain, 65535). Nothing for no point.
void GenerateRangeExpansionCurve(unsigned int* out, unsigned int n, unsigned int offset,
                                 float gain);

/// One coordinate of a calibrated optical centre moved from the calibration configuration into
/// the current one: `centre` in calibration pixels at scale `s`, with the two configurations'
/// read-out offsets, then halved for binning code 1 or quartered for code 2.
double CalibratedCentre(double centre, double s, uint32_t calibrationOffset, uint32_t currentOffset,
                        uint32_t binning);

/// Converts `count` static defect entries (x in bits 0-12, y in bits 13-23, flags in the top
/// byte) for 2 x 2 binning in place: x and y halved, the flags cleared, duplicates dropped, the
/// rest sorted by row, then column. The number kept.
uint32_t DefectTableBin(uint32_t* entries, uint32_t count);

/// The same for a sensor's table, which is the caller's own copy and is rewritten: its count
/// and byte size follow, and the entries are written back from the data cache. An empty table
/// is left alone.
void DefectTableForSifBinning(sCImageSensorStaticDefecTableInfo* table);

}  // namespace irisk
