/*
 * Derives the architecture flags from a number, turns discrete roots into filter coefficients and
 * runs the observer's correction step. The root and coefficient functions serve configuration;
 * only ObserverDisturbance carries signal state, which its caller owns.
 */
#include "irisk/drivers/lens/control/aps_feedforward.h"

#include "irisk/drivers/lens/control/CApsController.h"
#include "irisk/drivers/lens/control/lens_design.h"

namespace irisk {

void sApsArchitecture::Set(uint32_t value) {
  arch = value & 15;
  observer = arch == kApsArchFeedbackDob || arch == kApsArchFeedForwardDob;
  feedForward = arch >= kApsArchFeedForward && arch <= kApsArchPassThrough;
}

bool sApsArchitecture::FiltersReference() const {
  return arch == kApsArchFeedForward || arch == kApsArchFeedForwardDob ||
         arch == kApsArchFeedForwardOnly;
}

// The signs suit a recursion that adds its feedback terms. zeros[1] is not read: it is taken as 0,
// and a zero at -1 gives b2 = b1.
void LowPassFromRoots(const sBiquadPoles& r, sBiquadFilter* filter) {
  filter->b0 = 0.0f;
  filter->b1 = static_cast<float>(r.gain);
  filter->b2 = static_cast<float>(-r.gain * r.zeros[0].GetReal());
  filter->a1 = static_cast<float>((r.poles[0] + r.poles[1]).GetReal());
  filter->a2 = static_cast<float>(-(r.poles[0] * r.poles[1]).GetReal());
}

sBiquadPoles ObserverLowPassRoots(float b, float a) {
  sBiquadPoles roots{};
  roots.gain = b;
  roots.zeros[0] = CComplex(-1.0, 0.0);
  roots.zeros[1] = CComplex(0.0, 0.0);
  roots.poles[0] = CComplex(a, 0.0);
  roots.poles[1] = CComplex(0.0, 0.0);
  return roots;
}

void LoadInverse(double gain, const CComplex (&zeros)[3], const CComplex (&poles)[3],
                 sBicubeFilter* filter) {
  sBicubePoles model{};
  model.gain = gain;
  for (int i = 0; i < 3; ++i) {
    model.zeros[i] = zeros[i];
    model.poles[i] = poles[i];
  }
  sBicubeCoeff c{};
  GetInvCubicFilterCoeffs(model, &c);
  *filter = {c.b0, c.b1, c.b2, c.b3, c.a1, c.a2, c.a3, 0, 0, 0, 0, 0, 0};
}

// Call once per sample, since each call shifts the history. From a cleared history the first two
// calls return m itself; the third subtracts the first low-passed command.
float ObserverDisturbance(float m, float command, sLpf1Tustin* lowPass, float (&history)[3]) {
  const float c = CalculateLpf1Tustin(command, lowPass);
  history[2] = history[1];
  history[1] = history[0];
  history[0] = c;
  return m - history[2];
}

}  // namespace irisk
