// The recurrent layer against a plain double-precision GRU written from its equations, over
// weights that this file packs itself for the matrix product; and the checks of its start.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "irisk/faces/detector/fw_detector_gru.h"

namespace irisk {
namespace {

using Matrix = std::vector<std::vector<float>>;  // [input][output]

// K x N weights packed for the matrix product: 8-wide panels, then 4, 2 and 1 as N mod 8 asks;
// all input-major except the 2-wide, which takes 16 inputs at a time output-major.
std::vector<float> PackSgemm(const Matrix& w) {
  const uint32_t K = static_cast<uint32_t>(w.size());
  const uint32_t N = static_cast<uint32_t>(w[0].size());
  std::vector<float> packed;
  uint32_t first = 0;
  auto panel = [&](uint32_t width) {
    if (width == 2) {
      uint32_t k = 0;
      for (; k + 16 <= K; k += 16) {
        for (uint32_t c = 0; c < 2; ++c) {
          for (uint32_t i = 0; i < 16; ++i)
            packed.push_back(w[k + i][first + c]);
        }
      }
      for (; k < K; ++k) {
        for (uint32_t c = 0; c < 2; ++c)
          packed.push_back(w[k][first + c]);
      }
    } else {
      for (uint32_t k = 0; k < K; ++k) {
        for (uint32_t c = 0; c < width; ++c)
          packed.push_back(w[k][first + c]);
      }
    }
    first += width;
  };
  while (N - first >= 8)
    panel(8);
  for (uint32_t width : {4u, 2u, 1u}) {
    if (((N - first) & width) != 0)
      panel(width);
  }
  return packed;
}

struct Layer {
  uint32_t I, H;
  Matrix w[3], u[3];  // reset, update, candidate
  std::vector<float> b[3];
  std::vector<float> packedW[3], packedU[3];
};

Layer RandomLayer(uint32_t I, uint32_t H, std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-0.8f, 0.8f);
  Layer l{I, H, {}, {}, {}, {}, {}};
  for (int g = 0; g < 3; ++g) {
    l.w[g].assign(I, std::vector<float>(H));
    l.u[g].assign(H, std::vector<float>(H));
    l.b[g].resize(H);
    for (auto& row : l.w[g])
      for (float& v : row)
        v = d(rng);
    for (auto& row : l.u[g])
      for (float& v : row)
        v = d(rng);
    for (float& v : l.b[g])
      v = d(rng);
    l.packedW[g] = PackSgemm(l.w[g]);
    l.packedU[g] = PackSgemm(l.u[g]);
  }
  return l;
}

/// The state of each sequence after each step: [step][sequence][unit].
std::vector<std::vector<std::vector<double>>> Reference(const Layer& l, const std::vector<float>& x,
                                                        uint32_t B, uint32_t steps) {
  std::vector<std::vector<double>> h(B, std::vector<double>(l.H, 0.0));
  std::vector<std::vector<std::vector<double>>> out;
  auto sigma = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
  for (uint32_t s = 0; s < steps; ++s) {
    auto next = h;
    for (uint32_t b = 0; b < B; ++b) {
      std::vector<double> r(l.H), z(l.H);
      for (uint32_t j = 0; j < l.H; ++j) {
        double ar = l.b[0][j], az = l.b[1][j];
        for (uint32_t i = 0; i < l.I; ++i) {
          ar += x[b * l.I + i] * l.w[0][i][j];
          az += x[b * l.I + i] * l.w[1][i][j];
        }
        for (uint32_t i = 0; i < l.H; ++i) {
          ar += h[b][i] * l.u[0][i][j];
          az += h[b][i] * l.u[1][i][j];
        }
        r[j] = sigma(ar);
        z[j] = sigma(az);
      }
      for (uint32_t j = 0; j < l.H; ++j) {
        double an = l.b[2][j];
        for (uint32_t i = 0; i < l.I; ++i)
          an += x[b * l.I + i] * l.w[2][i][j];
        for (uint32_t i = 0; i < l.H; ++i)
          an += r[i] * h[b][i] * l.u[2][i][j];
        next[b][j] = z[j] * h[b][j] + (1 - z[j]) * std::tanh(an);
      }
    }
    h = next;
    out.push_back(h);
  }
  return out;
}

FwDetectorBuffer View(std::vector<float>& v, uint32_t height, uint32_t width) {
  return fwDetectorFloatView(v.data(), height, width);
}

struct Started {
  Layer layer;
  std::vector<float> scratch;
  FwDetectorGru gru;
};

bool Start(Started& s, FwDetectorGruConfigInternal config) {
  Layer& l = s.layer;
  FwDetectorBuffer w[3], u[3], b[3];
  for (int g = 0; g < 3; ++g) {
    w[g] = View(l.packedW[g], l.I, l.H);
    u[g] = View(l.packedU[g], l.H, l.H);
    b[g] = View(l.b[g], 1, l.H);
  }
  FwDetectorBuffer scratch = View(s.scratch, 1, static_cast<uint32_t>(s.scratch.size()));
  return s.gru.start(config, w[0], w[1], w[2], u[0], u[1], u[2], b[0], b[1], b[2], scratch);
}

TEST(FwDetectorGru, StepsAgreeWithThePlainLayer) {
  std::mt19937 rng(7);
  // H = 13 takes the product's 8-, 4- and 1-wide panels, I = 18 its 2-wide chunk and tail.
  const uint32_t I = 18, H = 13, perRow = 2, rows = 3, steps = 3, B = perRow * rows;
  Started s{RandomLayer(I, H, rng), std::vector<float>(16 * H * B + 4 * H * 18), {}};
  ASSERT_TRUE(Start(s, {perRow, rows, steps}));
  std::vector<float> x(B * I);
  std::uniform_real_distribution<float> d(-2, 2);
  for (float& v : x)
    v = d(rng);
  std::vector<std::vector<float>> outs(steps, std::vector<float>(B * H, -99.0f));
  FwDetectorBuffer outputs[steps];
  for (uint32_t k = 0; k < steps; ++k)
    outputs[k] = View(outs[k], rows, perRow * H);
  ASSERT_TRUE(s.gru.process(View(x, rows, perRow * I), outputs));
  const auto expected = Reference(s.layer, x, B, steps);
  for (uint32_t k = 0; k < steps; ++k) {
    for (uint32_t b = 0; b < B; ++b) {
      for (uint32_t j = 0; j < H; ++j) {
        // Output row b / perRow holds the states of its sequences side by side.
        EXPECT_NEAR(outs[k][b * H + j], expected[k][b][j], 2e-5) << k << " " << b << " " << j;
      }
    }
  }
  // Each call starts again from a zero state: a second call gives the same states.
  const auto first = outs;
  ASSERT_TRUE(s.gru.process(View(x, rows, perRow * I), outputs));
  EXPECT_EQ(outs, first);
}

TEST(FwDetectorGru, OneStepNeverReadsTheRecurrentMatricesAndSaturates) {
  std::mt19937 rng(3);
  Started s{RandomLayer(4, 8, rng), std::vector<float>(4096), {}};
  for (auto& p : s.layer.packedU)
    std::fill(p.begin(), p.end(), std::nanf(""));
  for (int g = 0; g < 3; ++g) {
    std::fill(s.layer.packedW[g].begin(), s.layer.packedW[g].end(), 0.0f);
    std::fill(s.layer.b[g].begin(), s.layer.b[g].end(), 0.0f);
  }
  std::fill(s.layer.b[2].begin(), s.layer.b[2].end(), 1.0f);
  s.layer.b[2][1] = 1e30f;  // e^(2v) is infinite: tanh is 1, not NaN
  ASSERT_TRUE(Start(s, {1, 1, 1}));
  std::vector<float> x(4, 1.0f), out(8);
  FwDetectorBuffer o = View(out, 1, 8);
  ASSERT_TRUE(s.gru.process(View(x, 1, 4), &o));
  EXPECT_NEAR(out[0], 0.5 * std::tanh(1.0), 1e-6);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  // No steps: true, and nothing written.
  std::fill(out.begin(), out.end(), 7.0f);
  ASSERT_TRUE(Start(s, {1, 1, 0}));
  EXPECT_TRUE(s.gru.process(View(x, 1, 4), &o));
  EXPECT_EQ(out[0], 7.0f);
}

TEST(FwDetectorGru, StartAndProcessRefuseWhatDoesNotFit) {
  std::mt19937 rng(5);
  // I = 32, H = 16, 7 x 8 sequences need max(32 x 64, 16 x 16 x 56) = 14336 bytes.
  Started s{RandomLayer(32, 16, rng), std::vector<float>(14336 / 4 - 1), {}};
  EXPECT_FALSE(Start(s, {7, 8, 1}));
  EXPECT_EQ(s.gru.inputSize, 32u);  // stored before the scratch was judged
  s.scratch.resize(14336 / 4);
  EXPECT_TRUE(Start(s, {7, 8, 1}));

  Started shortBias{RandomLayer(32, 16, rng), std::vector<float>(4096), {}};
  shortBias.layer.b[0].resize(8);
  shortBias.layer.b[1].resize(8);
  shortBias.layer.b[2].resize(8);
  FwDetectorBuffer w[3], u[3], b[3];
  for (int g = 0; g < 3; ++g) {
    w[g] = View(shortBias.layer.packedW[g], 32, 16);
    u[g] = View(shortBias.layer.packedU[g], 16, 16);
    b[g] = View(shortBias.layer.b[g], 1, 8);
  }
  FwDetectorBuffer scratch = View(shortBias.scratch, 1, 4096 * 4);
  EXPECT_FALSE(shortBias.gru.start({7, 8, 1}, w[0], w[1], w[2], u[0], u[1], u[2], b[0], b[1], b[2],
                                   scratch));
  FwDetectorBuffer narrow = u[1];
  narrow.width = 15;
  EXPECT_FALSE(shortBias.gru.start({7, 8, 1}, w[0], w[1], w[2], u[0], narrow, u[2], b[0], b[1],
                                   b[2], scratch));  // "Weight sizes mismatch!"

  std::vector<float> x(56 * 32), out(56 * 16, -1.0f);
  FwDetectorBuffer o = View(out, 8, 7 * 16);
  EXPECT_FALSE(s.gru.process(View(x, 7, 8 * 32), &o));  // wrong input shape
  FwDetectorBuffer wrong = View(out, 8, 7 * 15);
  EXPECT_FALSE(s.gru.process(View(x, 8, 7 * 32), &wrong));
  EXPECT_EQ(out[0], -1.0f);
}

}  // namespace
}  // namespace irisk
