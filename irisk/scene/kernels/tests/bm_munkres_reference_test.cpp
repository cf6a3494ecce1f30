// The assignment against an exhaustive one computed another way: a dynamic programme over the
// subsets of rows finds the least total cost and, where it is unique, the assignment itself. The
// matrices are those the tracker builds, up to its ten tracks and ten detections: one minus an
// overlap, a cost of 1 for every pair that may not match, and 2 for the padding of the shorter
// side, so ties are everywhere; and random costs besides.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "irisk/scene/kernels/bm_munkres.h"

namespace irisk {
namespace {

struct Best {
  double cost;
  bool unique;
  std::vector<uint32_t> rowOf;  // per column, when unique
};

// least[mask] is the least cost of giving the first popcount(mask) columns the rows in mask.
Best Exhaustive(const std::vector<float>& cost, uint32_t n) {
  const uint32_t full = (1u << n) - 1;
  const double kNone = std::numeric_limits<double>::infinity();
  std::vector<double> least(full + 1, kNone);
  std::vector<uint32_t> ways(full + 1, 0);  // optimal completions, capped at 2
  least[0] = 0;
  ways[0] = 1;
  for (uint32_t mask = 0; mask < full; ++mask) {
    if (least[mask] == kNone) {
      continue;
    }
    const uint32_t column = static_cast<uint32_t>(__builtin_popcount(mask));
    for (uint32_t row = 0; row < n; ++row) {
      if (mask & (1u << row)) {
        continue;
      }
      const uint32_t next = mask | (1u << row);
      const double total = least[mask] + cost[row * n + column];
      if (total < least[next] - 1e-5) {
        least[next] = total;
        ways[next] = ways[mask];
      } else if (std::fabs(total - least[next]) <= 1e-5) {
        ways[next] = std::min(2u, ways[next] + ways[mask]);
      }
    }
  }
  Best best{least[full], ways[full] == 1, std::vector<uint32_t>(n)};
  // Walk back from the full set: the row of the last column is the one whose removal fits.
  uint32_t mask = full;
  for (uint32_t column = n; column-- > 0;) {
    for (uint32_t row = 0; row < n; ++row) {
      const uint32_t previous = mask & ~(1u << row);
      if ((mask & (1u << row)) && least[previous] != kNone &&
          std::fabs(least[previous] + cost[row * n + column] - least[mask]) <= 1e-5) {
        best.rowOf[column] = row;
        mask = previous;
        break;
      }
    }
  }
  return best;
}

// Costs the way the association makes them: tracks by rows, detections by columns.
std::vector<float> TrackerMatrix(std::mt19937& random, uint32_t tracks, uint32_t detections,
                                 uint32_t* side) {
  *side = std::max(tracks, detections);
  std::vector<float> cost(*side * *side, 2.0f);
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t d = 0; d < detections; ++d) {
      const uint32_t kind = random() % 4;
      cost[t * *side + d] = kind == 0   ? 1.0f
                            : kind == 1 ? 0.0f  // a box inside another, over the smaller box
                                        : static_cast<float>(random() % 1000) / 1000.0f;
    }
  }
  return cost;
}

TEST(BmMunkresReference, LeastCostOnTheTrackersMatricesAndRandomOnes) {
  std::mt19937 random(112);
  uint32_t unique = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    uint32_t n;
    std::vector<float> cost;
    if (trial % 2 == 0) {
      cost = TrackerMatrix(random, 1 + random() % 10, 1 + random() % 10, &n);
    } else {
      n = 1 + random() % 10;
      cost.resize(n * n);
      for (float& c : cost) {
        c = static_cast<float>(random() % (trial % 4 == 1 ? 4 : 100000)) / 7.0f;
      }
    }
    const Best best = Exhaustive(cost, n);
    std::vector<float> work = cost;
    std::vector<uint8_t> workspace(bmMunkresWorkspaceBytes(n) + 3);
    std::vector<uint32_t> rowOf(n, 999);
    bmMunkres(work.data(), n, workspace.data() + 3, static_cast<uint32_t>(workspace.size() - 3),
              rowOf.data(), 0, nullptr);

    SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n);
    std::vector<uint32_t> rows = rowOf;
    std::sort(rows.begin(), rows.end());
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(rows[i], i) << "not a permutation";
    }
    double total = 0;
    for (uint32_t c = 0; c < n; ++c) {
      total += cost[rowOf[c] * n + c];
    }
    ASSERT_NEAR(total, best.cost, 1e-4);
    if (best.unique) {
      ++unique;
      EXPECT_EQ(rowOf, best.rowOf);
    }
  }
  EXPECT_GT(unique, 1000u);
}

}  // namespace
}  // namespace irisk
