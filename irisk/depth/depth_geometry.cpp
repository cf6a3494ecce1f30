// Camera records, the small matrices, table interpolation and radial remapping, and the
// two-camera geometry of the depth engine's register producers.

#include "irisk/depth/depth_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace irisk {

// The cast to size_t comes before the multiplication, so the element count is not formed in 32
// bits. The zero fill is relied upon: MatrixScaleByVector returns it unchanged when no shape
// matches.
MatrixNxPts::MatrixNxPts(int rows, uint32_t cols)
    : data(new double[static_cast<size_t>(rows) * cols]()),
      rows(rows),
      cols(cols),
      ownsData(true) {}

// Ownership moves with the pointer, and the emptied source then frees nothing. A matrix that wraps
// a borrowed array hands over the pointer still unowned.
MatrixNxPts::MatrixNxPts(MatrixNxPts&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      rows(std::exchange(other.rows, 0)),
      cols(std::exchange(other.cols, 0)),
      ownsData(std::exchange(other.ownsData, false)) {}

MatrixNxPts& MatrixNxPts::operator=(MatrixNxPts&& other) noexcept {
  // Without this test a self-assignment would release the data and then move nulls into itself.
  if (this != &other) {
    Release();
    data = std::exchange(other.data, nullptr);
    rows = std::exchange(other.rows, 0);
    cols = std::exchange(other.cols, 0);
    ownsData = std::exchange(other.ownsData, false);
  }
  return *this;
}

MatrixNxPts::~MatrixNxPts() { Release(); }

// Frees only owned storage; a borrowed array is merely forgotten. Clearing all four fields makes a
// second call harmless.
void MatrixNxPts::Release() {
  if (data != nullptr && ownsData) {
    delete[] data;
  }
  data = nullptr;
  ownsData = false;
  rows = 0;
  cols = 0;
}

void MatrixNxPts::Reshape(int newRows, uint32_t newCols) {
  // An unchanged shape keeps the storage, borrowed or owned, and its old values. Any other shape
  // gets owned zeros, so a wrapper stops referring to the caller's array.
  if (data != nullptr && rows == newRows && cols == newCols) {
    return;
  }
  // Freed before the new allocation, so that the two arrays are not held at once.
  Release();
  *this = MatrixNxPts(newRows, newCols);
}

// Overwrites the pointers without freeing them, so the camera must not own tables yet. The zeroed
// tables need filling before any interpolation, which would divide by a zero interval.
void AllocCamParams(CamParams& cam) {
  cam.numRadii = 256;
  cam.idealRadii = new double[256]();
  cam.distortedRadii = new double[256]();
}

// Only for tables that the camera owns, not ones borrowed through CopyCamParams. Null pointers are
// accepted, so calling it twice is harmless; numRadii keeps its value.
void FreeCamParams(CamParams& cam) {
  delete[] cam.idealRadii;
  delete[] cam.distortedRadii;
  cam.idealRadii = nullptr;
  cam.distortedRadii = nullptr;
}

// Afterwards both records point to the same arrays, so only one of them may go to FreeCamParams.
// The pointers that `dst` held are overwritten, not freed.
int CopyCamParams(CamParams& dst, CamParams& src) {
  dst = src;
  return 0;
}

RUCalibration::RUCalibration() {
  AllocCamParams(cam[3]);
  AllocCamParams(cam[2]);
  AllocCamParams(cam[0]);
  AllocCamParams(cam[1]);
}

// Frees whatever tables the four cameras point to at this moment, so none may still be borrowing
// another record's arrays.
RUCalibration::~RUCalibration() {
  FreeCamParams(cam[3]);
  FreeCamParams(cam[2]);
  FreeCamParams(cam[0]);
  FreeCamParams(cam[1]);
}

MatrixNxPts MatrixTranspose(const MatrixNxPts& a) {
  MatrixNxPts t(static_cast<int>(a.cols), static_cast<uint32_t>(a.rows));
  for (int r = 0; r < a.rows; ++r) {
    for (uint32_t c = 0; c < a.cols; ++c) {
      t.At(static_cast<int>(c), static_cast<uint32_t>(r)) = a.At(r, c);
    }
  }
  return t;
}

namespace {

MatrixNxPts Scaled(const MatrixNxPts& a, double factor) {
  MatrixNxPts out(a.rows, a.cols);
  for (size_t i = 0; i < static_cast<size_t>(a.rows) * a.cols; ++i) {
    out.data[i] = factor * a.data[i];
  }
  return out;
}

bool IsScalar(const MatrixNxPts& m) { return m.rows == 1 && m.cols == 1; }

}  // namespace

MatrixNxPts MatrixMultiply(const MatrixNxPts& a, const MatrixNxPts& b) {
  // The scalar cases come before the size check, so a 1 by 1 operand on either side multiplies a
  // matrix of any shape.
  if (IsScalar(a)) {
    return Scaled(b, a.data[0]);
  }
  if (IsScalar(b)) {
    return Scaled(a, b.data[0]);
  }
  // Inner sizes that differ have no product: reading k rows of b that it does not have would
  // run past its storage. The answer is an empty matrix.
  if (b.rows < 0 || a.cols != static_cast<uint32_t>(b.rows)) {
    return MatrixNxPts();
  }
  MatrixNxPts out(a.rows, b.cols);
  for (int r = 0; r < a.rows; ++r) {
    for (uint32_t c = 0; c < b.cols; ++c) {
      double sum = 0;
      for (uint32_t k = 0; k < a.cols; ++k) {
        sum += a.At(r, k) * b.At(static_cast<int>(k), c);
      }
      out.At(r, c) = sum;
    }
  }
  return out;
}

// A column vector with one entry per row scales the rows; a row vector with one entry per column
// scales the columns. Any other shape gives a zero matrix of a's size.
MatrixNxPts MatrixScaleByVector(const MatrixNxPts& a, const MatrixNxPts& v) {
  MatrixNxPts out(a.rows, a.cols);
  const bool byRow = v.rows == a.rows && v.cols == 1;
  const bool byColumn = !byRow && v.rows == 1 && v.cols == a.cols;
  for (int r = 0; r < a.rows && (byRow || byColumn); ++r) {
    for (uint32_t c = 0; c < a.cols; ++c) {
      out.At(r, c) = a.At(r, c) * (byRow ? v.data[r] : v.data[c]);
    }
  }
  return out;
}

namespace {

/// The interval of the table x (n >= 2 entries) in which q lies.
uint32_t IntervalOf(const double* x, uint32_t n, double q) {
  uint32_t i = 0;
  // Queries at or past the end use the last interval and those before x[0] the first, which is how
  // the caller extrapolates.
  if (q >= x[n - 1]) {
    i = n - 2;
  } else if (n <= 100) {
    while (i + 1 < n && x[i + 1] <= q) {
      ++i;
    }
  } else {
    uint32_t low = 0;
    uint32_t high = n - 1;
    // For a query inside the table, x[low] <= q < x[high] holds throughout. A query equal to an
    // entry takes the interval starting there, as in the linear walk.
    while (high - low > 1) {
      const uint32_t middle = low + (high - low) / 2;
      if (x[middle] == q) {
        low = middle;
        break;
      }
      if (x[middle] < q) {
        low = middle;
      } else {
        high = middle;
      }
    }
    i = low;
  }
  return std::min(i, n - 2);
}

// Neighbouring x entries must differ, as their gap is the divisor. With x = 0, 10, 20 and y = 0,
// 12, 26, q = 15 gives 12 + 14 * 5 / 10 = 19, and q = 30 extrapolates to 40.
double Interpolate(const double* x, const double* y, uint32_t n, double q) {
  const uint32_t i = IntervalOf(x, n, q);
  return y[i] + (y[i + 1] - y[i]) * (q - x[i]) / (x[i + 1] - x[i]);
}

}  // namespace

void InterpLinear(const MatrixNxPts& x, const MatrixNxPts& y, const MatrixNxPts& q,
                  MatrixNxPts& out) {
  const uint32_t k = q.cols;
  // Read the queries first: `out` may be the matrix that holds them.
  MatrixNxPts result(1, k);
  for (uint32_t j = 0; j < k; ++j) {
    result.data[j] = Interpolate(x.data, y.data, x.cols, q.data[j]);
  }
  out.Reshape(1, k);
  std::memcpy(out.data, result.data, k * sizeof(double));
}

// Scales each offset by new radius over old, which keeps its direction: if the table takes 5 to 6,
// (3, 4) becomes (3.6, 4.8). `out` must already have two rows and p.cols columns.
void RadialRemapPoints(const MatrixNxPts& p, double* distortedRadii, double* idealRadii,
                       int numRadii, MatrixNxPts& out, bool clamp, bool undistort, double rMax) {
  const double* from = undistort ? distortedRadii : idealRadii;
  const double* to = undistort ? idealRadii : distortedRadii;
  const uint32_t n = static_cast<uint32_t>(numRadii);
  for (uint32_t j = 0; j < p.cols; ++j) {
    const double x = p.At(0, j);
    const double y = p.At(1, j);
    double r = std::sqrt(x * x + y * y);
    if (clamp) {
      // Only the radius used for the lookup is limited. The ratio found still multiplies the full
      // offset, so points beyond rMax keep moving outwards.
      r = std::min(r, rMax);
    }
    // The centre has no direction and would give 0 / 0, so it stays where it is.
    const double ratio = r == 0 ? 1.0 : Interpolate(from, to, n, r) / r;
    out.At(0, j) = ratio * x;
    out.At(1, j) = ratio * y;
  }
}

namespace {

double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 Difference(const Vector3& a, const Vector3& b) {
  return Vector3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

/// The intrinsic matrix in working pixels, and its inverse.
Matrix3 Intrinsics(const CamParams& cam) {
  const double s = cam.pixelScale;
  return Matrix3{{cam.f / s, 0, cam.cx / s, 0, cam.f / s, cam.cy / s, 0, 0, 1}};
}

Matrix3 InverseIntrinsics(const CamParams& cam) {
  const double s = cam.pixelScale;
  return Matrix3{{s / cam.f, 0, -cam.cx / cam.f, 0, s / cam.f, -cam.cy / cam.f, 0, 0, 1}};
}

}  // namespace

// `outX` and `outY` must already hold p.cols entries, since they are not reshaped here.
void ProjectPointsToCam(const CamParams& cam, const MatrixNxPts& p, MatrixNxPts& outX,
                        MatrixNxPts& outY) {
  const Matrix3 toCamera = Transposed(cam.R);
  MatrixNxPts offsets(2, p.cols);
  for (uint32_t j = 0; j < p.cols; ++j) {
    Vector3 x{{p.At(0, j), p.At(1, j), p.At(2, j)}};
    // Only three-row input has the camera position subtracted; with another row count the first
    // three rows are taken as vectors from the camera centre.
    if (p.rows == 3) {
      x = Difference(x, cam.T);
    }
    const Vector3 c = Product(toCamera, x);
    offsets.At(0, j) = cam.f * c[0] / c[2];
    offsets.At(1, j) = cam.f * c[1] / c[2];
  }
  RadialRemapPoints(offsets, cam.distortedRadii, cam.idealRadii, cam.numRadii, offsets, false,
                    false, 0);
  for (uint32_t j = 0; j < p.cols; ++j) {
    outX.data[j] = (cam.cx + offsets.At(0, j)) / cam.pixelScale;
    outY.data[j] = (cam.cy + offsets.At(1, j)) / cam.pixelScale;
  }
}

int RegsUpdate_ApplyHomographyBetweenCams(const double& d, const Vector3& n, CamParams& a,
                                          CamParams& b, double x, double y, double& xB,
                                          double& yB) {
  MatrixNxPts offset(2, 1);
  offset.At(0, 0) = a.pixelScale * x - a.cx;
  offset.At(1, 0) = a.pixelScale * y - a.cy;
  RadialRemapPoints(offset, a.distortedRadii, a.idealRadii, a.numRadii, offset, false, true, 0);
  const Vector3 ray{{offset.At(0, 0) / a.f, offset.At(1, 0) / a.f, 1}};
  const Vector3 direction = Product(a.R, ray);
  // Solves n . (lambda * direction + T) = d. With n = (0, 0, 1), d = 1000, T = 0 and direction
  // (0.1, 0, 1), lambda is 1000 and the point is (100, 0, 1000).
  const double lambda = (d - Dot(n, a.T)) / Dot(n, direction);
  MatrixNxPts point(3, 1);
  for (unsigned i = 0; i < 3; ++i) {
    point.At(static_cast<int>(i), 0) = lambda * direction[i] + a.T[i];
  }
  MatrixNxPts outX(1, 1);
  MatrixNxPts outY(1, 1);
  ProjectPointsToCam(b, point, outX, outY);
  xB = outX.data[0];
  yB = outY.data[0];
  return 0;
}

int RegsUpdate_calcHomographyCoefficients(CamParams& a, CamParams& b, const Vector3& n, double d,
                                          Matrix3& h) {
  const double distance = d - Dot(n, a.T);
  const Vector3 baseline = Difference(a.T, b.T);
  Matrix3 m;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      // Builds distance * I + baseline * n^T, which takes a ray direction to a multiple of the
      // plane point relative to B. Cameras at one position leave only the diagonal, so the plane
      // then has no effect.
      m(r, c) = (r == c ? distance : 0) + baseline[r] * n[c];
    }
  }
  h = Product(Product(Product(Product(Intrinsics(b), Transposed(b.R)), m), a.R),
              InverseIntrinsics(a));
  // Copied first, because the loop overwrites h(2, 2) itself with 1.
  const double scale = h(2, 2);
  for (double& value : h.v) {
    value /= scale;
  }
  return 0;
}

