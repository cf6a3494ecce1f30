#include "sim/devices/lens/calibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sim/core/error.h"

namespace sim {
namespace {

/// A value in a signed 16-bit field of `fraction_bits`; a plant beyond the field fails the run.
int16_t Fixed16(double value, int fraction_bits, const char* field) {
  const double scaled = std::round(std::ldexp(value, fraction_bits));
  if (!(std::fabs(scaled) <= INT16_MAX)) {
    Fail("the lens calibration's {} cannot hold {}", field, value);
  }
  return static_cast<int16_t>(scaled);
}

int32_t Fixed32(double value, int fraction_bits) {
  return static_cast<int32_t>(std::lround(std::ldexp(value, fraction_bits)));
}

/// Least squares of y = b0 + b1 x + b2 x^2 + b3 x^3. The abscissae are scaled by 1/1024 while
/// fitting, which keeps the normal equations well conditioned for readings of a few thousand.
std::array<double, 4> FitCubic(const std::vector<double>& x, const std::vector<double>& y) {
  constexpr double kScale = 1024;
  double normal[4][5] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    double powers[4] = {1, x[i] / kScale, 0, 0};
    powers[2] = powers[1] * powers[1];
    powers[3] = powers[2] * powers[1];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        normal[r][c] += powers[r] * powers[c];
      }
      normal[r][4] += powers[r] * y[i];
    }
  }
  for (int pivot = 0; pivot < 4; ++pivot) {
    int best = pivot;
    for (int r = pivot + 1; r < 4; ++r) {
      if (std::fabs(normal[r][pivot]) > std::fabs(normal[best][pivot])) {
        best = r;
      }
    }
    std::swap(normal[pivot], normal[best]);
    for (int r = 0; r < 4; ++r) {
      if (r != pivot) {
        const double factor = normal[r][pivot] / normal[pivot][pivot];
        for (int c = pivot; c < 5; ++c) {
          normal[r][c] -= factor * normal[pivot][c];
        }
      }
    }
  }
  std::array<double, 4> b{};
  for (int k = 0; k < 4; ++k) {
    b[k] = normal[k][4] / normal[k][k] / std::pow(kScale, k);
  }
  return b;
}

/// Least squares of y = b0 + b1 x.
std::array<double, 2> FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    n += 1;
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {(sy - slope * sx) / n, slope};
}

struct Side {
  int16_t c[4];
  int16_t beta, rho;
  int16_t at_bottom;
};

/// One sensor side as the station measures it: the lens held at each height by the current that
/// holds it there, facing up at the reference temperature.
Side MeasureSide(const FocusStation& station, const HallSensor& sensor) {
  const ResonantAxis::Parameters& axis = station.plant.focus;
  std::vector<double> readings;
  std::vector<double> heights;
  constexpr int kPoints = 201;
  for (int i = 0; i < kPoints; ++i) {
    const double z =
        axis.lower_stop_um + (axis.upper_stop_um - axis.lower_stop_um) * i / (kPoints - 1);
    const double holding_ma = (z - axis.neutral_um) / axis.um_per_ma;
    readings.push_back(sensor.Ideal(z, 0, 0, holding_ma, 0));
    heights.push_back(z);
  }
  const std::array<double, 4> b = FitCubic(readings, heights);
  Side side{};
  side.c[0] = Fixed16(b[0], 6, "position offset");
  side.c[1] = Fixed16(b[1], 14, "position slope");
  side.c[2] = Fixed16(b[2], 24, "position curvature");
  side.c[3] = Fixed16(b[3], 32, "position cubic term");
  side.beta = Fixed16(sensor.offset_per_kelvin, 8, "temperature drift");
  side.rho = Fixed16(sensor.gain * sensor.gain_per_kelvin, 20, "gain drift");
  side.at_bottom = static_cast<int16_t>(std::lround(sensor.Ideal(
      axis.lower_stop_um, 0, 0, (axis.lower_stop_um - axis.neutral_um) / axis.um_per_ma, 0)));
  return side;
}

/// The stabiliser's position as the side's magnet field sees it, in readings per um.
irisk::sApsTorviCalData Interaction(const HallSensor& sensor) {
  irisk::sApsTorviCalData set{};
  set.c1 = Fixed16(sensor.from_x, 8, "interaction with x");
  set.c3 = Fixed16(sensor.from_y, 8, "interaction with y");
  return set;
}

