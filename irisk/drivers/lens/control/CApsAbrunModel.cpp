/*
 * Turns stored actuator parameters into resonance and lead coefficients that depend on temperature
 * and position. setNVMParameters chooses one or two parameter sets, computes their base values and
 * laws, and ends by evaluating them at a reference temperature. setTemperature then refreshes the
 * current sets, and useTemperature blends them for a lens position into the shared model. The
 * parameters must be set before either of the other two, and a new temperature reaches the model's
 * coefficients only with the next useTemperature.
 */
#include "irisk/drivers/lens/control/CApsAbrunModel.h"

#include <algorithm>
#include <iterator>

namespace irisk {
namespace {

constexpr float kTs = kApsControllerTs;
constexpr float kLawCentre = 30.0f;  // °C, where the laws are centred

// The temperature laws (a, b) of Q, k1 and k2. Without high-temperature data every version
// takes the first; with it, its own.
struct sVersionLaws {
  uint32_t version;
  float Q[2], k1[2], k2[2];
};
// Also the fallback for a version without a row in kHighLaws. The row for version 18 holds the
// same numbers.
constexpr sVersionLaws kLowLaws = {
    0, {0.0f, 0.0f}, {0.00035985999f, -0.028385f}, {0.00020882999f, -0.017658f}};
constexpr sVersionLaws kHighLaws[] = {
    {18, {0.0f, 0.0f}, {0.00035985999f, -0.028385f}, {0.00020882999f, -0.017658f}},
    {19,
     {5.3643042e-05f, 0.015847269f},
     {9.0905502e-05f, -0.01374362f},
     {0.00013385181f, -0.01644651f}},
    {20,
     {-5.1007552e-05f, 0.0119716f},
     {3.100649e-05f, -0.01536034f},
     {5.8389542e-05f, -0.015920119f}},
};

struct sViscoElastic {
  float tau1, tau2, rho1, rho2, temperature;
};

/// rho tau s / (tau s + 1) by the bilinear transform: the lead's gain and pole.
void Lead(float rho, float tau, float* k, float* p) {
  *k = 2.0f * rho * tau / (kTs + 2.0f * tau);
  *p = (2.0f * tau - kTs) / (kTs + 2.0f * tau);
}

abrunTempCompParams_t Base(float zeta, const sViscoElastic& v) {
  abrunTempCompParams_t base{};
  base.Q = 0.5f / zeta;
  Lead(v.rho1, v.tau1, &base.k1, &base.p1);
  Lead(v.rho2, v.tau2, &base.k2, &base.p2);
  return base;
}

// At t = 0 the bracket vanishes and the base value comes back unchanged.
float Law(float base, float c, float a, float b, float t) { return base + c * (a * t * t + b * t); }

}  // namespace

CApsAbrunModel::CApsAbrunModel(uint32_t version) : version_(version) {}

void CApsAbrunModel::setNVMParameters(const CNVMAPSControllerParam* p) {
  nominalF0_ = p->afResFreq;
  // Makes the model's Q three times afResQ, because Q is 0.5 / zeta.
  nominalZeta_ = 0.5f / (3.0f * p->afResQ);
  const sViscoElastic low{p->veLowTau1, p->veLowTau2, p->veLowRho1, p->veLowRho2, p->veLowTemp};
  const sViscoElastic high{p->veHighTau1, p->veHighTau2, p->veHighRho1, p->veHighRho2,
                           p->veHighTemp};
  sViscoElastic first{};
  highTemperature_ = false;
  if (!p->veValid) {
    // The default creep laws of the saddle-point Q.
    const float m = std::clamp(p->afResQSaddle, 0.65f, 1.1f);
    // Time constants are fixed; only the two strengths follow the saddle Q. For m = 1 they come to
    // about 0.717 and 0.023.
    first = {0.0016649445f, 0.04386676f, 5.712956f * m - 5.1172104f * m * m + 0.12113388f,
             3.2132232f * m - 2.0058827f * m * m - 1.184482f, kLawCentre};
  } else if (!p->veHighTempValid) {
    // One set only, nine parts low to one part high, its reference temperature included: 25 and 65
    // °C would give 29 °C.
    const auto mix = [](float l, float h) { return 0.9f * l + 0.1f * h; };
    first = {mix(low.tau1, high.tau1), mix(low.tau2, high.tau2), mix(low.rho1, high.rho1),
             mix(low.rho2, high.rho2), mix(low.temperature, high.temperature)};
  } else {
    first = low;
    highTemperature_ = true;
    // With two sets the resonance comes from the high-temperature values, and Q is used without
    // the factor 3 above. Both bases below share this damping.
    nominalF0_ = p->afResFreqHighTemp;
    nominalZeta_ = 0.5f / p->afResQHighTemp;
  }
  blend_[0] = p->veBlendPos1;
  blend_[1] = p->veBlendPos2;
  model_.f0 = nominalF0_;
  model_.zeta = nominalZeta_;

  const sViscoElastic second = highTemperature_ ? high : first;
  base_[0] = Base(nominalZeta_, first);
  base_[1] = highTemperature_ ? Base(nominalZeta_, high) : base_[0];
  // The model's leads from the mean of the two sets.
  const auto mean = [](float a, float b) { return 0.5f * (a + b); };
  // Averages the time constants and strengths, not the finished coefficients. These leads are what
  // getUpdatedModelCoeff returns until useTemperature overwrites them.
  Lead(mean(first.rho1, second.rho1), mean(first.tau1, second.tau1), &model_.lead1K,
       &model_.lead1P);
  Lead(mean(first.rho2, second.rho2), mean(first.tau2, second.tau2), &model_.lead2K,
       &model_.lead2P);

  const auto* own = std::find_if(std::begin(kHighLaws), std::end(kHighLaws),
                                 [&](const sVersionLaws& v) { return v.version == version_; });
  const sVersionLaws& source = highTemperature_ && own != std::end(kHighLaws) ? *own : kLowLaws;
  sLaws laws{};
  for (int i = 0; i < 2; ++i) {
    laws.Q[i] = source.Q[i];
    laws.k1[i] = source.k1[i];
    laws.k2[i] = source.k2[i];
  }
  if (!highTemperature_) {
    laws.Q[0] = laws.Q[1] = 0.0f;  // Q does not follow the temperature
  }
  // PrepareLaws reads Tref and base_ of its set, so both have to be in place before it is called.
  laws_[0].Tref = first.temperature;
  laws_[1].Tref = second.temperature;
  PrepareLaws(0, laws);
  if (highTemperature_) {
    PrepareLaws(1, laws);
  } else {
    laws_[1] = laws_[0];
  }
  // At its own reference temperature a set yields its base values, so current_ is usable at once.
  // With two sets, the low one is evaluated at the high reference.
  setTemperature(highTemperature_ ? laws_[1].Tref : laws_[0].Tref);
}

// Scales each law so that it gives the set's base value at its reference temperature, and moves
// its origin there; beyond the parabolas' turning points the values stop changing.
void CApsAbrunModel::PrepareLaws(int set, const sLaws& given) {
  abrunTempCo_t& laws = laws_[set];
  const abrunTempCompParams_t& base = base_[set];
  const float D = laws.Tref - kLawCentre;
  const float bases[3] = {base.Q, base.k1, base.k2};
  const float* pairs[3] = {given.Q, given.k1, given.k2};
  for (int i = 0; i < 3; ++i) {
    const float a = pairs[i][0];
    const float b = pairs[i][1];
    laws.laws[i].a = a;
    // The given law is 1 + a x² + b x with x = T - 30. Dividing the base by its value at D makes
    // the law meet the base at Tref; putting x = D + t leaves a as it is and turns b into b + 2 D
    // a.
    laws.laws[i].c = bases[i] / (D * D * a + D * b + 1.0f);
    laws.laws[i].b = b + 2.0f * D * a;
  }
  // The vertex of a t² + b t, held at 0 or above: if Tref lies past it, warmer temperatures keep
  // the base value.
  const auto turn = [](const auto& law) { return std::max(-law.b / (2.0f * law.a), 0.0f); };
  // Q is left out, as its a is 0 in the default laws and has no vertex. For those laws and a Tref
  // of 40 °C the vertices lie about 29.4 and 32.3 above it, so k1 sets the limit.
  laws.tmax = std::min(turn(laws.laws[1]), turn(laws.laws[2]));
}

void CApsAbrunModel::setTemperature(float temperature) {
  for (int set = 0; set < (highTemperature_ ? 2 : 1); ++set) {
    const abrunTempCo_t& laws = laws_[set];
    const abrunTempCompParams_t& base = base_[set];
    // Limited on the warm side only; below Tref, t is negative and the parabolas are followed all
    // the way.
    const float t = std::min(temperature - laws.Tref, laws.tmax);
    const auto value = [&](int i, float b0) {
      return Law(b0, laws.laws[i].c, laws.laws[i].a, laws.laws[i].b, t);
    };
    // The poles do not follow the temperature.
    current_[set] = {value(0, base.Q), value(1, base.k1), value(2, base.k2), base.p1, base.p2};
  }
  if (!highTemperature_) {
    current_[1] = current_[0];
  }
}

void CApsAbrunModel::useTemperature(float z, abrunModel_t* out) {
  float w = 0.0f;
  if (highTemperature_) {
    // Below the first blend position the low set applies alone. With positions 100 and 300, z =
    // 150 gives w = 0.25, a quarter of the way to the high set.
    w = std::max((z - blend_[0]) / (blend_[1] - blend_[0]), 0.0f);
    model_.zeta = 0.5f / current_[0].Q;
  }
  const abrunTempCompParams_t& a = current_[0];
  const abrunTempCompParams_t& b = current_[1];
  // Q of the low set relative to its base; it is 1 with a single set, whose Q law is zero. Damping
  // and gain ratio do not depend on z.
  model_.gainRatio = a.Q / base_[0].Q;
  model_.lead1K = a.k1 + w * (b.k1 - a.k1);
  model_.lead1P = a.p1 + w * (b.p1 - a.p1);
  model_.lead2K = a.k2 + w * (b.k2 - a.k2);
  model_.lead2P = a.p2 + w * (b.p2 - a.p2);
  model_.position = z;
  *out = model_;
}

}  // namespace irisk
