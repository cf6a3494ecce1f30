// The barometer's conversion of its raw readings into pascals and degrees Celsius, for each of its
// two trimming formats. Pure arithmetic, on any thread.
#pragma once

#include <cstdint>

#include "lumo/sensors/pressure/bmp284_registers.h"

namespace lumo::bmp284 {

struct Reading {
  double pascals;
  double celsius;
};

/// 20-bit readings; the datasheet's double-precision formulas with a cubic term in p10.
Reading Compensate(const Trimming0& trim, int32_t rawPressure, int32_t rawTemperature);

/// Format 1's coefficients, scaled once from the trimming words.
struct Coefficients1 {
  double t1, t2, t3;
  double p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11;
};
Coefficients1 Scale(const Trimming1& trim);

/// 24-bit readings.
Reading Compensate(const Coefficients1& c, uint32_t rawPressure, uint32_t rawTemperature);

}  // namespace lumo::bmp284
