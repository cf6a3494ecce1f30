// Each layer type against a plain double-precision reference written here from its definition.

#include "lumo/keyword/layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "lumo/abi/keyword_model.h"

namespace lumo::keyword {
namespace {

using Vector = std::vector<double>;

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

double Sigmoid(double x) { return 1 / (1 + std::exp(-x)); }

Vector LogSoftmax(Vector x) {
  double largest = x[0], sum = 0;
  for (double v : x) {
    largest = std::max(largest, v);
  }
  for (double v : x) {
    sum += std::exp(v - largest);
  }
  for (double& v : x) {
    v -= largest + std::log(sum);
  }
  return x;
}

/// Rounds to nearest, ties to even, as the quantiser must.
int Nearest(double x) { return static_cast<int>(std::nearbyint(x)); }

struct Fixture {
  alignas(16) uint8_t room[65536];
  CWorkArea area;
  std::mt19937 random{5};
  Fixture() { area.begin(room, sizeof room); }

  std::vector<float> Random(size_t n, float low, float high) {
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> out(n);
    for (float& v : out) {
      v = value(random);
    }
    return out;
  }

  /// Loads and runs one layer; empty if the load was refused.
  std::vector<float> Run(uint32_t type, uint32_t in, uint32_t out,
                         const std::vector<uint8_t>& parameters, const std::vector<float>& x) {
    parameters_ = parameters;
    NdeLayer* layer = CreateLayer(type, area);
    if (layer == nullptr || !layer->load(in, out, parameters_.data(), parameters_.size(), area)) {
      return {};
    }
    std::vector<float> y(std::max<size_t>(out, 1), -99.0f);
    layer->forward(x.data(), y.data());
    return y;
  }

  std::vector<uint8_t> parameters_;
};

void ExpectNear(const std::vector<float>& got, const Vector& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance * (1 + std::fabs(want[i]))) << "value " << i;
  }
}

Vector Affine(const std::vector<float>& w, const std::vector<float>& b,
              const std::vector<float>& x) {
  Vector y(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    y[i] = b[i];
    for (size_t k = 0; k < x.size(); ++k) {
      y[i] += double{w[i * x.size() + k]} * x[k];
    }
  }
  return y;
}

std::vector<uint8_t> Floats(const std::vector<float>& a, const std::vector<float>& b = {}) {
  std::vector<uint8_t> out;
  for (float v : a) {
    Put(out, v);
  }
  for (float v : b) {
    Put(out, v);
  }
  return out;
}

TEST(LumoKeywordLayers, FloatAffineFamilyMatchesReference) {
  Fixture f;
  const uint32_t in = 37, out = 11;
  const auto w = f.Random(in * out, -1, 1), b = f.Random(out, -1, 1), x = f.Random(in, -2, 2);
  const Vector plain = Affine(w, b, x);
  Vector sigmoid = plain, softmax = LogSoftmax(plain);
  for (double& v : sigmoid) {
    v = Sigmoid(v);
  }
  ExpectNear(f.Run(kAffine, in, out, Floats(w, b), x), plain, 1e-5);
  ExpectNear(f.Run(kAffineSigmoid, in, out, Floats(w, b), x), sigmoid, 1e-5);
  ExpectNear(f.Run(kAffineLogSoftmax, in, out, Floats(w, b), x), softmax, 1e-5);
  EXPECT_TRUE(f.Run(kAffine, in, out, Floats(w), x).empty()) << "bias missing";
}

