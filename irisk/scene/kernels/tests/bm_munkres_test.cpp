// The assignment judged by exhaustive search over permutations: the same least total cost on
// random, tie-heavy and padded matrices, in a workspace of exactly the documented size.

#include "irisk/scene/kernels/bm_munkres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace irisk {
namespace {

struct Solved {
  std::vector<uint32_t> assignment;
  std::vector<float> matrix;
};

// The workspace starts one byte into its allocation, so that the solver must align its words
// itself, and ends where the documented size does, so that the sanitizer sees any overrun.
Solved Solve(std::vector<float> cost, uint32_t n, uint32_t* examined = nullptr) {
  const uint64_t bytes = bmMunkresWorkspaceBytes(n);
  std::vector<uint8_t> storage(bytes + 1);
  Solved solved{std::vector<uint32_t>(n, 12345), {}};
  bmMunkres(cost.data(), n, storage.data() + 1, static_cast<uint32_t>(bytes),
            solved.assignment.data(), 0, examined);
  solved.matrix = cost;
  return solved;
}

double Total(const std::vector<float>& cost, uint32_t n, const std::vector<uint32_t>& rowOf) {
  double total = 0;
  for (uint32_t c = 0; c < n; ++c)
    total += cost[rowOf[c] * n + c];
  return total;
}

double Least(const std::vector<float>& cost, uint32_t n) {
  std::vector<uint32_t> rowOf(n);
  std::iota(rowOf.begin(), rowOf.end(), 0u);
  double least = 1e300;
  do {
    least = std::min(least, Total(cost, n, rowOf));
  } while (std::next_permutation(rowOf.begin(), rowOf.end()));
  return least;
}

bool IsPermutation(std::vector<uint32_t> rowOf) {
  std::sort(rowOf.begin(), rowOf.end());
  for (uint32_t i = 0; i < rowOf.size(); ++i) {
    if (rowOf[i] != i)
      return false;
  }
  return true;
}

TEST(BmMunkres, SolvesTheWorkedExample) {
  const Solved solved = Solve({4, 1, 3, 2, 0, 5, 3, 2, 2}, 3);
  EXPECT_EQ(solved.assignment, (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(solved.matrix, (std::vector<float>{1, 0, 0, 0, 0, 3, 1, 2, 0}));
}

TEST(BmMunkres, SpecialOrders) {
  EXPECT_EQ(Solve({7.5f}, 1).matrix, std::vector<float>{7.5f});
  EXPECT_EQ(Solve({7.5f}, 1).assignment, std::vector<uint32_t>{0});
  std::vector<uint32_t> rowOf = {9, 9};
  float cost[4] = {1, 2, 3, 4};
  bmMunkres(cost, 2, nullptr, 0, rowOf.data(), 0, nullptr);
  EXPECT_EQ(rowOf, (std::vector<uint32_t>{0, 9}));
}

TEST(BmMunkres, NegativeEntriesCountAsZeros) {
  // Column 0's minimum is negative: it is not reduced, and the -1 is taken as a zero.
  const Solved solved = Solve({-1, 5, 2, 0}, 2);
  EXPECT_EQ(solved.assignment, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(solved.matrix[0], -1.0f);
}

TEST(BmMunkres, EndsWhenTheMarkingCoversTheZerosWithTooManyLines) {
  // After the reductions the greedy and tie assignments of this matrix block each other: the
  // marking counts five lines with a column still unassigned and no complete assignment among the
  // zeros, where the ordered search alone would never end.
  const std::vector<float> cost = {1, 2, 1, 0, 1, 0, 1, 0, 1, 0, 2, 1, 1,
                                   2, 1, 1, 1, 2, 0, 2, 0, 0, 2, 1, 2};
  const Solved solved = Solve(cost, 5);
  ASSERT_TRUE(IsPermutation(solved.assignment));
  EXPECT_EQ(Total(cost, 5, solved.assignment), Least(cost, 5));
}

TEST(BmMunkres, FindsTheLeastCostOnRandomAndTiedMatrices) {
  std::mt19937 random(5);
  int searched = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const uint32_t n = 2 + trial % 6;
    std::vector<float> cost(n * n);
    const int kind = trial % 3;
    for (float& v : cost) {
      // Continuous costs; few distinct values, which give many ties; or a shorter side filled up
      // with one constant, as the tracker pads its tracks against detections.
      v = kind == 0 ? std::uniform_real_distribution<float>(0, 10)(random)
                    : static_cast<float>(random() % 3);
    }
    if (kind == 2) {
      const uint32_t real = 1 + random() % n;
      for (uint32_t r = real; r < n; ++r) {
        std::fill_n(cost.begin() + r * n, n, 0.7f);
      }
    }
    uint32_t examined = 0xFFFFFFFF;
    const Solved solved = Solve(cost, n, &examined);
    searched += examined != 0xFFFFFFFF;
    ASSERT_TRUE(IsPermutation(solved.assignment)) << "trial " << trial;
    ASSERT_NEAR(Total(cost, n, solved.assignment), Least(cost, n), 1e-3) << "trial " << trial;
  }
  EXPECT_GT(searched, 0);  // some of the tied problems needed the ordered completion search
}

}  // namespace
}  // namespace irisk
