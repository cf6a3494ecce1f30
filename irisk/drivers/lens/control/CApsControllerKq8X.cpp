/*
 * Computes the lens command with a fixed three-state feedback, a feed-forward path and a
 * disturbance observer, or in a second controller with feed-forward alone. Both turn a plant model
 * into inverse filters. In the first, the constructor sets the low-pass roots, setNVMParameters
 * fixes the inner-loop gain, and setPlantModel then builds the filters from both. While running,
 * setZTarget chooses the reference low-pass and updatePlantModel rebuilds the feed-forward filters
 * with it.
 */
#include "irisk/drivers/lens/control/CApsControllerKq8X.h"

#include <algorithm>
#include <cmath>

#include "irisk/drivers/lens/control/aps_feedforward.h"
#include "irisk/drivers/lens/control/blaslite.h"
#include "irisk/drivers/lens/control/lens_design.h"

namespace irisk {
namespace {

constexpr float kTs = kApsControllerTs;
constexpr float kInnerLoopCoefficient = -0.5095f;
constexpr float kObserverB = 0.0990632f;  // DC gain 1 in the Tustin form
constexpr float kObserverA = 0.8018736f;
constexpr float kSlowLowPassHz = 70.0f;  // for large moves
constexpr float kFastLowPassHz = 150.0f;
constexpr float kLargeMove = 70.0f;

constexpr int At(int i, int j) { return i + 3 * j; }

void LoadLead(sLeadFilter* filter, float k, float p) { *filter = {k, p, 0.0f, 0.0f}; }

}  // namespace

// The version data is kept by reference and must outlive the controller.
CApsControllerPositionStabilizationKq8X::CApsControllerPositionStabilizationKq8X(
    const sKq8xVersion& version)
    : version_(version), innerLoopGain_(6.0f) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      a_[At(i, j)] = version.aRows[i][j];
    }
    b_[At(i, 0)] = version.b[i];
    b_[At(i, 1)] = -version.b[i];
  }
  creepLowPass_ = {kObserverB, kObserverA, 0.0f, 0.0f};
  commandLowPass_ = creepLowPass_;
  // These two calls set the roots and gains that setPlantModel divides by, so they have to come
  // before it.
  setDOBLPF(kObserverB, kObserverA);
  setFFWDLPF(kSlowLowPassHz, 0.9f);
}

float CApsControllerPositionStabilizationKq8X::run(float reference, float measurement) {
  const float u[2] = {reference, measurement};
  // The d term lets the output react to the current sample. Version 21 from rest, with reference
  // 10 and measurement 0, returns 10.36; the first two states become 2.73 and 3.99, so the same
  // inputs then return 12.78.
  const float q = blaslite_dot<3>(version_.c, x_) + blaslite_dot<2>(version_.d, u);
  float next[3] = {};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      next[i] += a_[At(i, j)] * x_[j];
    }
  }
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      next[i] += b_[At(i, j)] * u[j];
    }
  }
  x_[0] = next[0];
  x_[1] = next[1];
  x_[2] = next[2];
  return q;
}

float CApsControllerPositionStabilizationKq8X::run(float r, float y, float* feedForward) {
  float v = 0.0f;
  float f = 0.0f;
  if (arch_.FiltersReference()) {
    const float filtered = CalculateBiquadFilter(r, &referenceLowPass_);
    if (arch_.arch != kApsArchFeedForwardOnly) {
      // delayed_[1] is the filtered reference from two samples ago: after sample n the pair holds
      // n and n - 1, and sample n + 1 reads n - 1. It must be read before the shift, and [1]
      // written before [0].
      v = run(delayed_[1], y);
    }
    delayed_[1] = delayed_[0];
    delayed_[0] = filtered;
    // The inverse model already includes the low-pass and so takes r; the leads lack it and take
    // the filtered value.
    f = CalculateBicubeFilter(r, &inverseModel_) + CalculateLeadFilter(filtered, &leads_[0]) +
        CalculateLeadFilter(filtered, &leads_[1]);
  } else if (arch_.arch == kApsArchPassThrough) {
    f = r;
  } else {
    v = run(r, y);
  }
  if (arch_.observer) {
    const float creep = CalculateLeadFilter(y, &leads_[2]) + CalculateLeadFilter(y, &leads_[3]);
    // The leads have no low-pass, so the creep sum gets its own, with the coefficients the
    // constructor gives the observer. m is then the low-passed command that, by the model, would
    // have caused the measurement.
    const float m = CalculateBicubeFilter(y, &observerInverseModel_) +
                    CalculateLpf1Tustin(creep, &creepLowPass_);
    disturbance_ = ObserverDisturbance(m, v + f, &commandLowPass_, commandHistory_);
    v -= disturbance_;
  }
  *feedForward = f;
  return v;
}