TEST(LumoKeywordLayers, ElementwiseLayersMatchReference) {
  Fixture f;
  const uint32_t n = 9;
  const auto x = f.Random(n, -3, 3), a = f.Random(n, -2, 2), s = f.Random(n, -2, 2);
  Vector shifted(n), biased(n), scaled(n), sigmoid(n);
  std::vector<float> pairs;
  for (uint32_t i = 0; i < n; ++i) {
    pairs.push_back(a[i]);
    pairs.push_back(s[i]);
    shifted[i] = (double{x[i]} + a[i]) * s[i];
    biased[i] = double{x[i]} + a[i];
    scaled[i] = double{x[i]} * s[i];
    sigmoid[i] = Sigmoid(x[i]);
  }
  ExpectNear(f.Run(kShiftScale, n, n, Floats(pairs), x), shifted, 1e-6);
  ExpectNear(f.Run(kBias, n, n, Floats(a), x), biased, 1e-6);
  ExpectNear(f.Run(kScale, n, n, Floats(s), x), scaled, 1e-6);
  ExpectNear(f.Run(kSigmoid, n, n, {}, x), sigmoid, 1e-6);
  ExpectNear(f.Run(kClip, 3, 3, {}, {-0.5f, 0.3f, 1.7f}), {0, 0.3, 1}, 1e-7);
  ExpectNear(f.Run(kLogSoftmax, 4, 4, {}, {2, 2, 2, 2}), Vector(4, -std::log(4.0)), 1e-6);
  EXPECT_TRUE(f.Run(kBias, n, n, Floats(f.Random(n - 1, 0, 1)), x).empty()) << "short";
  EXPECT_TRUE(f.Run(kClip, n, n + 1, {}, x).empty()) << "sizes differ";
}

TEST(LumoKeywordLayers, TiedBlocksAndGatherMatchReference) {
  Fixture f;
  const uint32_t groups = 3, blockIn = 5, blockOut = 4;
  const auto w = f.Random(blockIn * blockOut, -1, 1), b = f.Random(blockOut, -1, 1);
  const auto x = f.Random(groups * blockIn, -1, 1);
  std::vector<uint8_t> tied = Floats(w, b);
  Put(tied, groups);
  Vector want;
  for (uint32_t g = 0; g < groups; ++g) {
    const std::vector<float> block(x.begin() + g * blockIn, x.begin() + (g + 1) * blockIn);
    const Vector y = Affine(w, b, block);
    want.insert(want.end(), y.begin(), y.end());
  }
  ExpectNear(f.Run(kTiedBlockAffine, groups * blockIn, groups * blockOut, tied, x), want, 1e-5);

  std::vector<uint8_t> pairs;
  for (uint32_t v : {0u, 2u, 5u, 1u, 77u, 0u}) {
    Put(pairs, v);
  }
  const std::vector<float> values = {10, 11, 12, 13, 14, 15, 16};
  ExpectNear(f.Run(kGather, 7, 3, pairs, values), {10, 11, 15}, 0);
  EXPECT_TRUE(f.Run(kGather, 5, 3, pairs, values).empty()) << "gathers past the input";
  pairs.resize(8);
  EXPECT_TRUE(f.Run(kGather, 7, 3, pairs, values).empty()) << "no end to the list";
}

TEST(LumoKeywordLayers, QuantisedAffineRoundsTiesToEvenAndScales) {
  Fixture f;
  const uint32_t in = 20, out = 3;
  const float scale = 0.75f;
  std::vector<int8_t> w(in * out);
  for (int8_t& v : w) {
    v = static_cast<int8_t>(f.random() % 255 - 127);
  }
  const std::vector<int32_t> bias = {100, -2000, 7};
  std::vector<float> x = f.Random(in, 0, 1);
  x[0] = 0.5f;  // 127.5 rounds to 128
  x[1] = 1.0f;  // 255
  std::vector<uint8_t> parameters;
  const uint32_t padded = 32;
  for (uint32_t j = 0; j < out; ++j) {
    for (uint32_t i = 0; i < padded; ++i) {
      parameters.push_back(i < in ? static_cast<uint8_t>(w[j * in + i]) : 0x55);
    }
  }
  for (int32_t b : bias) {
    Put(parameters, b);
  }
  Put(parameters, scale);
  Vector want(out);
  for (uint32_t j = 0; j < out; ++j) {
    int64_t acc = bias[j];
    for (uint32_t i = 0; i < in; ++i) {
      acc += w[j * in + i] * Nearest(x[i] * 255.0);
    }
    want[j] = scale / 255.0 * acc;
  }
  EXPECT_EQ(Nearest(0.5 * 255), 128);
  ExpectNear(f.Run(kQAffine, in, out, parameters, x), want, 1e-6);
  Vector sigmoid = want;
  for (double& v : sigmoid) {
    v = Sigmoid(v);
  }
  ExpectNear(f.Run(kQAffineSigmoid, in, out, parameters, x), sigmoid, 1e-6);
  ExpectNear(f.Run(kQAffineLogSoftmax, in, out, parameters, x), LogSoftmax(want), 1e-6);
  parameters.pop_back();
  EXPECT_TRUE(f.Run(kQAffine, in, out, parameters, x).empty()) << "scale cut off";
}

