// Fits the activity classifier's class model on synthetic motion and writes it as the C++ table
// that the image compiles: `lumo_activity_fit OUT.cpp`.
//
// Each class is played by a physical model of the device on a body or in a vehicle (see
// sim/devices/lumo_motion/synthetic.h), in many variants of pace, strength and orientation, with
// the accelerometer's noise. The windows' features come from the firmware's own feature code.
// The projection to eight dimensions is the linear discriminant of the classes (the features
// scaled to unit spread first); each class is then a Gaussian in that space, its covariance
// widened so that motion unlike the models' own falls off gently rather than not at all.
//
// The model has never seen a person: it tells the synthetic motions apart, no more.

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lumo/motion/activity/activity_engine.h"
#include "sim/devices/lumo_motion/synthetic.h"

namespace {

using namespace lumo::motion::activity;
using sim::Activity;

constexpr size_t kN = kFeatures;
constexpr size_t kD = kDimensions;
constexpr int kVariants = 14;
constexpr double kSecondsEach = 45;
constexpr int kWarmupWindows = 4;
constexpr double kWiden = 2.0;     // covariance factor
constexpr double kRidge = 0.05;    // added to each projected variance
constexpr double kNoiseG = 0.002;  // the accelerometer's noise, g RMS
constexpr double kPi = 3.14159265358979323846;

struct ClassPlan {
  uint32_t type;
  Activity activity;
  double cadence[2];
  double bounce[2];
};

// In the model's class order.
constexpr ClassPlan kPlans[kClasses] = {
    {0x20080, Activity::kTrain, {1, 1}, {0, 0}},
    {0x30000, Activity::kCycling, {1.0, 1.6}, {2, 4}},
    {0x50080, Activity::kScooter, {1, 1}, {0, 0}},
    {0x71000, Activity::kDrivingHand, {1, 1}, {0, 0}},
    {0x81000, Activity::kDrivingStowed, {1, 1}, {0, 0}},
    {0x40, Activity::kRunning, {2.5, 3.2}, {14, 20}},
    {0x10, Activity::kWalking, {1.6, 2.3}, {2, 4}},
    {0x20, Activity::kCyclingMounted, {1.0, 1.6}, {2, 4}},
    {0xC, Activity::kHandHeld, {1, 1}, {0, 0}},
};

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 747796405u + 2891336453u) {}
  double Uniform(double low, double high) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return low + (high - low) * (state_ / 4294967296.0);
  }
  double Normal() {
    const double u = Uniform(1e-12, 1);
    const double v = Uniform(0, 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
  }

 private:
  uint32_t state_;
};

using Matrix = std::vector<std::vector<double>>;

Matrix Zero(size_t n) { return Matrix(n, std::vector<double>(n, 0)); }

