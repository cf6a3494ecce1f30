// The small dense SVD: random, rank-deficient and diagonal matrices of every order judged by
// numpy's SVD; the exact answers of diagonal and order-1 matrices; and the result codes of bad
// orders and of elements that are not finite.

#include "irisk/lapack/svd_os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"

namespace irisk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct sDecomposition {
  std::vector<double> a;  // as given
  std::vector<double> u, s, vt;
  int result = 0;
};

sDecomposition Decompose(int n, const std::vector<double>& a) {
  sDecomposition d{a, std::vector<double>(n * n, 7.0), std::vector<double>(n, 7.0),
                   std::vector<double>(n * n, 7.0)};
  std::vector<double> work = a;
  d.result = svd_os(n, work.data(), d.u.data(), d.s.data(), d.vt.data());
  return d;
}

std::vector<double> Random(int n, std::mt19937& random, double range = 1) {
  std::uniform_real_distribution<double> uniform(-range, range);
  std::vector<double> a(n * n);
  for (double& x : a) {
    x = uniform(random);
  }
  return a;
}

std::string List(const std::vector<double>& v) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (size_t i = 0; i < v.size(); ++i) {
    out << (i ? ", " : "") << v[i];
  }
  out << "]";
  return out.str();
}

std::string CaseJson(const std::string& name, int n, const sDecomposition& d, int rank = -1) {
  std::ostringstream out;
  out << "{\"name\": \"" << name << "\", \"n\": " << n << ", \"result\": " << d.result
      << ", \"A\": " << List(d.a) << ", \"U\": " << List(d.u) << ", \"s\": " << List(d.s)
      << ", \"VT\": " << List(d.vt);
  if (rank >= 0) {
    out << ", \"rank\": " << rank;
  }
  out << "}";
  return out.str();
}

TEST(SvdOs, EveryOrderAgreesWithNumpy) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  std::mt19937 random(5);
  std::vector<std::string> cases;
  for (int n = 1; n <= 9; ++n) {
    for (int trial = 0; trial < 3; ++trial) {
      cases.push_back(CaseJson("random", n, Decompose(n, Random(n, random, trial == 2 ? 1e3 : 1))));
    }
    // Two equal rows: rank n - 1.
    std::vector<double> twin = Random(n, random);
    for (int c = 0; c < n && n > 1; ++c) {
      twin[1 + n * c] = twin[n * c];
    }
    cases.push_back(CaseJson("two equal rows", n, Decompose(n, twin), n > 1 ? n - 1 : -1));
    // Already bidiagonal below its first column, so that the reductions meet zero segments.
    std::vector<double> upper(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      upper[i + n * i] = 1 + i;
      if (i + 1 < n) {
        upper[i + n * (i + 1)] = -0.5;
      }
    }
    cases.push_back(CaseJson("bidiagonal", n, Decompose(n, upper)));
  }
  // The lens-control fit's shape: rows [1, x, x², y, xy, y², 0, 0, 0], rank 6.
  std::vector<double> lens(81, 0.0);
  std::uniform_real_distribution<double> position(-1, 1);
  for (int r = 0; r < 9; ++r) {
    const double x = position(random);
    const double y = position(random);
    const double row[6] = {1, x, x * x, y, x * y, y * y};
    for (int c = 0; c < 6; ++c) {
      lens[r + 9 * c] = row[c];
    }
  }
  const sDecomposition fit = Decompose(9, lens);
  for (int i = 6; i < 9; ++i) {
    EXPECT_LT(fit.s[i], 1e-12 * fit.s[0]);
  }
  cases.push_back(CaseJson("lens-control fit", 9, fit, 6));

  std::string json = "[";
  for (size_t i = 0; i < cases.size(); ++i) {
    json += (i ? ", " : "") + cases[i];
  }
  judge::ExpectJudged(__FILE__, "svd_judge.py", json + "]");
}

