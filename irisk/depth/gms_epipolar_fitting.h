// The epipolar fitting of the wide and superwide pair: both points of each engine match are
// undistorted and normalised with the two cameras' parameters, and the way the matches miss their
// epipolar lines gives a relative focal-length scale and a principal-point shift. Runs on the
// calibration task, in the fixed work areas; allocates nothing.
#pragma once

#include <cstdint>

#include "irisk/depth/depth_geometry.h"
#include "irisk/depth/depth_records.h"

namespace irisk {

/// The fewest points that the epipolar fitting works on.
inline constexpr unsigned kEpipolarFitMinPoints = 100;

/// Sorts the first `count` columns (at most 300) of both 2-row matrices and `values` together,
/// ascending by the values in millionths: a stable decimal radix sort on saturated keys.
void GMSRadixSort_UndistPoints(unsigned count, MatrixNxPts* a, MatrixNxPts* b, double* values,
                               unsigned unused);

/// The first pass: at most 300 samples of `count` points, normalised into `cam0Points` and
/// `cam1Points` (over work areas 2 and 3), fitted to e + alpha s + beta = 0. The corrected
/// residual of each sample goes to `residuals` unless that is null. The number of samples, or 0
/// when the system is ill-conditioned or the samples do not cover the image.
unsigned GNSFitEpipolarConstraint1stPass(unsigned count, const sCIspGMSPoint* points,
                                         MatrixNxPts& cam0Points, MatrixNxPts& cam1Points,
                                         const CamParams* pair, unsigned short dxOffset,
                                         const Matrix3& essential, double* residuals, double* alpha,
                                         double* shiftX, double* shiftY);

/// The fitting: the first pass, then a refit on the best 60 % of its samples. `pair` is the
/// reference camera, then the second camera. Each output is written only when the flags (always
/// set alike) end up true; otherwise it keeps the caller's value.
void GMSEpipolarConstraintFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points,
                                                 const CamParams* pair, double* scale,
                                                 double* ppShiftX, double* ppShiftY,
                                                 bool* scaleValid, bool* shiftXValid,
                                                 bool* shiftYValid, short dxOffset);

}  // namespace irisk
