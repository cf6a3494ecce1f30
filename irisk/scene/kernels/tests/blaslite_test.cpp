// The packed products judged by a plain double-precision product over weights that this file packs
// itself, from the layouts as the header describes them.

#include "irisk/scene/kernels/blaslite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace irisk {
namespace {

// weight[p][k] of a P x K block, packed for the matrix-vector product.
std::vector<float> PackSdot(const std::vector<std::vector<float>>& weight, uint32_t K) {
  std::vector<float> packed;
  const uint32_t P = static_cast<uint32_t>(weight.size());
  for (uint32_t first = 0; first < P;) {
    const uint32_t left = P - first;
    // The widest panel that still fits is taken each time: 45 outputs split into 16, 16, 8, 4 and
    // 1, and 31 into 16, 8, 4 and 3.
    const uint32_t width = left >= 16 ? 16 : left >= 8 ? 8 : left >= 4 ? 4 : left;
    auto w = [&](uint32_t p, uint32_t k) { return weight[first + p][k]; };
    if (width == 8) {
      // With K = 6 the one whole chunk gives 32 floats, 16 for each half of the outputs, and
      // inputs 4 and 5 follow with 8 floats each.
      uint32_t k = 0;
      for (; k + 4 <= K; k += 4) {
        for (uint32_t half : {0u, 4u}) {
          for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t p = 0; p < 4; ++p)
              packed.push_back(w(half + p, k + i));
          }
        }
      }
      for (; k < K; ++k) {
        for (uint32_t p = 0; p < 8; ++p)
          packed.push_back(w(p, k));
      }
    } else if (width == 2 || width == 3) {
      uint32_t k = 0;
      // The chunk lengths add up to K: 7 gives 4, 2, 1 and 33 gives eight 4s and a 1. K = 0 gives
      // no chunk, so nothing is packed.
      std::vector<uint32_t> chunks(K / 4, 4);
      if (K % 4 >= 2)
        chunks.push_back(2);
      if (K % 2 == 1)
        chunks.push_back(1);
      for (uint32_t chunk : chunks) {
        for (uint32_t p = 0; p < width; ++p) {
          for (uint32_t i = 0; i < chunk; ++i)
            packed.push_back(w(p, k + i));
        }
        k += chunk;
      }
    } else {
      for (uint32_t k = 0; k < K; ++k) {
        for (uint32_t p = 0; p < width; ++p)
          packed.push_back(w(p, k));
      }
    }
    first += width;
  }
  return packed;
}

// weight[k][c] of a K x N matrix, packed for the matrix product.
std::vector<float> PackSgemm(const std::vector<std::vector<float>>& weight, uint32_t N) {
  const uint32_t K = static_cast<uint32_t>(weight.size());
  // The bits of the remainder are tested from high to low, which fixes the panel order: 19 columns
  // give 8, 8, 2, 1 and 7 give 4, 2, 1.
  std::vector<uint32_t> widths(N / 8, 8);
  for (uint32_t bit : {4u, 2u, 1u}) {
    if (N % 8 & bit)
      widths.push_back(bit);
  }
  std::vector<float> packed;
  uint32_t first = 0;
  for (uint32_t width : widths) {
    if (width == 2) {
      // K = 33 gives two chunks of 32 floats, column 0 before column 1 in each, then one
      // interleaved pair for input 32. Below 16 inputs the whole panel is interleaved.
      uint32_t k = 0;
      for (; k + 16 <= K; k += 16) {
        for (uint32_t c = 0; c < 2; ++c) {
          for (uint32_t i = 0; i < 16; ++i)
            packed.push_back(weight[k + i][first + c]);
        }
      }
      for (; k < K; ++k) {
        for (uint32_t c = 0; c < 2; ++c)
          packed.push_back(weight[k][first + c]);
      }
    } else {
      for (uint32_t k = 0; k < K; ++k) {
        for (uint32_t c = 0; c < width; ++c)
          packed.push_back(weight[k][first + c]);
      }
    }
    first += width;
  }
  return packed;
}

// The generator is taken by reference, so successive calls draw different values from one
// sequence, and the seed set in each test makes a failure repeatable.
std::vector<std::vector<float>> Random(uint32_t rows, uint32_t columns, std::mt19937& random) {
  std::uniform_real_distribution<float> uniform(-1, 1);
  std::vector<std::vector<float>> m(rows, std::vector<float>(columns));
  for (auto& row : m) {
    for (float& v : row)
      v = uniform(random);
  }
  return m;
}

