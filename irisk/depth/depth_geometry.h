// The camera model with which the depth engine's register producers work: pinhole intrinsics in
// the calibration's sensor units, a radial distortion given as two radius tables, a pose and the
// image sizes; the set of four cameras and one plane that a register build keeps; two small
// matrix types; and the two-camera geometry (plane transfer, plane-induced homography,
// fundamental matrix) and the engine's radial-correction tables. All in double precision.
//
// Conventions. A camera's `pixelScale` s is the size of one working pixel in sensor units; the
// intrinsic matrix in working pixels is K = [[f/s, 0, cx/s], [0, f/s, cy/s], [0, 0, 1]]. A pose
// takes camera coordinates to the reference frame: X_ref = R X_cam + T, so T is the camera's
// position. Degenerate geometry (a ray parallel to the plane, H[2][2] = 0) gives infinite or NaN
// values, which the producers' fixed-point conversion saturates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace irisk {

/// M rows by N columns of doubles, row-major, zero when constructed.
template <unsigned M, unsigned N, typename T>
struct MatrixMxN {
  T v[M * N] = {};

  T& operator()(unsigned row, unsigned column) { return v[row * N + column]; }
  T operator()(unsigned row, unsigned column) const { return v[row * N + column]; }
  T& operator[](unsigned index) { return v[index]; }
  T operator[](unsigned index) const { return v[index]; }
};

using Vector3 = MatrixMxN<1u, 3u, double>;
using Matrix3 = MatrixMxN<3u, 3u, double>;

inline constexpr Matrix3 kIdentity3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

inline Matrix3 Product(const Matrix3& a, const Matrix3& b) {
  Matrix3 c;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned col = 0; col < 3; ++col) {
      c(r, col) = a(r, 0) * b(0, col) + a(r, 1) * b(1, col) + a(r, 2) * b(2, col);
    }
  }
  return c;
}

inline Vector3 Product(const Matrix3& m, const Vector3& v) {
  Vector3 out;
  for (unsigned r = 0; r < 3; ++r) {
    out[r] = m(r, 0) * v[0] + m(r, 1) * v[1] + m(r, 2) * v[2];
  }
  return out;
}

inline Matrix3 Transposed(const Matrix3& a) {
  Matrix3 t;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      t(c, r) = a(r, c);
    }
  }
  return t;
}

/// A heap matrix of `rows` by a run-time number of columns, row-major; it releases its data when
/// it owns it. It may also wrap an array of someone else's.
class MatrixNxPts {
 public:
  MatrixNxPts() = default;
  MatrixNxPts(int rows, uint32_t cols);  // owned, zero-filled
  MatrixNxPts(double* data, int rows, uint32_t cols) : data(data), rows(rows), cols(cols) {}
  MatrixNxPts(MatrixNxPts&& other) noexcept;
  MatrixNxPts& operator=(MatrixNxPts&& other) noexcept;
  MatrixNxPts(const MatrixNxPts&) = delete;
  MatrixNxPts& operator=(const MatrixNxPts&) = delete;
  virtual ~MatrixNxPts();

  double& At(int row, uint32_t column) { return data[static_cast<size_t>(row) * cols + column]; }
  double At(int row, uint32_t column) const {
    return data[static_cast<size_t>(row) * cols + column];
  }
  /// Makes the matrix rows by cols, releasing old data when the shape differs.
  void Reshape(int newRows, uint32_t newCols);

  double* data = nullptr;
  int32_t rows = 0;
  uint32_t cols = 0;
  bool ownsData = false;

 private:
  void Release();
};

namespace MathLibs {

template <typename Real>
struct _CamParams {
  Real f = 0;   // focal length, sensor units
  Real cx = 0;  // principal point, sensor units
  Real cy = 0;
  int32_t numRadii = 0;
  Real* idealRadii = nullptr;  // increasing
  Real* distortedRadii = nullptr;
  Real pixelScale = 0;               // one working pixel in sensor units
  MatrixMxN<1u, 3u, Real> T{};       // position in the reference frame
  MatrixMxN<1u, 3u, Real> angles{};  // milliradians, where the chip configuration fills them
  MatrixMxN<3u, 3u, Real> R{};       // camera to reference frame
  Real maxRadius = 0;
  uint32_t width = 0;  // working image
  uint32_t height = 0;
  uint32_t calibWidth = 0;  // the image the camera was calibrated on
  uint32_t calibHeight = 0;
};

}  // namespace MathLibs

