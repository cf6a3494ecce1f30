// A second, separately written judge of the recurrent layer: weights are placed in the matrix
// product's packing by an index function (where does weight (k, n) live), the layer is evaluated
// one sequence at a time in column form, and the two are compared over generated shapes that take
// every panel width and a packed input of several vectors per row.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "irisk/faces/detector/fw_detector_gru.h"

namespace irisk {
namespace {

// Offset of weight (input k, output n) in a K x N table packed for the matrix product.
size_t PackedIndex(uint32_t K, uint32_t N, uint32_t k, uint32_t n) {
  uint32_t start = 0;
  uint32_t width = 8;
  if (n >= (N / 8) * 8) {
    start = (N / 8) * 8;
    for (uint32_t w : {4u, 2u, 1u}) {
      if ((N & w) == 0)
        continue;
      if (n < start + w) {
        width = w;
        break;
      }
      start += w;
    }
  } else {
    start = (n / 8) * 8;
  }
  const size_t base = static_cast<size_t>(start) * K;
  const uint32_t c = n - start;
  if (width != 2)
    return base + static_cast<size_t>(k) * width + c;
  const uint32_t chunked = (K / 16) * 16;
  if (k < chunked)
    return base + (k / 16) * 32 + c * 16 + (k % 16);
  return base + static_cast<size_t>(chunked) * 2 + (k - chunked) * 2 + c;
}

struct Gate {
  std::vector<double> w, u, b;  // w[k * H + n], u[k * H + n], b[n]
  std::vector<float> packedW, packedU, bias;
};

struct Case {
  uint32_t I, H, perRow, rows, steps;
};

class Judge {
 public:
  Judge(Case c, std::mt19937& rng) : c_(c) {
    std::uniform_real_distribution<double> d(-0.7, 0.7);
    for (Gate& g : gates_) {
      g.w.resize(c.I * c.H);
      g.u.resize(c.H * c.H);
      g.b.resize(c.H);
      g.packedW.resize(c.I * c.H);
      g.packedU.resize(c.H * c.H);
      for (uint32_t k = 0; k < c.I; ++k)
        for (uint32_t n = 0; n < c.H; ++n) {
          const float v = static_cast<float>(d(rng));
          g.w[k * c.H + n] = v;
          g.packedW[PackedIndex(c.I, c.H, k, n)] = v;
        }
      for (uint32_t k = 0; k < c.H; ++k)
        for (uint32_t n = 0; n < c.H; ++n) {
          const float v = static_cast<float>(d(rng));
          g.u[k * c.H + n] = v;
          g.packedU[PackedIndex(c.H, c.H, k, n)] = v;
        }
      for (uint32_t n = 0; n < c.H; ++n) {
        g.bias.push_back(static_cast<float>(d(rng)));
        g.b[n] = g.bias.back();
      }
    }
  }

  // h after each step for one sequence whose input is x.
  std::vector<std::vector<double>> Run(const float* x) const {
    const uint32_t H = c_.H;
    std::vector<double> h(H, 0.0);
    std::vector<std::vector<double>> states;
    auto affine = [&](const Gate& g, const std::vector<double>& rec) {
      std::vector<double> a(g.b);
      for (uint32_t n = 0; n < H; ++n) {
        for (uint32_t k = 0; k < c_.I; ++k)
          a[n] += g.w[k * H + n] * x[k];
        for (uint32_t k = 0; k < H; ++k)
          a[n] += g.u[k * H + n] * rec[k];
      }
      return a;
    };
    for (uint32_t s = 0; s < c_.steps; ++s) {
      std::vector<double> r = affine(gates_[0], h);
      std::vector<double> z = affine(gates_[1], h);
      std::vector<double> rh(H);
      for (uint32_t n = 0; n < H; ++n) {
        r[n] = 1.0 / (1.0 + std::exp(-r[n]));
        z[n] = 1.0 / (1.0 + std::exp(-z[n]));
        rh[n] = r[n] * h[n];
      }
      std::vector<double> cand = affine(gates_[2], rh);
      for (uint32_t n = 0; n < H; ++n)
        h[n] = z[n] * h[n] + (1.0 - z[n]) * std::tanh(cand[n]);
      states.push_back(h);
    }
    return states;
  }

  bool Start(FwDetectorGru& gru, std::vector<float>& scratch) {
    FwDetectorBuffer v[9];
    for (int g = 0; g < 3; ++g) {
      v[g] = fwDetectorFloatView(gates_[g].packedW.data(), c_.I, c_.H);
      v[3 + g] = fwDetectorFloatView(gates_[g].packedU.data(), c_.H, c_.H);
      v[6 + g] = fwDetectorFloatView(gates_[g].bias.data(), 1, c_.H);
    }
    const uint32_t B = c_.perRow * c_.rows;
    const uint32_t bytes = std::max(std::max(c_.I, c_.H) * 4 * c_.H, 16 * c_.H * B);
    scratch.assign(bytes / 4, 0.0f);
    return gru.start({c_.perRow, c_.rows, c_.steps}, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                     v[8], fwDetectorFloatView(scratch.data(), 1, bytes / 4));
  }

 private:
  Case c_;
  Gate gates_[3];
};

TEST(FwDetectorGruReference, GeneratedLayersAgreeStepByStep) {
  // Hidden sizes take the 8-, 4-, 2- and 1-wide panels; inputs of 16 and more take the 2-wide
  // panel's chunks and its tail.
  const Case cases[] = {{5, 8, 1, 1, 1},  {18, 11, 3, 2, 4}, {32, 16, 7, 8, 1}, {3, 7, 2, 3, 5},
                        {17, 2, 1, 4, 3}, {1, 1, 2, 2, 6},   {40, 21, 2, 1, 2}};
  std::mt19937 rng(1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "I " << c.I << " H " << c.H << " perRow " << c.perRow
                                      << " rows " << c.rows << " steps " << c.steps);
    Judge judge(c, rng);
    FwDetectorGru gru;
    std::vector<float> scratch;
    ASSERT_TRUE(judge.Start(gru, scratch));
    const uint32_t B = c.perRow * c.rows;
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    std::vector<float> x(B * c.I);
    for (float& v : x)
      v = d(rng);
    std::vector<std::vector<float>> outs(c.steps, std::vector<float>(B * c.H, NAN));
    std::vector<FwDetectorBuffer> views;
    for (auto& o : outs)
      views.push_back(fwDetectorFloatView(o.data(), c.rows, c.perRow * c.H));
    ASSERT_TRUE(gru.process(fwDetectorFloatView(x.data(), c.rows, c.perRow * c.I), views.data()));
    for (uint32_t b = 0; b < B; ++b) {
      const auto states = judge.Run(&x[b * c.I]);
      const uint32_t row = b / c.perRow;
      const uint32_t slot = b % c.perRow;
      for (uint32_t s = 0; s < c.steps; ++s)
        for (uint32_t n = 0; n < c.H; ++n)
          ASSERT_NEAR(outs[s][(row * c.perRow + slot) * c.H + n], states[s][n], 3e-5)
              << "step " << s << " sequence " << b << " unit " << n;
    }
  }
}

}  // namespace
}  // namespace irisk