// Each group gets its own weights and inputs, so a kernel that steps wrongly from one group to the
// next reads another group's values and misses the expected sums, which are formed from the
// unpacked weights.
TEST(Blaslite, GroupedProductMatchesEveryPanelLayout) {
  std::mt19937 random(7);
  for (uint32_t G : {1u, 2u, 3u}) {
    for (uint32_t P : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 11u, 12u, 16u, 23u, 31u, 45u}) {
      for (uint32_t K : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 33u}) {
        std::vector<float> packed, inputs;
        std::vector<double> expected;
        for (uint32_t g = 0; g < G; ++g) {
          const auto weight = Random(P, K, random);
          const auto x = Random(1, K, random);
          const auto block = PackSdot(weight, K);
          packed.insert(packed.end(), block.begin(), block.end());
          inputs.insert(inputs.end(), x[0].begin(), x[0].end());
          for (uint32_t p = 0; p < P; ++p) {
            double sum = 0;
            for (uint32_t k = 0; k < K; ++k)
              sum += double(weight[p][k]) * x[0][k];
            expected.push_back(sum);
          }
        }
        // No expected sum can come near 99, since at most 33 terms of magnitude up to 1 are added;
        // an output left unwritten therefore fails. With K = 0 each output must become 0.
        std::vector<float> out(G * P, 99.0f);
        blaslite_lstm_sdot_arm64(K, G * P, G, packed.data(), inputs.data(), out.data());
        for (uint32_t i = 0; i < G * P; ++i) {
          ASSERT_NEAR(out[i], expected[i], 1e-5) << "G " << G << " P " << P << " K " << K;
        }
      }
    }
  }
}

TEST(Blaslite, GroupedProductRefusesGroupsThatDoNotDivide) {
  const std::vector<float> weights(40, 1.0f), inputs(8, 1.0f);
  // The cases are a group count that does not divide N, no outputs, and no groups. The buffers are
  // large enough for 5 outputs in 2 groups of 4 inputs, so wrongly done work would show as a
  // changed output.
  for (auto [N, G] : {std::pair{5u, 2u}, {0u, 1u}, {4u, 0u}}) {
    std::vector<float> out(8, 42.0f);
    blaslite_lstm_sdot_arm64(4, N, G, weights.data(), inputs.data(), out.data());
    EXPECT_EQ(out, std::vector<float>(8, 42.0f)) << N << " / " << G;
  }
}

// C starts as a bias row in every row, as the recurrent network fills it.
void CheckProduct(uint32_t M, uint32_t N, uint32_t K, std::mt19937& random) {
  // The weights are indexed input first here, weight[k][c], the other way round from the
  // matrix-vector test.
  const auto weight = Random(K, N, random);
  const auto x = Random(M, K, random);
  const auto bias = Random(1, N, random);
  std::vector<float> X, C;
  for (auto& row : x)
    X.insert(X.end(), row.begin(), row.end());
  // A product that overwrote C instead of adding to it would lose the bias and fail.
  for (uint32_t r = 0; r < M; ++r)
    C.insert(C.end(), bias[0].begin(), bias[0].end());
  const auto packed = PackSgemm(weight, N);
  blaslite_lstm_sgemm_arm64(M, N, K, packed.data(), X.data(), C.data());
  for (uint32_t r = 0; r < M; ++r) {
    for (uint32_t c = 0; c < N; ++c) {
      double sum = bias[0][c];
      for (uint32_t k = 0; k < K; ++k)
        sum += double(x[r][k]) * weight[k][c];
      // The tolerance grows with the square root of K, as accumulated rounding errors roughly do:
      // 2e-5 for K = 1, about 6.4e-4 for K = 4000.
      ASSERT_NEAR(C[r * N + c], sum, 1e-5 * (1 + std::sqrt(double(K))))
          << "M " << M << " N " << N << " K " << K << " at " << r << ", " << c;
    }
  }
}

// The row counts cover every remainder modulo 4, the column counts use every panel width, and 15,
// 16 and 17 inputs lie around the 16-input chunk of the 2-wide panel.
TEST(Blaslite, MatrixProductAccumulatesOverEveryRowAndPanelShape) {
  std::mt19937 random(11);
  for (uint32_t M : {1u, 2u, 3u, 4u, 5u, 7u, 9u}) {
    for (uint32_t N : {1u, 2u, 3u, 7u, 8u, 11u, 19u}) {
      for (uint32_t K : {1u, 2u, 3u, 15u, 16u, 17u, 18u, 33u}) {
        CheckProduct(M, N, K, random);
      }
    }
  }
}

// Both row counts leave a remainder modulo 4, so leftover rows also have to carry on correctly
// from one column block to the next.
TEST(Blaslite, MatrixProductCrossesColumnBlocks) {
  std::mt19937 random(13);
  // 393216 / (4 x 4000) gives blocks of 24 columns: two of them, then 8 + 4 columns.
  CheckProduct(6, 60, 4000, random);
  // At the largest inner size a block is 8 columns.
  CheckProduct(5, 19, kSgemmMaxInner, random);
}

TEST(Blaslite, MatrixProductLeavesCUntouchedWhenThereIsNothingToDo) {
  // Weights and inputs are sized for the refused inner size with two rows and two columns. All are
  // 1, so a product that ran anyway would add K to each entry of C and be noticed.
  const std::vector<float> weights((kSgemmMaxInner + 1) * 2, 1.0f);
  const std::vector<float> X((kSgemmMaxInner + 1) * 2, 1.0f);
  for (auto [M, N, K] :
       {std::tuple{0u, 2u, 4u}, {2u, 0u, 4u}, {2u, 2u, 0u}, {2u, 2u, kSgemmMaxInner + 1}}) {
    std::vector<float> C(4, 3.0f);
    blaslite_lstm_sgemm_arm64(M, N, K, weights.data(), X.data(), C.data());
    EXPECT_EQ(C, std::vector<float>(4, 3.0f)) << M << " " << N << " " << K;
  }
}

}  // namespace
}  // namespace irisk