int RegsUpdate_calcHomographyCoefficients(CamParams& a, CamParams& b, double d, Matrix3& h) {
  return RegsUpdate_calcHomographyCoefficients(a, b, Vector3{{0, 0, 1}}, d, h);
}

int RegsUpdate_CalcFundamentalMatrix(CamParams& a, CamParams& b, Matrix3& f) {
  const Matrix3 toB = Transposed(b.R);
  const Vector3 t = Product(toB, Difference(a.T, b.T));
  // The matrix form of the cross product with t, A's position seen from B. Cameras at the same
  // position make t, and so the whole result, zero.
  const Matrix3 cross{{0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0}};
  const Matrix3 essential = Product(Product(cross, toB), a.R);
  f = Product(Product(Transposed(InverseIntrinsics(b)), essential), InverseIntrinsics(a));
  return 0;
}

namespace {

// True when the tables change no radius. An empty table counts too, which keeps the caller from
// reading entry numRadii - 1 of nothing.
bool IsIdentityTable(uint32_t numRadii, const double* ideal, const double* distorted) {
  if (numRadii == 0) {
    return true;
  }
  if (numRadii == 2 && ideal[0] == 0 && ideal[1] == 1 && distorted[0] == 0 && distorted[1] == 1) {
    return true;
  }
  for (uint32_t i = 0; i < numRadii; ++i) {
    if (ideal[i] != distorted[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

MatrixNxPts RegsUpdate_buildLUTForVaq3708(uint32_t numRadii, double* idealRadii,
                                          double* distortedRadii, uint32_t lutSize,
                                          uint32_t coarseShift, double pixelScale, double offset,
                                          double limit, uint32_t normShift, bool undistort,
                                          double* norm, int32_t fineShift, int32_t fineCells,
                                          int32_t span) {
  MatrixNxPts table(1, lutSize);
  if (IsIdentityTable(numRadii, idealRadii, distortedRadii)) {
    std::fill(table.data, table.data + lutSize, 1 + offset);
    if (norm != nullptr) {
      *norm = 1024;
    }
  } else {
    const double last = (undistort ? distortedRadii : idealRadii)[numRadii - 1];
    const double radius = last / pixelScale;
    // Every index stands for a squared working-pixel radius; the last radius lands near g.
    const double coarse = std::ldexp(1.0, static_cast<int>(coarseShift));
    // The index reached by the last entry when fine and coarse samples fill the table exactly.
    // With lutSize 64, coarseShift 4, fineShift 2 and fineCells 1, eight fine samples run from 0
    // to 28 and 56 coarse ones from 32 to 912.
    const double top =
        coarse * (lutSize - std::ldexp(1.0, fineCells) * (std::ldexp(1.0, fineShift) - 1) - 1);
    const double g = span != 0 ? span : std::trunc(top);
    const double normalisation =
        std::floor(g / (radius * radius) * std::ldexp(1.0, static_cast<int>(normShift)));
    if (norm != nullptr) {
      *norm = normalisation;
    }
    // Uses the rounded-down normalisation, not the exact quotient, so the samples agree with the
    // value handed out through `norm`.
    const double m = std::ldexp(normalisation, -static_cast<int>(normShift));
    const double fineStep = std::ldexp(1.0, static_cast<int>(coarseShift) - fineShift);
    const double fineEnd = std::ldexp(1.0, static_cast<int>(coarseShift) + fineCells) - 1;
    MatrixNxPts point(2, 1);
    uint32_t k = 0;
    auto sample = [&](double q) {
      // Inverts index = m * radius^2 and returns to sensor units, in which the radius tables are
      // kept.
      const double r = std::sqrt(q / m) * pixelScale;
      point.At(0, 0) = r;
      point.At(1, 0) = 0;
      RadialRemapPoints(point, distortedRadii, idealRadii, static_cast<int>(numRadii), point, true,
                        undistort, last);
      // The first sample has radius zero and no ratio, so its factor is set to 1.
      table.data[k++] = (r <= std::ldexp(1.0, -52) ? 1.0 : point.At(0, 0) / r) + offset;
    };
    for (double q = 0; q < fineEnd && k < lutSize; q += fineStep) {
      sample(q);
    }
    for (double q = fineEnd + 1; q <= top && k < lutSize; q += coarse) {
      sample(q);
    }
  }
  for (uint32_t i = 0; i < lutSize; ++i) {
    // Applied after the offset and to identity tables as well; `limit` must not be negative.
    table.data[i] = std::clamp(table.data[i], -limit, limit);
  }
  return table;
}

}  // namespace irisk
