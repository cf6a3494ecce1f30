// Design of the servo controllers' filters from physical parameters: the discrete roots of a
// mechanical resonance (and of a resonance inside an actuator's own position loop), the inverse
// filters that cancel them, first-order Tustin filters, the exact state-space discretisation of a
// resonance and the conversions between discrete and continuous poles. Frequencies in Hz, periods
// in seconds, Q the quality factor (1 / 2 zeta). Run only when a controller is configured; they
// check nothing, so a zero Q or period gives infinities or NaN.
#pragma once

#include "irisk/drivers/lens/control/CComplex.h"
#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {

/// The resonance's poles mapped by z = e^{sT}, with zeros at -1 and 0.
void GetPlantRoots(float f0, float Q, float T, sBiquadPoles* out);
/// The resonance behind a zero-order hold: its poles and the zero of the hold's numerator.
void GetPlantRootsZOH(float f0, float Q, float T, sBiquadPoles* out);
/// The resonance inside an actuator loop whose first-order filter has coefficient c and whose gain
/// is d: three poles, and zeros at the filter's pole, -1 and 0.
void GetPlantRootsWithInnerLoop(float f0, float Q, float c, float d, float T, sBicubePoles* out);

/// The inverse of a discrete model: its poles become the zeros, its zeros the poles.
void GetInvQuadFilterCoeffs(sBiquadPoles roots, sBiquadCoeff* out);
void GetInvCubicFilterCoeffs(sBicubePoles roots, sBicubeCoeff* out);

/// x1' = x2, x2' = -w0² x1 - 2 zeta w0 x2 + w0² u, discretised exactly over T.
void C2dReso2ndOrderModel(float f0, float zeta, float T, sStateSpace2nd* out);

/// K / (tau s + 1) with its corner at fc, by the bilinear transform.
void GetFirstOrderLPFTustinFilterCoeffs(float fc, float K, float T, sLpf1TustinCoeff* out);
/// K tau s / (tau s + 1), by the bilinear transform.
void GetAntidampingLeadFilterCoeffs(float K, float tau, float T, sLeadCoeff* out);
/// A lead filter designed at period T1 moved to period T2, keeping its gain at 1 Hz.
void GetInvILLeadFilterCoeffs(float k1, float p1, float T1, float T2, sLeadCoeff* out);

/// The continuous pole of a discrete one. The angle is the arc tangent of im / re, so it lies
/// within +-pi/2.
void GetAnalogFromDiscreteComplex(CComplex z, float T, CComplex* s);
void GetFandQFromContinuousPole(CComplex s, float* f, float* Q);

/// A transfer function of three numerator and three denominator coefficients, highest power first,
/// normalised; a first-order denominator (den[0] = 0) shifts down. Nothing is written when both
/// leading denominator coefficients are 0.
void CopyBiquadCoeffsFromTFNumDen(float* num, float* den, sBiquadCoeff* out);

}  // namespace irisk
