/*
 * Evaluates the barometer's compensation polynomials in double precision, one Compensate for each
 * trimming format. Temperature comes first in both, since the pressure terms depend on it. Scale
 * prepares format 1's coefficients, and its Compensate must be given those and not the trimming
 * words.
 */
#include "lumo/sensors/pressure/compensation.h"

#include <cmath>

namespace lumo::bmp284 {

Reading Compensate(const Trimming0& trim, int32_t rawPressure, int32_t rawTemperature) {
  const double t = rawTemperature;
  double x1 = (t / 16384.0 - trim.t1 / 1024.0) * trim.t2;
  // The same difference as in x1, divided by 8.
  const double d = t / 131072.0 - trim.t1 / 8192.0;
  double x2 = d * d * trim.t3;
  // The pressure part uses the sum cut to an integer, while celsius keeps the fraction. At 25 °C
  // the sum is 128000, so the x1 derived from it below is 0.
  const int32_t fine = static_cast<int32_t>(x1 + x2);
  const double celsius = (x1 + x2) / 5120.0;

  x1 = fine / 2.0 - 64000.0;
  x2 = x1 * x1 * trim.p6 / 32768.0 + x1 * trim.p5 * 2.0;
  x2 = x2 / 4.0 + trim.p4 * 65536.0;
  x1 = (trim.p3 * x1 * x1 / 524288.0 + trim.p2 * x1) / 524288.0;
  x1 = (1.0 + x1 / 32768.0) * trim.p1;
  // Guards the division below; the temperature does not depend on p1 and stays usable.
  if (x1 == 0) {
    return {0, celsius};  // an unwritten trimming block
  }
  // The reading is taken from 2^20, so a larger raw value means a lower pressure.
  double p = 1048576.0 - rawPressure;
  p = (p - x2 / 4096.0) * 6250.0 / x1;
  const double cube = p / 256.0 * (p / 256.0) * (p / 256.0);
  p += (p * p * trim.p9 / 2147483648.0 + p * trim.p8 / 32768.0 + cube * trim.p10 / 131072.0 +
        trim.p7) /
       16.0;
  return {p, celsius};
}

Coefficients1 Scale(const Trimming1& trim) {
  // ldexp(1.0, n) is 2^n, so a t1 word of 100 becomes 25600.
  return {.t1 = trim.t1 * std::ldexp(1.0, 8),
          .t2 = trim.t2 * std::ldexp(1.0, -30),
          .t3 = trim.t3 * std::ldexp(1.0, -48),
          .p1 = (trim.p1 - 16384.0) * std::ldexp(1.0, -20),
          .p2 = (trim.p2 - 16384.0) * std::ldexp(1.0, -29),
          .p3 = trim.p3 * std::ldexp(1.0, -32),
          .p4 = trim.p4 * std::ldexp(1.0, -37),
          .p5 = trim.p5 * std::ldexp(1.0, 3),
          .p6 = trim.p6 * std::ldexp(1.0, -6),
          .p7 = trim.p7 * std::ldexp(1.0, -8),
          .p8 = trim.p8 * std::ldexp(1.0, -15),
          .p9 = trim.p9 * std::ldexp(1.0, -48),
          .p10 = trim.p10 * std::ldexp(1.0, -48),
          .p11 = trim.p11 * std::ldexp(1.0, -65)};
}

// The temperature is a quadratic in the reading; the pressure a polynomial in the reading whose
// coefficients are themselves polynomials in that temperature.
Reading Compensate(const Coefficients1& c, uint32_t rawPressure, uint32_t rawTemperature) {
  // t1 is a double, so a reading below it gives a negative difference instead of wrapping round.
  const double dt = rawTemperature - c.t1;
  const double t = dt * c.t2 + dt * dt * c.t3;
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double u = rawPressure;
  const double offset = c.p5 + c.p6 * t + c.p7 * t2 + c.p8 * t3;
  const double sensitivity = u * (c.p1 + c.p2 * t + c.p3 * t2 + c.p4 * t3);
  const double higher = u * u * (c.p9 + c.p10 * t) + u * u * u * c.p11;
  return {offset + sensitivity + higher, t};
}

}  // namespace lumo::bmp284
