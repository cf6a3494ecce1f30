// The stabiliser's tuning: what the module's calibration says about one axis, and the tuning
// tables from which the load controllers take their gains. A table holds up to six operating
// points, each valid for a band of resonance frequencies; the controller picks the point that the
// module's resonance falls in and then adapts it to the module.
#pragma once

#include <cstdint>

#include "irisk/records/lens_control.h"

namespace irisk {

/// A stabiliser controller version: 0-8 fixed position controllers, 9-25 load controllers from
/// a tuning table; 26-28 fall back to the first fixed pair.
using eOpticalImageStabilizatioController = uint32_t;
inline constexpr eOpticalImageStabilizatioController kOisLastLoadVersion = 25;
inline constexpr eOpticalImageStabilizatioController kOisLastVersion = 28;

/// The motion link's sample rate as the feed-forward sees it: 0 the normal rate, otherwise fast.
using eLumoMotionRate = uint32_t;

/// One axis of the module's calibration as the load controller takes it. "Other" is the other
/// axis.
struct sNVMUpdateParams {
  float resonanceHz;  // the stabiliser's resonance on this axis
  float resonanceQ;
  float apsHz;  // the focus sensor's resonance seen on this axis
  float apsQ;
  float otherApsHz;
  float otherApsQ;
  int32_t hardStopPositive;  // Q8 µm
  int32_t hardStopNegative;
  int32_t viscoElasticTerms;  // 0, 1 or 2
  uint8_t viscoElasticValid;
  float rho1;
  float tau1;  // s
  float rho2;
  float tau2;
  float viscoElasticHz;
  float viscoElasticQ;
  float viscoElasticCelsius;  // the calibration temperature
};

/// The LQI gains of one operating point.
struct sTorviLQIGainParams {
  float integralGain;     // u = -integralGain z - sum stateGain x
  float stateGains[4];    // two per observer mode
  float observerGain[4];  // the plain method's measurement gains, two per mode
  float modalGain[2];     // static gain of each observed mode
  float blockObserverGain[4];
  float reserved[2];
};
static_assert(sizeof(sTorviLQIGainParams) == 68);

/// The resonance modes the observer models; mode 2 at 0 Hz means one mode.
struct sTorviObserverModalParams {
  float mode1Hz;
  float mode2Hz;
  float mode1Q;
  float mode2Q;
};

struct sTorviNotchModalParams {
  float frequencyHz;
  float widthHz;
  float depth;
};

/// A model of the plant for the safe state; nothing at run time reads it.
struct sTorviSafeStatePlant {
  float frequencyHz;
  float second;
  float q;
  float fourth;
};

/// value' = scale value + offset.
struct sTorviNvmMap {
  float offset;
  float scale;
};
/// The maps by parameter.
enum eTorviNvmMap : int { kMapFrequency, kMapQ, kMapApsFrequency, kMapApsQ, kMapSafeStateQ };

/// c0 + c1 v + c2 v².
struct sTorviQuadraticLaw {
  float c0, c1, c2;
};

/// Whether the notch runs, then where each adapted parameter comes from (0 keeps the table's).
struct sTorviSelectionModes {
  uint8_t notchEnable;
  int32_t resonanceFrequency;
  int32_t resonanceQ;
  int32_t apsFrequency;
  int32_t apsQ;
  int32_t innerLoopRecompute;
  int32_t innerLoopFrequency;
  int32_t innerLoopQ;
};
static_assert(sizeof(sTorviSelectionModes) == 32);

/// The band of module values that an operating point serves, low then high each.
struct sTorviOperatingBounds {
  float frequencyHz[2];
  float q[2];
  float apsFrequencyHz[2];
  float apsQ[2];
};

struct sTorviDobParams {
  int32_t enable;
  float lowPassGain;
  float lowPassHz;
  int32_t delayIndex;  // samples of command delay, 0-2
  uint8_t innerLoopPath;
  uint8_t antidampingLead1;
  uint8_t antidampingLead2;
};
static_assert(sizeof(sTorviDobParams) == 20);

/// A quadratic in the temperature difference: constant + a1 dT + a2 dT² + offset.
struct sTorviTemperatureLaw {
  float constant, a1, a2, offset;
};

struct sTorviFeedForwardParams {
  uint8_t enable;
  uint8_t rateLimitEnable;
  uint8_t lead1Enable;
  uint8_t lead2Enable;
  uint8_t innerLoopLeadEnable;
  uint8_t temperatureModelEnable;
  // The reference pre-filters, one per motion rate: numerator and denominator, highest power
  // first.
  float preFilterNum[2][3];
  float preFilterDen[2][3];
  float rateLimit;     // µm a sample
  int32_t delayIndex;  // samples of reference delay, 0-3
  float gain;
  float referenceCelsius;
  float thresholdCelsius;      // the model is recomputed when the temperature moved this far
  sTorviTemperatureLaw omega;  // rad/s
  sTorviTemperatureLaw zeta;
  float lead1Gain[3];  // quadratic in dT
  float lead1Pole[2];  // linear in dT
  float lead2Gain[3];
  float lead2Pole[2];
  float reserved[4];
};
static_assert(sizeof(sTorviFeedForwardParams) == 164);

inline constexpr int kTorviOperatingPoints = 6;

/// One tuning table. A table without a name is empty.
struct sOisTuningTable {
  const char* name;
  sTorviLQIGainParams lqi[kTorviOperatingPoints];
  sTorviObserverModalParams observer[kTorviOperatingPoints];
  sTorviNotchModalParams notch;
  sTorviSafeStatePlant safeStatePlant;
  sTorviNvmMap maps[7];
  sTorviQuadraticLaw innerLoopFrequencyLaw;
  sTorviQuadraticLaw innerLoopQLaw;
  sTorviSelectionModes modes;
  sInnerLoopParams innerLoop;
  sTorviOperatingBounds bounds[kTorviOperatingPoints];
  int32_t operatingPoints;
  sTorviDobParams dob;
  sTorviFeedForwardParams feedForward;
};

inline constexpr int kOisTuningTableCount = 28;

/// The tables by index; a table that this image has no numbers for is empty.
extern const sOisTuningTable kOisTuningTables[kOisTuningTableCount];

}  // namespace irisk
