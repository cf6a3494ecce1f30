/*
 * Direct-form difference equations, stepped one sample a call. Each output is a weighted sum of
 * the new input and the history in the caller's record, which is then aged by one sample, so a
 * record serves one signal.
 */
#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {

float CalculateBiquadFilter(float x, sBiquadFilter* f) {
  const float y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 + f->a1 * f->y1 + f->a2 * f->y2;
  // Oldest first: moving x into x1 before x2 has taken its value would lose a delay.
  f->x2 = f->x1;
  f->x1 = x;
  f->y2 = f->y1;
  f->y1 = y;
  return y;
}

float CalculateBicubeFilter(float x, sBicubeFilter* f) {
  const float y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 + f->b3 * f->x3 + f->a1 * f->y1 +
                  f->a2 * f->y2 + f->a3 * f->y3;
  f->x3 = f->x2;
  f->x2 = f->x1;
  f->x1 = x;
  f->y3 = f->y2;
  f->y2 = f->y1;
  f->y1 = y;
  return y;
}

// A constant input cancels in the difference, leaving p * y1: from rest with k = 2, p = 0.5,
// inputs 1, 1 give 2, 1.
float CalculateLeadFilter(float x, sLeadFilter* f) {
  const float y = f->k * (x - f->x1) + f->p * f->y1;
  f->x1 = x;
  f->y1 = y;
  return y;
}

float CalculateLpf1Tustin(float x, sLpf1Tustin* f) {
  const float y = f->b * (x + f->x1) + f->a * f->y1;
  f->x1 = x;
  f->y1 = y;
  return y;
}

void ResetBiquadFilter(sBiquadFilter* f) { f->x1 = f->x2 = f->y1 = f->y2 = 0.0f; }
void ResetBicubeFilter(sBicubeFilter* f) { f->x1 = f->x2 = f->x3 = f->y1 = f->y2 = f->y3 = 0.0f; }
void ResetLeadFilter(sLeadFilter* f) { f->x1 = f->y1 = 0.0f; }
void ResetDOBLPFFilter(sLpf1Tustin* f) { f->x1 = f->y1 = 0.0f; }

}  // namespace irisk