TEST(LumoKeywordLayers, Int8BlockProductMatchesReference) {
  Fixture f;
  const uint32_t words = 8, bytes = 32, partials = 16, rows = 4, out = 8;
  std::vector<float> x = f.Random(bytes, 0, 1);
  std::vector<float> packed = f.Run(kQuantize8, bytes, words, {}, x);
  ASSERT_EQ(packed.size(), words);
  std::vector<int8_t> q(bytes);
  std::memcpy(q.data(), packed.data(), bytes);
  for (uint32_t i = 0; i < bytes; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(q[i]), (Nearest(x[i] * 255.0) & 0xFF) ^ 0x80) << i;
  }
  // Five bytes in four words: the rest of the second word and the two words after it are zero.
  std::vector<float> wide = f.Run(kQuantize8, 5, 4, {}, x);
  ASSERT_EQ(wide.size(), 4u);
  std::vector<uint8_t> tail(11);
  std::memcpy(tail.data(), reinterpret_cast<const uint8_t*>(wide.data()) + 5, tail.size());
  EXPECT_EQ(tail, std::vector<uint8_t>(11, 0));
  std::vector<uint8_t> parameters;
  Put(parameters, partials);
  Put(parameters, rows);
  Put(parameters, 0u);
  const float scale = 2.0f;
  Put(parameters, scale);
  std::vector<int8_t> w(out / rows * bytes);
  for (int8_t& v : w) {
    v = static_cast<int8_t>(f.random() % 255 - 127);
    parameters.push_back(static_cast<uint8_t>(v));
  }
  const std::vector<int32_t> bias = {1, 2, 3, 4, -5, -6, -7, -8};
  for (int32_t b : bias) {
    Put(parameters, b);
  }
  // Output k x rows + r sums the partial sums r x 4 .. r x 4 + 3 of block k, and partial sum j
  // takes the bytes j, j + 16 (the terms that are 16 apart).
  Vector want(out);
  for (uint32_t k = 0; k < out / rows; ++k) {
    for (uint32_t r = 0; r < rows; ++r) {
      int64_t acc = bias[k * rows + r];
      for (uint32_t j = r * 4; j < r * 4 + 4; ++j) {
        for (uint32_t t = 0; t < bytes / partials; ++t) {
          acc += w[k * bytes + j + t * partials] * q[j + t * partials];
        }
      }
      want[k * rows + r] = scale / 255.0 * acc;
    }
  }
  ExpectNear(f.Run(kInt8Affine, words, out, parameters, packed), want, 1e-6);
  parameters.resize(parameters.size() - 4);
  EXPECT_TRUE(f.Run(kInt8Affine, words, out, parameters, packed).empty()) << "bias cut off";
}

TEST(LumoKeywordLayers, SpliceStacksPastFramesOldestFirst) {
  Fixture f;
  std::vector<uint8_t> parameters;
  Put(parameters, 1u);  // leave out the newest frame
  Put(parameters, 1u);  // every second frame
  const uint32_t in = 2, frames = 3;
  NdeLayer* layer = CreateLayer(kSplice, f.area);
  ASSERT_TRUE(layer->load(in, in * frames, parameters.data(), parameters.size(), f.area));
  std::vector<float> y(in * frames);
  // Span 1 + 2 x 2 = 5: the output at frame t holds frames t-5, t-3, t-1; before t = 5 the first
  // frame stands in for the missing past.
  for (int t = 0; t < 8; ++t) {
    const float frame[2] = {static_cast<float>(t), static_cast<float>(100 + t)};
    layer->forward(frame, y.data());
    for (uint32_t k = 0; k < frames; ++k) {
      const int want = std::max(0, t - 5 + 2 * static_cast<int>(k));
      EXPECT_EQ(y[k * in], want) << "t " << t << " frame " << k;
      EXPECT_EQ(y[k * in + 1], 100 + want);
    }
  }
  layer->resetState();
  const float fresh[2] = {50, 150};
  layer->forward(fresh, y.data());
  EXPECT_EQ(y[0], 50);
  EXPECT_EQ(y[4], 50);
}

}  // namespace
}  // namespace lumo::keyword
