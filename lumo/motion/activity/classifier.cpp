/*
 * Turns windows of motion features into an activity type by a recursive Bayes step, with two
 * independent helpers beside it. The posterior's state needs its calls in the order Decay, Update,
 * DecideActivity, Predict: Update multiplies the predicted prior by the likelihoods, the decision
 * reads the ranked result, and Predict writes the prior that the next Decay and Update use. The
 * ranking is cached and rebuilt on demand after Update or ResetToPrior. DrivingEvidence and
 * SpectralThreeClass share no state with the posterior.
 */
#include "lumo/motion/activity/classifier.h"

#include <cmath>

#include "lumo/motion/activity/records.h"

namespace lumo::motion::activity {
namespace {

constexpr float kFloorSum = 1e-40f;
constexpr uint64_t kDecayAfterUs = 12'800'000;
constexpr float kSure = 0.9999999f;

}  // namespace

float VorpelMotionClassifierMirsk2::Likelihoods(const float* f, float* out) const {
  const MotionClassModel& m = *model_;
  float y[kDimensions];
  for (size_t r = 0; r < kDimensions; ++r) {
    float sum = 0;
    for (size_t k = 0; k < kFeatures; ++k) {
      sum += m.projection[r][k] * f[k];
    }
    y[r] = sum;
  }
  for (size_t i = 0; i < kClasses; ++i) {
    float d[kDimensions];
    for (size_t r = 0; r < kDimensions; ++r) {
      // The scale of 0.25 enters the quadratic form twice, as 1/16, and the factor 8 in the
      // exponent brings it back to the usual Gaussian 1/2. Change the two together.
      d[r] = (y[r] - m.means[i * kDimensions + r]) * 0.25f;
    }
    const float* q = m.inverseCovariances + i * kDimensions * kDimensions;
    float form = 0;
    for (size_t r = 0; r < kDimensions; ++r) {
      float row = 0;
      for (size_t c = 0; c < kDimensions; ++c) {
        row += q[r * kDimensions + c] * d[c];
      }
      form += d[r] * row;
    }
    out[i] = m.weights[i] * std::exp(-8 * form);
  }
  return out[kClasses - 1];
}

// Keeps only the address of the model, so the model must outlive this object.
MotionClassPosterior::MotionClassPosterior(const MotionClassModel& model) : model_(&model) {
  for (size_t i = 0; i < kClasses; ++i) {
    thresholds[i] = i == 0 ? 0.25f : 0.5f;
  }
  ResetToPrior();
}

void MotionClassPosterior::ResetToPrior() {
  for (size_t i = 0; i < kClasses; ++i) {
    posterior_[i] = predicted_[i] = model_->prior[i];
  }
  ranked_ = false;
}

void MotionClassPosterior::Decay(uint64_t now) {
  if (lastUpdate_ == 0 || now - lastUpdate_ <= kDecayAfterUs) {
    return;
  }
  // Only the time beyond the first 12.8 s counts, in units of 128 us: an excess of 128 s gives a =
  // exp(-1), about 0.37. lastUpdate_ stays as it is, so a second call before Predict would decay
  // again.
  const float a = std::exp(-static_cast<float>((now - lastUpdate_ - kDecayAfterUs) >> 7) * 1e-6f);
  for (size_t i = 0; i < kClasses; ++i) {
    predicted_[i] = a * predicted_[i] + (1 - a) * model_->prior[i];
  }
}

void MotionClassPosterior::Update(const float* likelihoods) {
  float s = 0;
  for (size_t i = 0; i < kClasses; ++i) {
    posterior_[i] = predicted_[i] * likelihoods[i];
    s += posterior_[i];
  }
  // The negated comparison also catches a NaN sum. After an underflow the division uses the floor,
  // so the posterior need not add up to 1.
  underflow_ = !(s >= kFloorSum);
  if (underflow_) {
    s = kFloorSum;
  }
  sum_ = s;
  for (float& p : posterior_) {
    p /= s;
  }
  ranked_ = false;
}

void MotionClassPosterior::Predict(bool decided, uint64_t now) {
  if (!decided) {
    for (size_t i = 0; i < kClasses; ++i) {
      predicted_[i] = model_->prior[i];
    }
  } else if (model_->transitions != nullptr) {
    for (size_t j = 0; j < kClasses; ++j) {
      float sum = 0;
      for (size_t i = 0; i < kClasses; ++i) {
        // Row i is the class being left, column j the class being entered.
        sum += model_->transitions[i * kClasses + j] * posterior_[i];
      }
      predicted_[j] = sum;
    }
  } else if (Ranked(0).posterior > kSure) {
    for (size_t i = 0; i < kClasses; ++i) {
      // Update multiplies by this prior, so a class at zero could never come back. The small share
      // of the model's prior keeps the other classes alive when one is almost certain.
      predicted_[i] = kSure * posterior_[i] + 1e-7f * model_->prior[i];
    }
  } else {
    for (size_t i = 0; i < kClasses; ++i) {
      predicted_[i] = posterior_[i];
    }
  }
  lastUpdate_ = now;
}

void MotionClassPosterior::Rank() {
  for (size_t i = 0; i < kClasses; ++i) {
    order_[i] = {static_cast<int>(i), posterior_[i]};
  }
  // Insertion sort, descending; equal posteriors keep the class order.
  for (size_t i = 1; i < kClasses; ++i) {
    const sRanked item = order_[i];
    size_t j = i;
    while (j > 0 && order_[j - 1].posterior < item.posterior) {
      order_[j] = order_[j - 1];
      --j;
    }
    order_[j] = item;
  }
  ranked_ = true;
}

MotionClassPosterior::sRanked MotionClassPosterior::Ranked(int k) {
  if (!ranked_) {
    Rank();
  }
  return order_[k];
}

int MotionClassPosterior::IndexOf(uint32_t type) const {
  for (size_t i = 0; i < kClasses; ++i) {
    if (model_->types[i] == type) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint32_t DecideActivity(MotionClassPosterior& posterior, const MotionClassModel& model) {
  if (posterior.underflow()) {
    return kTypeNone;
  }
  const auto best = posterior.Ranked(0);
  const uint32_t b = model.types[best.index];
  if (best.posterior > posterior.thresholds[best.index]) {
    return b;
  }
  const auto second = posterior.Ranked(1);
  const uint32_t c = model.types[second.index];
  // Two related classes may split the probability: 0.45 and 0.35 both miss a threshold of 0.5, but
  // their sum of 0.80 passes 0.75 and the better one wins.
  const bool related = ((b & kVehicleBits) != 0 && (c & kVehicleBits) != 0) ||
                       ((b & kPedestrianBits) != 0 && (c & kVehicleBits) != 0);
  return related && best.posterior + second.posterior > 0.75f ? b : kTypeNone;
}

void DrivingEvidence::Push(float semiStationary, float drivingArm, float drivingStowed) {
  const float values[3] = {semiStationary, drivingArm, drivingStowed};
  float* sums[3] = {&semi, &arm, &stowed};
  for (int k = 0; k < 3; ++k) {
    float sum = *sums[k] + values[k];
    // Once the ring is full, next_ points at the oldest value, which must leave the sum before it
    // is overwritten below.
    if (count_ >= kWindows) {
      sum -= rings_[k][next_];
    }
    rings_[k][next_] = values[k];
    *sums[k] = (sum < 0 || !std::isfinite(sum)) ? 0 : sum;
  }
  next_ = (next_ + 1) % kWindows;
  if (count_ < kWindows) {
    ++count_;
  }
}

void DrivingEvidence::Hold(bool zero) {
  if (zero || count_ == 0) {
    Push(0, 0, 0);
    return;
  }
  // Repeated holds negate what the last hold stored, so the entries alternate in sign: 0.6, -0.6,
  // 0.6.
  const int newest = (next_ + kWindows - 1) % kWindows;
  Push(-rings_[0][newest], -rings_[1][newest], -rings_[2][newest]);
}

float Logistic(float m) {
  // exp(m) / (exp(m) + 1) overflows to inf / inf for a large m; 1 / (1 + exp(-m)) does not.
  if (m >= 0) {
    return 1 / (1 + std::exp(-m));
  }
  const float e = std::exp(m);
  return e / (1 + e);
}

namespace {

// s0 is the intercept and s1 to s3 the weights of k, l and r, with one column for each of the
// first two classes. The array l does the same for the separate logistic output, which
// thresholds[2] limits.
struct sThreeClassSet {
  float s0[2], s1[2], s2[2], s3[2];
  float l[4];
  float thresholds[3];
};

constexpr sThreeClassSet kThreeClassSets[2] = {
    {{-9.17501f, 9.17501f},
     {0.26841f, -0.26841f},
     {-0.031324f, 0.031324f},
     {2.14393f, -2.14393f},
     {-11.162f, -0.253574f, 0.397392f, 0.278271f},
     {0.5f, 0.7f, 0.5f}},
    {{-20.5493f, 20.5493f},
     {0.092999f, -0.092999f},
     {0.303701f, -0.303701f},
     {5.9064f, -5.9064f},
     {15.2836f, -1.49765f, -0.16144f, 2.15835f},
     {0.8f, 0.6f, 0.5f}},
};

float BandPower(const Spectrum& s, int first, int last) {
  float sum = 0;
  for (int k = first; k <= last; ++k) {
    sum += s[k];
  }
  return sum / 64;
}

}  // namespace

void SpectralThreeClass::Process(const sChannel&, const Spectrum& x, const Spectrum& y,
                                 const Spectrum&, const Spectrum& sum) {
  const float t = BandPower(sum, 1, 127);
  const float a = BandPower(sum, 1, 4);
  const float b = BandPower(sum, 5, 20);
  const float c = BandPower(sum, 21, 127);
  const float ax = BandPower(x, 1, 4);
  const float ay = BandPower(y, 1, 4);
  const float bx = BandPower(x, 5, 20);
  const float by = BandPower(y, 5, 20);
  const bool second = t > 1.9f || stored[0] > 2.35f;
  set = second ? 2 : 1;
  const sThreeClassSet& m = kThreeClassSets[second ? 1 : 0];
  const float r = second ? (by != 0 ? bx / by : 0) : (ay != 0 ? ax / ay : 0);
  const float k = t > 0 ? a / t * 100 : 0;
  const float l = t > 0 ? (second ? c : b) / t * 100 : 0;
  output = Logistic(m.l[0] + m.l[1] * k + m.l[2] * l + m.l[3] * r);
  // P_i = z_i / (1 + z_0 + z_1), written so that a huge z cannot make inf / inf.
  const float e0 = m.s0[0] + m.s1[0] * k + m.s2[0] * l + m.s3[0] * r;
  const float e1 = m.s0[1] + m.s1[1] * k + m.s2[1] * l + m.s3[1] * r;
  // The third class has an implicit exponent of 0, hence the 0 in the maximum. With exponents 100
  // and -100, top is 100 and the terms become 1, 0 and nearly 0, so the total stays between 1 and
  // 3.
  const float top = std::fmax(0.0f, std::fmax(e0, e1));
  const float z0 = std::exp(e0 - top);
  const float z1 = std::exp(e1 - top);
  const float one = std::exp(-top);
  const float total = one + z0 + z1;
  probabilities[0] = z0 / total;
  probabilities[1] = z1 / total;
  probabilities[2] = 1 - (probabilities[0] + probabilities[1]);
  if (k < 10 && l < 20) {
    decided = 3;
    return;
  }
  if (output > m.thresholds[2]) {
    decided = 2;
    return;
  }
  const int j = probabilities[0] > probabilities[1] ? 0 : 1;
  if (probabilities[2] < std::fmax(probabilities[0], probabilities[1]) &&
      probabilities[j] >= m.thresholds[j]) {
    decided = j;
    return;
  }
  decided = 3;
  // Only the second set falls back to class 0; with the first set an unclear result stays 3, no
  // class.
  if (second &&
      (std::fabs(stored[1]) < 0.8f || std::fabs(stored[0]) + std::fabs(stored[2]) > 0.8f)) {
    decided = 0;
  }
}

}  // namespace lumo::motion::activity