using CamParams = MathLibs::_CamParams<double>;

/// Allocates the camera's two 256-entry tables, which it then owns.
void AllocCamParams(CamParams& cam);
/// Releases the tables that are there and clears both pointers.
void FreeCamParams(CamParams& cam);
/// The whole record, table pointers included: `dst` borrows `src`'s tables.
int CopyCamParams(CamParams& dst, CamParams& src);

/// The four cameras of a register build and the relay plane {X : n . X = planeDist}.
struct RUCalibration {
  RUCalibration();
  ~RUCalibration();
  RUCalibration(const RUCalibration&) = delete;
  RUCalibration& operator=(const RUCalibration&) = delete;

  CamParams cam[4];  // reference, target, first relay, second relay
  double planeDist = 0;
  Vector3 planeNormal;
};

MatrixNxPts MatrixTranspose(const MatrixNxPts& a);
/// The product, or a scalar times a matrix; an empty matrix when the inner sizes differ.
MatrixNxPts MatrixMultiply(const MatrixNxPts& a, const MatrixNxPts& b);
MatrixNxPts MatrixScaleByVector(const MatrixNxPts& a, const MatrixNxPts& v);

/// Linear interpolation of the 1 by n table (x, y) at the 1 by k queries q, extrapolating from the
/// end intervals; `out` is made 1 by k.
void InterpLinear(const MatrixNxPts& x, const MatrixNxPts& y, const MatrixNxPts& q,
                  MatrixNxPts& out);

/// Remaps the 2 by k offsets `p` from the principal point through the radius tables: distorted to
/// ideal when `undistort`, else ideal to distorted. With `clamp`, radii beyond rMax take its ratio.
/// `out` may share `p`'s storage.
void RadialRemapPoints(const MatrixNxPts& p, double* distortedRadii, double* idealRadii,
                       int numRadii, MatrixNxPts& out, bool clamp, bool undistort, double rMax);

/// The working pixels at which `cam` sees the 3 by k reference-frame points `p`, distortion
/// included.
void ProjectPointsToCam(const CamParams& cam, const MatrixNxPts& p, MatrixNxPts& outX,
                        MatrixNxPts& outY);

/// The pixel of B that sees where the ray of A's pixel (x, y) meets the plane {n . X = d}.
int RegsUpdate_ApplyHomographyBetweenCams(const double& d, const Vector3& n, CamParams& a,
                                          CamParams& b, double x, double y, double& xB, double& yB);
/// The distortion-free homography that the plane {n . X = d} induces from A's working pixels to
/// B's, scaled so that H[2][2] = 1.
int RegsUpdate_calcHomographyCoefficients(CamParams& a, CamParams& b, const Vector3& n, double d,
                                          Matrix3& h);
/// The same for the plane z = d.
int RegsUpdate_calcHomographyCoefficients(CamParams& a, CamParams& b, double d, Matrix3& h);
/// F with (xB, yB, 1) F (xA, yA, 1)^T = 0 for corresponding working pixels; not normalised.
int RegsUpdate_CalcFundamentalMatrix(CamParams& a, CamParams& b, Matrix3& f);

/// A 1 by lutSize table of radial correction factors sampled at indices proportional to the
/// squared working-pixel radius; its normalisation goes to `norm` when given.
MatrixNxPts RegsUpdate_buildLUTForVaq3708(uint32_t numRadii, double* idealRadii,
                                          double* distortedRadii, uint32_t lutSize,
                                          uint32_t coarseShift, double pixelScale, double offset,
                                          double limit, uint32_t normShift, bool undistort,
                                          double* norm, int32_t fineShift, int32_t fineCells,
                                          int32_t span);

}  // namespace irisk
