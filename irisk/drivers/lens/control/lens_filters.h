// The small IIR filters inside the servo controllers, stepped once a sample in single precision.
// Each filter record opens with its coefficients, so that a design routine's result is copied to
// its front. Feedback coefficients carry the sign with which they are added: a denominator
// 1 - a1 z^-1 - a2 z^-2 stores a1 and a2. Not for two tasks at once.
#pragma once

#include "irisk/drivers/lens/control/CComplex.h"

namespace irisk {

struct sBiquadCoeff {
  float b0, b1, b2, a1, a2;
};
struct sBiquadFilter {
  float b0, b1, b2, a1, a2;
  float x1, x2, y1, y2;
};

struct sBicubeCoeff {
  float b0, b1, b2, b3, a1, a2, a3;
};
struct sBicubeFilter {
  float b0, b1, b2, b3, a1, a2, a3;
  float x1, x2, x3, y1, y2, y3;
};

/// k (1 - z^-1) / (1 - p z^-1): a lead or wash-out.
struct sLeadCoeff {
  float k, p;
};
struct sLeadFilter {
  float k, p;
  float x1, y1;
};

/// b (1 + z^-1) / (1 - a z^-1): a first-order low-pass.
struct sLpf1TustinCoeff {
  float b, a;
};
struct sLpf1Tustin {
  float b, a;
  float x1, y1;
};

/// A discrete model's zeros and poles in the z-plane, with the gain that makes
/// k prod(z - zero) / prod(z - pole) exactly 1 at DC.
struct sBiquadPoles {
  double gain;
  CComplex zeros[2];
  CComplex poles[2];
};
struct sBicubePoles {
  double gain;
  CComplex zeros[3];
  CComplex poles[3];
};

/// The discrete state-space form of a resonance with state (position, velocity), row by row.
struct sStateSpace2nd {
  float a11, a12, a21, a22, b1, b2;
};

float CalculateBiquadFilter(float x, sBiquadFilter* filter);
float CalculateBicubeFilter(float x, sBicubeFilter* filter);
float CalculateLeadFilter(float x, sLeadFilter* filter);
float CalculateLpf1Tustin(float x, sLpf1Tustin* filter);

/// Clear the state and keep the coefficients.
void ResetBiquadFilter(sBiquadFilter* filter);
void ResetBicubeFilter(sBicubeFilter* filter);
void ResetLeadFilter(sLeadFilter* filter);
void ResetDOBLPFFilter(sLpf1Tustin* filter);

}  // namespace irisk