void CApsControllerPositionStabilizationKq8X::reset() {
  x_[0] = x_[1] = x_[2] = 0.0f;
  ResetBiquadFilter(&referenceLowPass_);
  ResetBicubeFilter(&inverseModel_);
  ResetBicubeFilter(&observerInverseModel_);
  for (sLeadFilter& lead : leads_) {
    ResetLeadFilter(&lead);
  }
  ResetDOBLPFFilter(&creepLowPass_);
  ResetDOBLPFFilter(&commandLowPass_);
  delayed_[0] = delayed_[1] = 0.0f;
  commandHistory_[0] = commandHistory_[1] = commandHistory_[2] = 0.0f;
  disturbance_ = 0.0f;
  // Back to the slow low-pass and a distant last target: after a reset, a target of 0 counts as a
  // move of 200 and stays at 70 Hz.
  setFFWDLPF(kSlowLowPassHz, 0.9f);
  lastZ_ = -200.0f;
}

void CApsControllerPositionStabilizationKq8X::getInnerLoopParam(sInnerLoopParams* out) const {
  if (out != nullptr) {
    *out = {1, innerLoopGain_, kInnerLoopCoefficient, {0, {1, 0, 0, 0}}, {0, {1, 0, 0, 0}}};
  }
}

void CApsControllerPositionStabilizationKq8X::setNVMParameters(const CNVMAPSControllerParam* p) {
  const sKq8xVersion& v = version_;
  const float q = p->afResQ;
  float gain;
  // Version 21 with Q 0.8 gives 5.25 + 0.2 * 1.25 / 0.4 = 5.875; Q 0.5 gives 5.25 and Q 1.2 gives
  // 6.5. The fallback covers equal breakpoints with Q exactly on them, where the slope would
  // divide by 0.
  if (q < v.q1) {
    gain = v.minimumGain;
  } else if (q > v.q2) {
    gain = v.maximumGain;
  } else if (v.q2 > v.q1) {
    gain = v.minimumGain + (q - v.q1) * (v.maximumGain - v.minimumGain) / (v.q2 - v.q1);
  } else {
    gain = v.fallbackGain;
  }
  innerLoopGain_ = std::clamp(gain, v.minimumGain, v.maximumGain);
}

float CApsControllerPositionStabilizationKq8X::getILGain(float /*position*/) const {
  // gainRatio is 1 until a model arrives. A gain of 5.875 with ratio 1.2 would be 7.05 and is held
  // at version 21's 6.5.
  return std::clamp(model_.gainRatio * innerLoopGain_, version_.minimumGain, version_.maximumGain);
}

void CApsControllerPositionStabilizationKq8X::setControlArch(uint32_t arch) {
  arch_.Set(arch);
  if (arch_.arch == kApsArchFeedForwardDob && referenceLowPassHz_ != kFastLowPassHz) {
    setFFWDLPF(kFastLowPassHz, 0.9f);
  }
}

// model_ starts with zeta 0, which this divides by, so both callers load a model first.
sBicubePoles CApsControllerPositionStabilizationKq8X::InnerLoopPlant() const {
  sBicubePoles plant{};
  GetPlantRootsWithInnerLoop(model_.f0, 0.5f / model_.zeta, kInnerLoopCoefficient, innerLoopGain_,
                             kTs, &plant);
  return plant;
}

// Adds the observer's filter and leads to what updatePlantModel builds. Called alone,
// updatePlantModel leaves those two as they are and adapts the feed-forward side.
void CApsControllerPositionStabilizationKq8X::setPlantModel(const abrunModel_t* m) {
  updatePlantModel(m);
  const sBicubePoles plant = InnerLoopPlant();
  LoadInverse(plant.gain / observerRoots_.gain,
              {plant.zeros[0], observerRoots_.poles[0], observerRoots_.poles[1]}, plant.poles,
              &observerInverseModel_);
  LoadLead(&leads_[2], m->lead1K, m->lead1P);
  LoadLead(&leads_[3], m->lead2K, m->lead2P);
}

void CApsControllerPositionStabilizationKq8X::updatePlantModel(const abrunModel_t* m) {
  model_ = *m;
  // The low-pass over the actuator: the actuator's zero and the low-pass's poles as the model's
  // zeros, the actuator's poles as its poles; its inverse is the filter.
  const sBicubePoles plant = InnerLoopPlant();
  LoadInverse(plant.gain / referenceRoots_.gain,
              {plant.zeros[0], referenceRoots_.poles[0], referenceRoots_.poles[1]}, plant.poles,
              &inverseModel_);
  LoadLead(&leads_[0], m->lead1K, m->lead1P);
  LoadLead(&leads_[1], m->lead2K, m->lead2P);
}

void CApsControllerPositionStabilizationKq8X::setZTarget(float z) {
  // The move is measured from the previous target: 100 to 200 selects 70 Hz, while ten steps of 10
  // select 150 Hz. inverseModel_ takes up the new roots at the next updatePlantModel.
  const float wanted = std::fabs(z - lastZ_) > kLargeMove ? kSlowLowPassHz : kFastLowPassHz;
  if (wanted != referenceLowPassHz_) {
    setFFWDLPF(wanted, 0.9f);
  }
  lastZ_ = z;
}