TEST(SvdOs, DiagonalMatrixOnlySortsAndTakesSigns) {
  const double diagonal[4] = {2, -5, 0.5, -3};
  std::vector<double> a(16, 0.0);
  for (int i = 0; i < 4; ++i) {
    a[i * 5] = diagonal[i];
  }
  const sDecomposition d = Decompose(4, a);
  ASSERT_EQ(d.result, 0);
  const int order[4] = {1, 3, 0, 2};  // |d| in decreasing order
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(d.s[k], std::fabs(diagonal[order[k]]));
    // Column k of U and row k of VT are unit vectors on the element's index; their product
    // carries its sign.
    for (int i = 0; i < 4; ++i) {
      const double expected = i == order[k] ? 1.0 : 0.0;
      EXPECT_EQ(std::fabs(d.u[i + 4 * k]), expected) << k << " " << i;
      EXPECT_EQ(std::fabs(d.vt[k + 4 * i]), expected) << k << " " << i;
    }
    const int i = order[k];
    EXPECT_EQ(d.u[i + 4 * k] * d.vt[k + 4 * i], diagonal[i] < 0 ? -1.0 : 1.0);
  }
}

TEST(SvdOs, OrderOneGivesTheSignToU) {
  const struct {
    double a;
    double u, s;
    int result;
  } cases[] = {{-3, -1, 3, 0},
               {2.5, 1, 2.5, 0},
               {-0.0, -1, 0, 0},
               {kInf, 1, kInf, -1},
               {-kInf, -1, kInf, -1}};
  for (const auto& c : cases) {
    const sDecomposition d = Decompose(1, {c.a});
    EXPECT_EQ(d.result, c.result) << c.a;
    EXPECT_EQ(d.u[0], c.u) << c.a;
    EXPECT_EQ(d.s[0], c.s) << c.a;
    EXPECT_EQ(d.vt[0], 1.0) << c.a;
  }
  EXPECT_EQ(Decompose(1, {kNaN}).result, -1);
}

TEST(SvdOs, OrdersOutsideOneToNineWriteNothing) {
  for (const int64_t n : {int64_t{0}, int64_t{-1}, int64_t{10}, int64_t{1} << 40,
                          std::numeric_limits<int64_t>::min()}) {
    double a[4] = {1, 2, 3, 4};
    double u[4] = {7, 7, 7, 7};
    double s[2] = {7, 7};
    double vt[4] = {7, 7, 7, 7};
    EXPECT_EQ(svd_os(n, a, u, s, vt), kSvdBadOrder) << n;
    EXPECT_TRUE(std::all_of(u, u + 4, [](double x) { return x == 7; }));
    EXPECT_TRUE(std::all_of(s, s + 2, [](double x) { return x == 7; }));
    EXPECT_TRUE(std::all_of(vt, vt + 4, [](double x) { return x == 7; }));
    EXPECT_EQ(a[3], 4);
  }
}

TEST(SvdOs, ElementsThatAreNotFiniteNameTheirPlace) {
  std::mt19937 random(9);
  // A column whose norm overflows: the first diagonal element.
  std::vector<double> inf = Random(5, random);
  inf[2] = kInf;
  EXPECT_EQ(Decompose(5, inf).result, -1);
  std::vector<double> nan = Random(4, random);
  nan[3] = kNaN;
  EXPECT_EQ(Decompose(4, nan).result, -1);
  // Upper-bidiagonal matrices reflect nothing, so each element reaches the reduction as given:
  // diagonal element i gives -(i + 1), superdiagonal element i gives i + 1, up to the last two.
  for (int n = 2; n <= 9; ++n) {
    for (int i = 0; i < n; ++i) {
      for (const bool diagonal : {true, false}) {
        if (!diagonal && i == n - 1) {
          continue;
        }
        std::vector<double> a(n * n, 0.0);
        for (int k = 0; k < n; ++k) {
          a[k + n * k] = 2;
          if (k + 1 < n) {
            a[k + n * (k + 1)] = 1;
          }
        }
        a[diagonal ? i + n * i : i + n * (i + 1)] = i % 2 ? kNaN : -kInf;
        EXPECT_EQ(Decompose(n, a).result, diagonal ? -(i + 1) : i + 1) << n << " " << i;
      }
    }
  }
}

TEST(SvdOs, AQrIterationThatFailsIsReportedAsNotConverged) {
  // Finite, but at the top of the range: the reduction passes it on as it is (nothing to
  // reflect) and the rotations of the QR iteration overflow, so that it gives up.
  constexpr double kLargest = std::numeric_limits<double>::max();
  for (const int n : {3, 9}) {
    std::vector<double> a(n * n, 0.0);
    for (int k = 0; k < n; ++k) {
      a[k + n * k] = kLargest;
      if (k + 1 < n) {
        a[k + n * (k + 1)] = kLargest;
      }
    }
    EXPECT_EQ(Decompose(n, a).result, kSvdNotConverged) << n;
  }
}

}  // namespace
}  // namespace irisk