/// Eigenvalues (in `values`) and eigenvectors (columns of `vectors`) of the symmetric `a`.
void Jacobi(Matrix a, std::vector<double>& values, Matrix& vectors) {
  const size_t n = a.size();
  vectors = Zero(n);
  for (size_t i = 0; i < n; ++i) {
    vectors[i][i] = 1;
  }
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (size_t p = 0; p < n; ++p) {
      for (size_t q = p + 1; q < n; ++q) {
        off += a[p][q] * a[p][q];
      }
    }
    if (off < 1e-22) {
      break;
    }
    for (size_t p = 0; p < n; ++p) {
      for (size_t q = p + 1; q < n; ++q) {
        if (std::fabs(a[p][q]) < 1e-300) {
          continue;
        }
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;
        for (size_t k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (size_t k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(n);
  for (size_t i = 0; i < n; ++i) {
    values[i] = a[i][i];
  }
}

/// The features of every analysed window of one synthetic run, after the warm-up.
void Windows(const ClassPlan& plan, int variant, std::vector<std::array<double, kN>>& out) {
  Random random(static_cast<uint32_t>(variant * 97 + static_cast<int>(plan.activity) * 13 + 5));
  const sim::SyntheticParameters parameters{
      .cadence = random.Uniform(plan.cadence[0], plan.cadence[1]),
      .bounce = random.Uniform(plan.bounce[0], plan.bounce[1]),
      .roll = random.Uniform(-0.5, 0.5),
      .pitch = random.Uniform(-1.6, 0.0),
      .yaw = random.Uniform(0, 2 * kPi),
      .seed = static_cast<uint32_t>(variant + 1)};
  const sim::SyntheticMotion motion(plan.activity, parameters);
  VorpelActivityEngine engine;
  int windows = 0;
  sAccelSample batch[VorpelActivityEngine::kBatch];
  const int total = static_cast<int>(kSecondsEach * 100);
  for (int i = 0; i + 32 <= total; i += 32) {
    for (int k = 0; k < 32; ++k) {
      const double t = 1 + (i + k) * 0.01;
      const sim::Motion m = motion.At(t);
      batch[k] = {
          static_cast<float>(-m.force[0] / sim::kStandardGravity + kNoiseG * random.Normal()),
          static_cast<float>(-m.force[1] / sim::kStandardGravity + kNoiseG * random.Normal()),
          static_cast<float>(-m.force[2] / sim::kStandardGravity + kNoiseG * random.Normal()),
          static_cast<uint64_t>(t * 1e6)};
    }
    engine.Batch(batch);
    if (engine.windowAnalysed() && ++windows > kWarmupWindows) {
      std::array<double, kN> f;
      for (size_t k = 0; k < kN; ++k) {
        f[k] = engine.features().features()[k];
      }
      out.push_back(f);
    }
  }
}

std::string Floats(const double* values, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const char* gap = i == 0 ? "" : (i % 6 == 0 ? ",\n    " : ", ");
    std::string number = fmt::format("{:.9g}", values[i]);
    if (number.find_first_of(".e") == std::string::npos) {
      number += ".0";
    }
    text += gap + number + "f";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumo_activity_fit OUT.cpp\n");
    return 2;
  }
  std::vector<std::array<double, kN>> samples[kClasses];
  for (size_t c = 0; c < kClasses; ++c) {
    for (int v = 0; v < kVariants; ++v) {
      Windows(kPlans[c], v, samples[c]);
    }
  }

  // Scale each feature to unit spread over all windows.
  std::array<double, kN> mean{}, spread{};
  size_t count = 0;
  for (const auto& windows : samples) {
    for (const auto& f : windows) {
      for (size_t k = 0; k < kN; ++k) {
        mean[k] += f[k];
      }
      ++count;
    }
  }
  for (double& m : mean) {
    m /= static_cast<double>(count);
  }
  for (const auto& windows : samples) {
    for (const auto& f : windows) {
      for (size_t k = 0; k < kN; ++k) {
        spread[k] += (f[k] - mean[k]) * (f[k] - mean[k]);
      }
    }
  }
  for (double& s : spread) {
    s = std::sqrt(s / static_cast<double>(count));
    s = s > 1e-9 ? s : 1;
  }
  auto scaled = [&](const std::array<double, kN>& f) {
    std::array<double, kN> z;
    for (size_t k = 0; k < kN; ++k) {
      z[k] = (f[k] - mean[k]) / spread[k];
    }
    return z;
  };

  // Within- and between-class scatter of the scaled features.
  Matrix within = Zero(kN), between = Zero(kN);
  for (const auto& windows : samples) {
    std::array<double, kN> centre{};
    for (const auto& f : windows) {
      const auto z = scaled(f);
      for (size_t k = 0; k < kN; ++k) {
        centre[k] += z[k] / static_cast<double>(windows.size());
      }
    }
    for (const auto& f : windows) {
      const auto z = scaled(f);
      for (size_t i = 0; i < kN; ++i) {
        for (size_t j = 0; j < kN; ++j) {
          within[i][j] += (z[i] - centre[i]) * (z[j] - centre[j]) / static_cast<double>(count);
        }
      }
    }
    for (size_t i = 0; i < kN; ++i) {
      for (size_t j = 0; j < kN; ++j) {
        between[i][j] += centre[i] * centre[j] * static_cast<double>(windows.size()) /
                         static_cast<double>(count);
      }
    }
  }
  for (size_t i = 0; i < kN; ++i) {
    within[i][i] += 1e-3;
  }
  std::vector<double> values;
  Matrix vectors;
  Jacobi(within, values, vectors);
  Matrix whiten = Zero(kN);  // W = V D^-1/2
  for (size_t i = 0; i < kN; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      whiten[i][j] = vectors[i][j] / std::sqrt(std::max(values[j], 1e-9));
    }
  }
  Matrix reduced = Zero(kN);  // W' Sb W
  for (size_t i = 0; i < kN; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      double sum = 0;
      for (size_t a = 0; a < kN; ++a) {
        for (size_t b = 0; b < kN; ++b) {
          sum += whiten[a][i] * between[a][b] * whiten[b][j];
        }
      }
      reduced[i][j] = sum;
    }
  }
  std::vector<double> discriminant;
  Matrix directions;
  Jacobi(reduced, discriminant, directions);
  std::vector<size_t> order(kN);
  for (size_t i = 0; i < kN; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return discriminant[a] > discriminant[b]; });

  // The projection of the raw features: rows of U' W', divided by each feature's spread.
  double projection[kD][kN];
  for (size_t r = 0; r < kD; ++r) {
    for (size_t k = 0; k < kN; ++k) {
      double sum = 0;
      for (size_t i = 0; i < kN; ++i) {
        sum += directions[i][order[r]] * whiten[k][i];
      }
      projection[r][k] = sum / spread[k];
    }
  }

  double means[kClasses][kD];
  double inverses[kClasses][kD][kD];
  double weights[kClasses];
  for (size_t c = 0; c < kClasses; ++c) {
    std::vector<std::array<double, kD>> ys;
    for (const auto& f : samples[c]) {
      std::array<double, kD> y{};
      for (size_t r = 0; r < kD; ++r) {
        for (size_t k = 0; k < kN; ++k) {
          y[r] += projection[r][k] * f[k];
        }
      }
      ys.push_back(y);
    }
    for (size_t r = 0; r < kD; ++r) {
      means[c][r] = 0;
      for (const auto& y : ys) {
        means[c][r] += y[r] / static_cast<double>(ys.size());
      }
    }
    Matrix covariance = Zero(kD);
    for (const auto& y : ys) {
      for (size_t i = 0; i < kD; ++i) {
        for (size_t j = 0; j < kD; ++j) {
          covariance[i][j] +=
              (y[i] - means[c][i]) * (y[j] - means[c][j]) / static_cast<double>(ys.size());
        }
      }
    }
    for (size_t i = 0; i < kD; ++i) {
      for (size_t j = 0; j < kD; ++j) {
        covariance[i][j] *= kWiden;
      }
      covariance[i][i] += kRidge;
    }
    std::vector<double> lambda;
    Matrix v;
    Jacobi(covariance, lambda, v);
    double logDeterminant = 0;
    for (double l : lambda) {
      logDeterminant += std::log(l);
    }
    for (size_t i = 0; i < kD; ++i) {
      for (size_t j = 0; j < kD; ++j) {
        double sum = 0;
        for (size_t k = 0; k < kD; ++k) {
          sum += v[i][k] * v[j][k] / lambda[k];
        }
        inverses[c][i][j] = sum;
      }
    }
    weights[c] = std::exp(-0.5 * (static_cast<double>(kD) * std::log(2 * kPi) + logDeterminant));
    std::fprintf(stderr, "class %#7x: %zu windows\n", kPlans[c].type, ys.size());
  }

  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string text =
      "// The activity classifier's class model, as fitted on synthetic motion by\n"
      "// sim/host/lumo_activity_fit; written by that tool, not by hand.\n\n"
      "#include \"lumo/motion/activity/class_model.h\"\n\n"
      "namespace lumo::motion::activity {\nnamespace {\n\n";
  const double prior[kClasses] = {0.11, 0.11, 0.11, 0.11, 0.11, 0.11, 0.11, 0.11, 0.11};
  text += "constexpr float kPrior[kClasses] = {" + Floats(prior, kClasses) + "};\n\n";
  text += "constexpr float kMeans[kClasses * kDimensions] = {\n    " +
          Floats(&means[0][0], kClasses * kD) + "};\n\n";
  text += "constexpr float kInverseCovariances[kClasses * kDimensions * kDimensions] = {\n    " +
          Floats(&inverses[0][0][0], kClasses * kD * kD) + "};\n\n";
  text += "}  // namespace\n\nconst MotionClassModel kMotionClassModel = {\n";
  text += "    .prior = kPrior,\n    .types = {";
  for (size_t c = 0; c < kClasses; ++c) {
    text += fmt::format("{}{:#x}", c == 0 ? "" : ", ", kPlans[c].type);
  }
  text += "},\n    .means = kMeans,\n    .inverseCovariances = kInverseCovariances,\n";
  text += "    .weights = {" + Floats(weights, kClasses) + "},\n    .projection =\n        {\n";
  for (size_t r = 0; r < kD; ++r) {
    text += "            {" + Floats(projection[r], kN) + "},\n";
  }
  text += "        },\n    .transitions = nullptr,\n};\n\n}  // namespace lumo::motion::activity\n";
  std::fputs(text.c_str(), out);
  std::fclose(out);
  return 0;
}
