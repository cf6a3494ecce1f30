// Quaternion, rotation-matrix and warp helpers of the gyro video stabilisation, also called by the
// motion service, auto focus, local tone mapping and the lens controller's optical stabilisation.
//
// Plain functions with no state of their own; none allocates but the adaptive-bandwidth set-up.
// Quaternions are (w, x, y, z), scalar first; 3 x 3 matrices are row-major. All may be called from
// any task; none blocks.
#pragma once

#include <cstdint>

namespace irisk {

struct sQuaternion {
  double w;
  double x;
  double y;
  double z;
};

/// A direction or acceleration in the device's axes, such as gravity.
struct sVector3d {
  float x;
  float y;
  float z;
};

/// The three angles of QuaternionToEulerAngle, in radians, in the order it returns them.
struct sEulerAngles {
  double attitude;  // first: asin(2(xy + zw))
  double bank;      // second: about the rotated x axis
  double heading;   // third: about the y axis
};

/// A pixel rectangle of the input image.
struct sGvsRect {
  int32_t x;  // left
  int32_t y;  // top
  int32_t width;
  int32_t height;
};

inline constexpr sQuaternion kQuaternionIdentity{1.0, 0.0, 0.0, 0.0};
inline constexpr float kMatrixIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/// The normalised Hamilton product a * b.
sQuaternion GVSMultiplyQuaternions(sQuaternion a, sQuaternion b);
/// The normalised product conj(b) * a: the rotation that takes orientation b to orientation a.
sQuaternion GVSMultiplyByInverseOfQuaternion(sQuaternion a, sQuaternion b);
/// The orientation `fraction` of the way from q1 to q2 along the arc between them (no flip to the
/// shorter arc). A non-zero maxCos limits the step to a rotation of acos(maxCos).
sQuaternion GVSInterpolateQuaternionsByAngle(sQuaternion q1, sQuaternion q2, float fraction,
                                             double maxCos);
sEulerAngles QuaternionToEulerAngle(sQuaternion q);
/// The same rotation angle about the axis turned by the row-major rotation M.
sQuaternion GVSAlignQuaternion(sQuaternion q, const double* M);

/// The matrix of the inverse rotation of q (the transpose of the one that rotates by q).
void GVSRotationMatrixFromQuaternion(double* out, sQuaternion q);
void GVSRotationMatrixFromQuaternion(float* out, const sQuaternion* q);
/// out = A·B; out must not overlap A or B.
void GVSMatrix3x3Multiply(const float* A, const float* B, float* out);
/// Rz(a3)·Ry(a2)·Rx(a1) from angles in degrees, with the sign conventions
/// Rx = ((1,0,0),(0,c,s),(0,-s,c)), Ry = ((c,0,s),(0,1,0),(-s,0,c)), Rz =
/// ((c,s,0),(-s,c,0),(0,0,1)).
void RotationMatrixFromAngles(double* out, float a1, float a2, float a3);

/// Blends the homography H (output pixels to input pixels) towards the centred zoom until the four
/// margin corners of the output map inside validInput. Returns 0, or -1 (H untouched) when even
/// the zoom cannot keep them inside. outRatio, which may be null, receives the blend ratio.
int GVSFindBestPerspectiveTransform(float* H, int width, int height, int marginX, int marginY,
                                    const sGvsRect* validInput, bool dropPerspective, float zoom,
                                    float* outRatio);

/// The last ten image displacements of the panning detector.
struct sPanningRingBuffer {
  static constexpr int kEntries = 10;
  struct Entry {
    float first;   // pixels
    float second;  // pixels
  } entries[kEntries];
  uint32_t writeIndex;  // 0-9, advanced by the caller after each call
  int32_t count;        // valid entries, 0-10
};

/// Records the displacement of the image centre caused by the rotation since qPrevious and says
/// whether the last ten displacements show a steady pan of at least `threshold` pixels per call.
bool GVSDetectPanningSimple(sPanningRingBuffer* ring, sQuaternion qPrevious, sQuaternion qCurrent,
                            float focal, float threshold);

// The adaptive-bandwidth orientation filter: a low-pass per Euler angle whose bandwidth widens
// while the angle error is above its threshold and narrows below it.

struct ABWC_AxisParameters {
  float angleThreshold;  // radians
  float gain;
  float minBandwidth;  // hertz
  float maxBandwidth;  // hertz
};

struct ABWC_Worker_Parameters {
  ABWC_AxisParameters axis[3];  // in the order of sEulerAngles
};

struct ABWC_AxisWorker {
  ABWC_AxisParameters parameters;
  float bandwidth;  // hertz
};
static_assert(sizeof(ABWC_AxisWorker) == 20);

struct ABWC_WorkerStruct {
  ABWC_AxisWorker* axis[3];
};

/// Allocates the missing axis records and loads `parameters`, or the defaults when it is null.
/// Returns 0, or -1 when a record cannot be allocated (the others are kept for the clean-up).
int initAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* worker,
                                           const ABWC_Worker_Parameters* parameters);
void cleanAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* worker);
/// One motion sample: moves qTracked towards qCurrent, dt seconds after the previous sample, and
/// writes the rotation still to be compensated to qResidual.
void perAxisAdaptiveBandwidthController(sQuaternion qCurrent, sQuaternion* qTracked, double dt,
                                        ABWC_WorkerStruct* worker, sQuaternion* qResidual);

}  // namespace irisk