/// The difference model: half the West reading less the East one, which the coil's and the
/// stabiliser's common fields leave, fitted without the coil's own field, which the record
/// subtracts whole.
void MeasureDifference(const FocusStation& station, irisk::sApsCalData& cal) {
  const ResonantAxis::Parameters& axis = station.plant.focus;
  const HallSensor& w = station.west;
  const HallSensor& e = station.east;
  const auto half_difference = [&](double z) {
    return (w.Ideal(z, 0, 0, 0, 0) - e.Ideal(z, 0, 0, 0, 0)) / 2;
  };
  std::vector<double> readings;
  std::vector<double> heights;
  constexpr int kPoints = 201;
  const double span = axis.upper_stop_um - axis.lower_stop_um;
  for (int i = 0; i < kPoints; ++i) {
    const double z = axis.lower_stop_um + span * i / (kPoints - 1);
    readings.push_back(half_difference(z));
    heights.push_back(z);
  }
  const std::array<double, 4> b = FitCubic(readings, heights);
  const std::array<double, 2> line = FitLine(readings, heights);
  cal.APS_Lin_C0 = static_cast<float>(line[0]);
  cal.APS_Lin_C1 = static_cast<float>(line[1]);
  cal.APS_Delta_C0 = static_cast<float>(b[0]);
  cal.APS_Delta_C1 = static_cast<float>(b[1]);
  cal.APS_Delta_C2 = static_cast<float>(b[2]);
  cal.APS_Delta_C3 = static_cast<float>(b[3]);
  cal.APS_Delta_A1 = 1;
  cal.beta_Delta = static_cast<float>((w.offset_per_kelvin - e.offset_per_kelvin) / 2);
  cal.rho_Delta = static_cast<float>((w.gain * w.gain_per_kelvin - e.gain * e.gain_per_kelvin) / 2);
  cal.ApsInitialTemp_Delta = static_cast<float>(station.plant.reference_celsius);
  cal.ois_inter_c1 = cal.ois_inter_c1_M = static_cast<float>((w.from_x - e.from_x) / 2);
  cal.ois_inter_c3 = cal.ois_inter_c3_M = static_cast<float>((w.from_y - e.from_y) / 2);
  // The two heights that the interaction sets were measured at, as readings.
  cal.ois_inter_c0 = static_cast<float>(half_difference(axis.lower_stop_um));
  cal.ois_inter_c0_M = static_cast<float>(half_difference(axis.upper_stop_um));
  cal.Bz_emCoupling_p_Delta = cal.Bz_emCoupling_n_Delta =
      static_cast<float>((w.from_coil - e.from_coil) / 2 * station.ma_per_code);
  // Reference readings: the lens at rest without current, the bottom stop, and the linear range
  // a tenth of the travel inside each stop.
  const auto reading = [&](double z) {
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(half_difference(z))));
  };
  const float reference = cal.ApsInitialTemp_Delta;
  cal.apsAuxShort = reading(std::clamp(axis.neutral_um, axis.lower_stop_um, axis.upper_stop_um));
  cal.apsAuxWord = reference;
  cal.endstop_MI_Delta = static_cast<int16_t>(reading(axis.lower_stop_um));
  cal.endstop_APS_Delta_temp = reference;
  cal.deltaCode1 = reading(axis.lower_stop_um + span / 10);
  cal.deltaCode2 = reading(axis.upper_stop_um - span / 10);
  cal.deltaCode3 = reading(axis.upper_stop_um);
  cal.deltaTemp1 = cal.deltaTemp2 = cal.deltaTemp3 = reference;
  cal.linear_zLaser_BottomLin = Fixed32(axis.lower_stop_um + span / 10, 8);
  cal.linear_zLaser_TopLin = Fixed32(axis.upper_stop_um - span / 10, 8);
  // The position signal is the West reading less the East one: bits 0 and 1 differ.
  cal.apsCalByte3 = 1;
}

/// The older per-side model: each side's polynomial, drifts and interaction set, and its reading
/// at the bottom stop.
void WriteSides(const FocusStation& station, int16_t reference, irisk::sApsCalData& cal) {
  const Side west = MeasureSide(station, station.west);
  const Side east = MeasureSide(station, station.east);

  cal.APS_West_C0 = west.c[0];
  cal.APS_West_C1 = west.c[1];
  cal.APS_West_C2 = west.c[2];
  cal.APS_West_C3 = west.c[3];
  cal.APS_West_A1 = 1 << 10;
  cal.beta_W = west.beta;
  cal.rho_W = west.rho;
  cal.ApsInitialTemp_W = reference;
  cal.APS_East_C0 = east.c[0];
  cal.APS_East_C1 = east.c[1];
  cal.APS_East_C2 = east.c[2];
  cal.APS_East_C3 = east.c[3];
  cal.APS_East_A1 = 1 << 10;
  cal.beta_E = east.beta;
  cal.rho_E = east.rho;
  cal.ApsInitialTemp_E = reference;

  cal.oisInterW = Interaction(station.west);
  cal.oisInterE = Interaction(station.east);
  cal.oisInterW_M = cal.oisInterW;
  cal.oisInterE_M = cal.oisInterE;
  // The coil's field beyond what holds the lens, in readings per focus code, alike either side
  // of the neutral drive.
  cal.w_Bz_emCoupling_p = cal.w_Bz_emCoupling_n =
      static_cast<float>(station.west.from_coil * station.ma_per_code);
  cal.e_Bz_emCoupling_p = cal.e_Bz_emCoupling_n =
      static_cast<float>(station.east.from_coil * station.ma_per_code);

  cal.endstop_offset_W = west.at_bottom;
  cal.endstop_offset_E = east.at_bottom;
}

}  // namespace

