#include "irisk/lapack/svd_os.h"

#include <cmath>

#include "irisk/lapack/lapack.h"

namespace irisk {

namespace {

/// A segment of a column (stride 1) or of a row (stride n) of a column-major matrix.
struct sSegment {
  double* first;
  int count;
  int stride;

  double& operator[](int j) const { return first[j * stride]; }
};

/// Turns the segment into a Householder reflector H = I - tau·v·vᵀ that maps it onto (beta, 0, …):
/// tau replaces x0 and the rest becomes v, whose leading 1 is implicit. A segment of one element,
/// or one already zero below its head, needs no reflection: beta is its head, and tau, 0, still
/// takes the head's place, since the factors are formed from the taus kept there. The reflector is
/// unscaled: inputs come from fits of moderate magnitude.
double MakeReflector(const sSegment& x, double* tau) {
  const double alpha = x[0];
  double sigma2 = 0;
  for (int j = 1; j < x.count; ++j) {
    sigma2 += x[j] * x[j];
  }
  if (x.count == 1 || sigma2 == 0) {
    *tau = 0;
    x[0] = 0;
    return alpha;
  }
  const double norm = std::sqrt(sigma2 + alpha * alpha);
  const double beta = std::signbit(alpha) ? norm : -norm;
  *tau = (beta - alpha) / beta;
  x[0] = *tau;
  const double scale = 1 / (alpha - beta);
  for (int j = 1; j < x.count; ++j) {
    x[j] *= scale;
  }
  return beta;
}

/// y -= tau · (y0 + Σ v_j·y_j) · (1, v): one reflector applied to one segment of equal length.
void ApplyReflector(const sSegment& v, double tau, const sSegment& y) {
  double w = y[0];
  for (int j = 1; j < v.count; ++j) {
    w += v[j] * y[j];
  }
  w *= tau;
  y[0] -= w;
  for (int j = 1; j < v.count; ++j) {
    y[j] -= w * v[j];
  }
}

class CSquare {
 public:
  CSquare(double* data, int n) : data_(data), n_(n) {}

  double& operator()(int row, int column) const { return data_[row + n_ * column]; }
  /// Rows `row` to n - 1 of one column.
  sSegment Column(int row, int column) const { return {&(*this)(row, column), n_ - row, 1}; }
  /// Columns `column` to n - 1 of one row.
  sSegment Row(int row, int column) const { return {&(*this)(row, column), n_ - column, n_}; }

 private:
  double* data_;
  int n_;
};

/// Reduces A to upper-bidiagonal form: d on the diagonal, e above it, the reflectors left in A.
/// 0, or the code of the first element that is not finite.
int Bidiagonalise(const CSquare& a, int n, double* d, double* e) {
  for (int i = 0; i + 1 < n; ++i) {
    double tau = 0;
    const sSegment column = a.Column(i, i);
    d[i] = MakeReflector(column, &tau);
    if (!std::isfinite(d[i])) {
      return -(i + 1);
    }
    if (tau != 0) {
      for (int k = i + 1; k < n; ++k) {
        ApplyReflector(column, tau, a.Column(i, k));
      }
    }
    if (i == n - 2) {
      break;
    }
    const sSegment row = a.Row(i, i + 1);
    e[i] = MakeReflector(row, &tau);
    if (!std::isfinite(e[i])) {
      return i + 1;
    }
    if (tau != 0) {
      for (int k = i + 1; k < n; ++k) {
        ApplyReflector(row, tau, a.Row(k, i + 1));
      }
    }
  }
  // The last two elements are tested as well: the QR iteration never ends on one that is not a
  // number.
  d[n - 1] = a(n - 1, n - 1);
  e[n - 2] = a(n - 2, n - 1);
  if (!std::isfinite(d[n - 1])) {
    return -n;
  }
  return std::isfinite(e[n - 2]) ? 0 : n - 1;
}

/// U = H0 · H1 ⋯ H(n-2), accumulated backwards from the identity.
void FormLeftFactor(const CSquare& a, const CSquare& u, int n) {
  u(n - 1, n - 1) = 1;
  for (int j = n - 2; j >= 0; --j) {
    for (int c = j + 1; c < n; ++c) {
      u(j, c) = 0;
    }
    const sSegment v = a.Column(j, j);
    const double tau = v[0];
    if (tau != 0) {
      for (int c = j + 1; c < n; ++c) {
        ApplyReflector(v, tau, u.Column(j, c));
      }
    }
    u(j, j) = 1 - tau;
    for (int r = 1; r < v.count; ++r) {
      u(j + r, j) = -tau * v[r];
    }
  }
}

/// VT = the transpose of G0 ⋯ G(n-3): row and column 0 those of the identity, the trailing block
/// accumulated backwards from its last row.
void FormRightFactor(const CSquare& a, const CSquare& vt, int n) {
  for (int c = 0; c < n; ++c) {
    vt(0, c) = 0;
    vt(c, 0) = 0;
    vt(n - 1, c) = 0;
  }
  vt(0, 0) = 1;
  vt(n - 1, n - 1) = 1;
  for (int i = n - 3; i >= 0; --i) {
    const int r = i + 1;
    const sSegment v = a.Row(i, r);
    const double tau = v[0];
    for (int c = 1; c < r; ++c) {
      vt(r, c) = 0;
    }
    if (tau != 0) {
      for (int k = r + 1; k < n; ++k) {
        ApplyReflector(v, tau, vt.Row(k, r));
      }
    }
    vt(r, r) = 1 - tau;
    for (int c = 1; c < v.count; ++c) {
      vt(r, r + c) = -tau * v[c];
    }
  }
}

}  // namespace

int svd_os(int64_t n, double* A, double* U, double* s, double* VT) {
  // n - 1 taken as unsigned: 0 and every negative order wrap far above 8.
  if (static_cast<uint64_t>(n) - 1 > static_cast<uint64_t>(kSvdLargestOrder - 1)) {
    return kSvdBadOrder;
  }
  if (n == 1) {
    U[0] = std::signbit(A[0]) ? -1.0 : 1.0;
    s[0] = std::fabs(A[0]);
    VT[0] = 1;
    return std::isfinite(s[0]) ? 0 : -1;
  }
  const int order = static_cast<int>(n);
  const CSquare a(A, order);
  // The superdiagonal, then the QR iteration's workspace, as one frame area.
  struct {
    double e[kSvdLargestOrder - 1];
    double work[4 * kSvdLargestOrder];
    int info;
  } scratch{};
  const int rc = Bidiagonalise(a, order, s, scratch.e);
  if (rc != 0) {
    return rc;
  }
  FormLeftFactor(a, CSquare(U, order), order);
  FormRightFactor(a, CSquare(VT, order), order);
  // No C matrix (NCC = 0), but its leading dimension must still be at least 1.
  const int none = 0;
  const int ldc = 1;
  double unusedC = 0;
  dbdsqr_("U", &order, &order, &order, &none, s, scratch.e, VT, &order, U, &order, &unusedC, &ldc,
          scratch.work, &scratch.info, 1);
  return scratch.info != 0 ? kSvdNotConverged : 0;
}

}  // namespace irisk
