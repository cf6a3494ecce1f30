// What the focus controllers with feed-forward and a disturbance observer share: the control
// architecture's flags, the reference low-pass built from a resonance's roots, the inverse-model
// filters, and the observer's correction step.
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {

struct sApsArchitecture {
  uint32_t arch = 0;
  bool feedForward = false;
  bool observer = false;
  /// Keeps the low four bits and derives the flags.
  void Set(uint32_t value);
  /// The reference goes through the low-pass and the feed-forward (2 to 4).
  bool FiltersReference() const;
};

/// The unity-DC low-pass b1 z^-1 + b2 z^-2 over the roots' poles.
void LowPassFromRoots(const sBiquadPoles& roots, sBiquadFilter* filter);
/// The observer low-pass b (1 + z^-1) / (1 - a z^-1) as roots, for the inverse design.
sBiquadPoles ObserverLowPassRoots(float b, float a);
/// The filter that inverts the model of this gain, zeros and poles; its state cleared.
void LoadInverse(double gain, const CComplex (&zeros)[3], const CComplex (&poles)[3],
                 sBicubeFilter* filter);
/// The observer's estimate of the disturbance: the modelled input `m` less the low-passed
/// command of two samples before.
float ObserverDisturbance(float m, float command, sLpf1Tustin* lowPass, float (&history)[3]);

}  // namespace irisk