irisk::sApsCalData GenerateApsCalibration(const FocusStation& station) {
  const LensPlant::Parameters& plant = station.plant;
  const ResonantAxis::Parameters& axis = plant.focus;
  irisk::sApsCalData cal;
  std::memset(&cal, 0, sizeof cal);
  const int16_t reference = Fixed16(plant.reference_celsius, 8, "reference temperature");
  if (station.per_side) {
    WriteSides(station, reference, cal);
  }
  cal.vcmSensitivity = static_cast<float>(axis.um_per_ma);
  cal.vcmHigherPrecision = cal.vcmSensitivity;
  cal.vcmSensitivityInverse = static_cast<float>(1 / axis.um_per_ma);
  cal.coil_res = Fixed16(plant.coil_ohms, 8, "coil resistance");
  cal.coil_init_temp = reference;
  cal.aps_vcm_c0 = static_cast<float>(-axis.neutral_um / axis.um_per_ma);
  cal.aps_vcm_c1 = cal.vcmSensitivityInverse;
  cal.aps_vcm_c0_mAum = cal.aps_vcm_c0;
  cal.aps_vcm_c1_mAum = cal.aps_vcm_c1;
  cal.aps_vcm_c0_ummA = static_cast<float>(axis.neutral_um);
  cal.aps_vcm_c1_ummA = cal.vcmSensitivity;
  cal.afResFreq = cal.afResFreqHTemp = static_cast<float>(axis.resonance_hz);
  cal.afResFreqQ = cal.afResFreqQHTemp = static_cast<float>(axis.q);
  // The sag is measured from facing up to facing down: twice what one g moves the lens.
  const double w0 = 2 * std::numbers::pi * axis.resonance_hz;
  cal.vcmSagUm = static_cast<float>(2 * ResonantAxis::kStandardGravity / (w0 * w0) * 1e6);
  // As every module parser leaves them: the default focus loop gain, once.
  cal.apsCalFlag1 = 1;

  const auto drive_code = [&](double z) {
    return Fixed16(1024 + (z - axis.neutral_um) / axis.um_per_ma / station.ma_per_code, 0,
                   "end-stop drive");
  };
  cal.Bottom_endStop_DAC = drive_code(axis.lower_stop_um);
  cal.Top_endStop_DAC = drive_code(axis.upper_stop_um);
  cal.aps_bottomEndStop_zPos = static_cast<float>(axis.lower_stop_um);
  cal.aps_topEndStop_zPos = static_cast<float>(axis.upper_stop_um);
  cal.endstop_sensor_temp = reference;
  cal.endstop_coil_res = cal.coil_res;
  cal.aps_EFL = Fixed32(station.focal_length_mm, 16);
  cal.EFL = cal.aps_EFL;
  MeasureDifference(station, cal);
  return cal;
}

irisk::sOisCalData GenerateOisCalibration(const StabiliserStation& station) {
  const LensPlant::Parameters& plant = station.plant;
  irisk::sOisCalData cal;
  std::memset(&cal, 0, sizeof cal);
  const HallSensor* halls[2] = {&station.hall_x, &station.hall_y};
  const ResonantAxis::Parameters* axes[2] = {&plant.ois_x, &plant.ois_y};
  for (int i = 0; i < 2; ++i) {
    cal.hToMicrons[i] = Fixed32(1 / halls[i]->gain, 16);
    cal.neutralHallPosition[i] = Fixed32(halls[i]->offset, 8);
    cal.neutralHallPositionCopy[i] = cal.neutralHallPosition[i];
    // The coil's own field in the reading, counts per drive code.
    cal.emCoupling[i] = Fixed32(halls[i]->from_coil * station.ma_per_code, 16);
    cal.micronsToB[i] =
        Fixed16(1 / (axes[i]->um_per_ma * station.ma_per_code), 8, "drive per micrometre");
    cal.hToBScaling[i] = 1;
    cal.zulpCoefA[i] = static_cast<float>(axes[i]->resonance_hz);
    cal.zulpCoefB[i] = static_cast<float>(axes[i]->q);
    cal.signHx[i] = halls[i]->gain < 0 ? -1 : 1;
  }
  cal.radiansFromXtoH[1] = cal.radiansFromXtoB[1] = static_cast<float>(std::numbers::pi / 2);
  cal.hardStopPX = Fixed32(plant.ois_x.upper_stop_um, 8);
  cal.hardStopNX = Fixed32(plant.ois_x.lower_stop_um, 8);
  cal.hardStopPY = Fixed32(plant.ois_y.upper_stop_um, 8);
  cal.hardStopNY = Fixed32(plant.ois_y.lower_stop_um, 8);
  for (int i = 0; i < 4; ++i) {
    cal.contactHardStops[i] = cal.hardStops[i];
  }
  // As every parser of the record writes it: the newer Hall-to-position formula, whose drive
  // coupling is the coil's field in Hall counts per drive code (x 65536).
  cal.oisFlags = irisk::kOisCalSecondFormula;
  cal.vcmSensitivity = static_cast<float>(plant.focus.um_per_ma);
  cal.calFudgeFactor = 1;
  cal.hallScale = 1;
  return cal;
}

}  // namespace sim
