// The calibration that a module's memory would hold for a lens plant and its sensors, written the
// way a factory station measures it: the lens held still at each height by the coil, facing up at
// the reference temperature, each sensor's reading taken there, and the position fitted as a
// polynomial of the reading. A driver given these records and reading the model's sensors should
// find the plant's true position; the tests of this folder check that the records, evaluated as
// their fields are defined, do.
//
// Focus (`sApsCalData`), per sensor side (West, East):
// - APS_*_C0..C3: position in um from a corrected reading m, C0 2^-6 + C1 2^-14 m + C2 2^-24 m^2 +
//   C3 2^-32 m^3 (C4, C5 zero), least squares over the travel between the stops, with the coil's
//   own field at each height included, as the station sees it;
// - beta (x 2^-8): the reading's drift per kelvin above ApsInitialTemp; A1 = 2^10 with the rest of
//   A zero makes the temperature table give the position, and rho (x 2^-20) is the reading's
//   gain drift per um and kelvin; chi, d2, lambda and the reference input are zero;
// - the interaction sets (neutral and macro alike): c1 and c3 the readings per um of stabiliser
//   x and y, in 2^-8; the Bz pairs the readings per focus code of coil field beyond the holding
//   drive;
// - the coil (8.8 ohm at the 8.8 degree reference), its sensitivity and inverse, the current
//   that holds each height (aps_vcm_c0, c1 and the _mAum pair; _ummA the inverse), the resonance
//   and Q, the sag from facing up to facing down (twice that under one g), the stops as heights
//   and as 11-bit drive codes about 1024, the readings at the bottom stop, the focal length given,
//   and the default focus loop gain (apsCalFlag1 1) that every module parser leaves;
// - The difference model, of v = (West - East) / 2: APS_Delta_C0..C3 the position as a cubic of v
//   without the coil's field (floats, um), A1 = 1 and rho_Delta v's gain drift per um and kelvin,
//   beta_Delta its offset drift per kelvin; ois_inter_c1, c3 v per um of stabiliser x and y, c0
//   and c0_M v at the bottom and the top stop; the Bz pair v per focus code of coil current; v at
//   rest (apsAuxShort), at the bottom stop (endstop_MI_Delta), a tenth of the travel inside
//   each stop (deltaCode1, deltaCode2) and at the top stop (deltaCode3), all at the reference
//   temperature, with those two inner heights as the linear range's measured ends
//   (linear_zLaser_*, 24.8); APS_Lin_C0 and C1 the straight line through the same points; and
//   apsCalByte3 1, whose differing bits 0 and 1 say that East is taken from West. The module
//   code (cameraModule) stays 0, a module of neither side, for a test to choose.
// Stabiliser (`sOisCalData`): Hall counts to um and the neutral counts, drive codes per um, the
// hard stops, the axes' resonances and Q, Hall and coil axes at 0 and 90 degrees, unit scales,
// each coil's own field in its Hall reading (counts per drive code, Q16.16), and the flag of the
// newer Hall-to-position formula.
#pragma once

#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "sim/devices/lens/hall_sensor.h"
#include "sim/devices/lens/lens_plant.h"

namespace sim {

struct FocusStation {
  const LensPlant::Parameters& plant;
  const HallSensor& west;
  const HallSensor& east;
  double ma_per_code;          // the focus chip's coil law
  double focal_length_mm = 4;  // ours
  /// Whether to write the older per-side model, whose fixed-point fields hold only sensors of
  /// some 2^11 codes about zero; a chip with unsigned sensor codes uses the difference model.
  bool per_side = true;
};

struct StabiliserStation {
  const LensPlant::Parameters& plant;
  const HallSensor& hall_x;
  const HallSensor& hall_y;
  double ma_per_code;
};

irisk::sApsCalData GenerateApsCalibration(const FocusStation& station);
irisk::sOisCalData GenerateOisCalibration(const StabiliserStation& station);

}  // namespace sim