void CApsControllerPositionStabilizationKq8X::setFFWDLPF(float frequencyHz, float zeta) {
  GetPlantRoots(frequencyHz, 0.5f / zeta, kTs, &referenceRoots_);
  LowPassFromRoots(referenceRoots_, &referenceLowPass_);
  // Stored unchanged, so setControlArch and setZTarget can compare it exactly with the constants.
  referenceLowPassHz_ = frequencyHz;
}

void CApsControllerPositionStabilizationKq8X::setDOBLPF(float b, float a) {
  observerRoots_ = ObserverLowPassRoots(b, a);
}

// --- The feed-forward model controller -----------------------------------------------------

CApsControllerAbrun::CApsControllerAbrun() {
  // The 70 Hz model's position response, as the reference's low-pass.
  sStateSpace2nd m{};
  C2dReso2ndOrderModel(70.0f, 0.9f, kTs, &m);
  // The model's transfer function from input to position, (b1 z + a12 b2 - a22 b1) / (z^2 - (a11 +
  // a22) z + det), as difference equation coefficients; the output terms carry the sign with which
  // they are added.
  preFilter_ = {0.0f,
                m.b1,
                m.a12 * m.b2 - m.a22 * m.b1,
                m.a11 + m.a22,
                -(m.a11 * m.a22 - m.a12 * m.a21),
                0,
                0,
                0,
                0};
}

void CApsControllerAbrun::setPlantModel(const abrunModel_t* m) {
  model_ = *m;
  // The inverse of the plant's position response, one sample ahead.
  sStateSpace2nd s{};
  C2dReso2ndOrderModel(m->f0, m->zeta, kTs, &s);
  const float det = s.a11 * s.a22 - s.a12 * s.a21;
  // The plant answers one sample after its input, so an exact inverse would need the next
  // reference. Delayed by one sample it can be computed, and the modelled position follows s one
  // sample late. b1 must not be 0.
  inverse_ = {1.0f / s.b1,
              -(s.a11 + s.a22) / s.b1,
              det / s.b1,
              s.a22 - s.a12 * s.b2 / s.b1,
              0.0f,
              0,
              0,
              0,
              0};
  LoadLead(&leads_[0], m->lead1K, m->lead1P);
  LoadLead(&leads_[1], m->lead2K, m->lead2P);
}

float CApsControllerAbrun::run(float reference, float /*measurement*/) {
  const float s = CalculateBiquadFilter(reference, &preFilter_);
  return CalculateBiquadFilter(s, &inverse_) + CalculateLeadFilter(s, &leads_[0]) +
         CalculateLeadFilter(s, &leads_[1]);
}

void CApsControllerAbrun::reset() {
  ResetBiquadFilter(&preFilter_);
  ResetBiquadFilter(&inverse_);
  ResetLeadFilter(&leads_[0]);
  ResetLeadFilter(&leads_[1]);
}

// --- Versions ------------------------------------------------------------------------------

namespace {

// The second state integrates the error. The third row, b[2] and c[2] are 0, so the third state
// stays 0.
constexpr sKq8xVersion kVersion21 = {{{0.74456614f, 0.10888941f, 0.0f}, {0.0f, 1.0f, 0.0f}, {}},
                                     {0.27280596f, 0.39914602f, 0.0f},
                                     {0.28268227f, 0.41359618f, 0.0f},
                                     {1.0362027f, -1.0362027f},
                                     0.6f,
                                     1.0f,
                                     6.0f,
                                     5.25f,
                                     6.5f};
constexpr sKq8xVersion kVersion22 = {{{0.67202485f, 0.12659538f, 0.0f}, {0.0f, 1.0f, 0.0f}, {}},
                                     {0.32859227f, 0.38526583f, 0.0f},
                                     {0.42794928f, 0.50175929f, 0.0f},
                                     {1.3023717f, -1.3023717f},
                                     0.75f,
                                     1.0f,
                                     6.0f,
                                     5.5f,
                                     6.5f};

class CKq8xVersion final : public CApsControllerPositionStabilizationKq8X {
 public:
  CKq8xVersion(const char* name, const sKq8xVersion& version)
      : CApsControllerPositionStabilizationKq8X(version), name_(name) {}
  const char* getName() const override { return name_; }

 private:
  // Kept as a pointer, so the name must live as long as the controller, as the literals below do.
  const char* name_;
};

}  // namespace

CApsController* CreateApsModelController(uint32_t version) {
  switch (version) {
    case 18:
    case 19:
    case 20:
      return new CApsControllerAbrun();
    case 21:
      return new CKq8xVersion("Kq8x Controller ZM w/ inner-loop", kVersion21);
    case 22:
      return new CKq8xVersion("Kq8x Controller ZY w/ inner-loop", kVersion22);
    default:
      return nullptr;
  }
}

}  // namespace irisk
