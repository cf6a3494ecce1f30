// The optical centre as the camera's posture, its binning and the host's correction move it.
// Gravity bends the lens barrel: the shift of each lens's centre is a fitted function of the
// direction of gravity in the camera's frame (azimuth and elevation).
#include <cmath>

#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/calibration_layout.h"
#include "irisk/services/CMotionService.h"

namespace irisk {
namespace {

// Every model below is a dot product over this many terms. A row and its feature vector must
// therefore agree on term order, which differs between the kA and kB families.
constexpr unsigned kTerms = 7;
using Row = double[kTerms];

// The fitted posture models, one row of coefficients per lens and axis.
constexpr Row kA0x = {1.03409, 0, 0, 0, 4.8648, 0, 0};
// The kA rows follow the order of u in unshifted_pc: sine of elevation, cosine of elevation,
// elevation, cos(azimuth) and sin(azimuth) each times cosine of elevation, sin(azimuth), then an
// unused slot. The kB rows follow f in PostureCorrection, which starts with a constant 1, so a row
// of one family must not be paired with the other's vector.
constexpr Row kA0y = {0, 0, 0, 2.51026, 0.240303, 0, 0};
constexpr Row kA1x = {0, 0.4442, 0, -0.4507, 3.221, 0, 0};
constexpr Row kA1y = {-0.5483, 0, 0, 3.727, -0.3952, 0, 0};
constexpr Row kB0x = {-2.3899, 0, 0.4297, -0.2925, 1.8906, 0.9063, 0};
// kBx and kBy have no lens number because both lenses use them; PostureCorrection scales them
// differently for each lens.
constexpr Row kBx = {0, 0.13094, 0, 0, -0.755935, -0.210135, 0};
constexpr Row kB0y = {-5.50351, -3.34399, 0.61617, -0.36738, 4.74256, 0.84921, 0};
constexpr Row kBy = {0, 0.60667, 0, 0, 0.313285, 0, -0.141368};
constexpr Row kB1x = {2.59675, -0.825, 0.33823, 0, -4.2379, 5.48039, 0};
constexpr Row kB1y = {-8.91112, -3.63707, 0.77067, 0, 9.48073, -5.1313, 0};

constexpr uint32_t kExtSingleVersion = 0xC400;
constexpr uint32_t kExtOrientationVersion = 0xC300;

double Dot(const Row& row, const double (&f)[kTerms]) {
  double sum = 0;
  for (unsigned i = 0; i < kTerms; ++i) {
    sum += row[i] * f[i];
  }
  return sum;
}

struct sAngles {
  double azimuth;
  double elevation;
};

// Only the direction matters, so gravity need not be normalised. Elevation lies within plus or
// minus pi/2, and a vector along z has azimuth 0 because atan2(0, 0) is 0.
sAngles AnglesOf(double x, double y, double z) {
  return {std::atan2(y, x), std::atan2(z, std::sqrt(x * x + y * y))};
}

/// The device's current gravity from the motion history, when it has one.
bool CurrentGravity(_sVector3d* gravity) {
  const CMotionService* motion = CMotionService::instance;
  uint64_t index = 0;
  if (motion == nullptr || !motion->GetLatestIndex(index)) {
    return false;
  }
  const sMotionDataMeta* sample = motion->GetRawMotionDataByIndex(index);
  if (sample == nullptr) {
    return false;
  }
  *gravity = sample->gravity;
  return true;
}

}  // namespace

// Evaluates the older model for one absolute direction, in micrometres. For lens 0, gravity (0, 0,
// 1) gives x = -1.03409, while (-1, 0, 0) has azimuth pi and gives y = 2.51026. PostureCorrection
// uses the difference of two such results.
void CDistDrv::unshifted_pc(eDistLens lens, float* out, float x, float y, float z) const {
  const sAngles a = AnglesOf(x, y, z);
  const double ce = std::cos(a.elevation);
  const double u[kTerms] = {
      std::sin(a.elevation), ce, a.elevation, std::cos(a.azimuth) * ce, std::sin(a.azimuth) * ce,
      std::sin(a.azimuth),   0};
  const bool first = LensIndex(lens) == 0;
  out[0] = static_cast<float>(-Dot(first ? kA0x : kA1x, u));
  out[1] = static_cast<float>(-Dot(first ? kA0y : kA1y, u));
}

void CDistDrv::PostureCorrection(eDistLens lens, float* out, const sDistortionCalData* cal,
                                 const sDistExtCalData* ext, const _sVector3d* gravity,
                                 float pixelSizeMm) const {
  out[0] = 0;
  out[1] = 0;
  // With no gravity the shift stays zero, so the centre is then moved by binning and the host's
  // correction alone.
  if (gravity == nullptr) {
    return;
  }
  const bool first = LensIndex(lens) == 0;
  // This version has its own model with a constant term. It needs no reference posture and returns
  // before the division by pixel size.
  if (ext != nullptr && ext->version == kExtSingleVersion) {
    const sAngles a = AnglesOf(gravity->x, gravity->y, gravity->z);
    const double se = std::sin(a.elevation);
    const double ce = std::cos(a.elevation);
    const double f[kTerms] = {1,
                              se,
                              ce,
                              a.elevation,
                              std::cos(a.azimuth) * ce,
                              std::sin(a.azimuth) * ce,
                              std::sin(a.azimuth)};
    const double k = 2.24 * 2.5047438;
    if (first) {
      out[0] = static_cast<float>(-(Dot(kB0x, f) - Dot(kBx, f) * k));
      out[1] = static_cast<float>(-(Dot(kB0y, f) - Dot(kBy, f) * k));
    } else {
      out[0] = static_cast<float>((Dot(kB1x, f) - Dot(kBx, f) * k / 1.22 * 0.969697) / -1.6);
      out[1] = static_cast<float>((Dot(kB1y, f) - Dot(kBy, f) * k / 1.22 * 0.969697) / -1.6);
    }
    return;
  }
  // The older model is relative to the posture in which the lens was calibrated.
  const bool upright =
      (ext != nullptr && ext->version == kExtOrientationVersion && ext->orientationFlag == 1) ||
      (cal != nullptr && distortion::CalRead(*cal).postureFlag);
  float now[2] = {};
  float reference[2] = {};
  unshifted_pc(lens, now, gravity->x, gravity->y, gravity->z);
  if (upright) {
    // The reference is the model's value at the calibration posture, so a camera held in that
    // posture gets a shift of zero.
    unshifted_pc(lens, reference, 0, 0, 1);
  } else {
    unshifted_pc(lens, reference, -1, 0, 0);
  }
  // Pixel size in micrometres, which turns the model's difference into pixels: at 0.0012 mm a
  // difference of 2.4 becomes 2 pixels. An unknown pixel size of 0 gives no shift.
  const float unit = pixelSizeMm * 1000;
  out[0] = unit == 0 ? 0 : (now[0] - reference[0]) / unit;
  out[1] = unit == 0 ? 0 : (now[1] - reference[1]) / unit;
}

void CDistDrv::CenterXYAdjust(const sCenterCorrection* corr0, const sCenterCorrection* corr1,
                              const _sVector3d* gravity, uint8_t binX0, uint8_t binY0,
                              uint8_t binX1, uint8_t binY1) {
  _sVector3d current = {};
  const _sVector3d* g = gravity;
  // Gravity passed by the caller wins; the motion history is consulted only when there is none.
  if (g == nullptr && CurrentGravity(&current)) {
    g = &current;
  }
  for (unsigned l = 0; l < 2; ++l) {
    sDistortion& d = Dynamic(l);
    float shift[2] = {};
    // The shift is computed afresh at full resolution on each call, because AdjustLensCentre
    // divides the stored value in place and would otherwise scale it twice.
    PostureCorrection(static_cast<eDistLens>(l), shift, cal_[l], &ext_, g, pixelSizeMm_[l]);
    d.postureShift = {shift[0], shift[1]};
    if (g != nullptr) {
      d.gravity[0] = g->x;
      d.gravity[1] = g->y;
      d.gravity[2] = g->z;
    }
  }
  if (corr0 != nullptr && corr1 != nullptr) {
    AdjustLensCentre(0, corr0, binX0, binY0);
    AdjustLensCentre(1, corr1, binX1, binY1);
  } else if (corr0 != nullptr) {
    AdjustLensCentre(0, corr0, binX0, binY0);
  } else if (corr1 != nullptr) {
    // With a single correction the first binning pair applies to whichever lens is named, which is
    // how CDistMultiDrv::CenterXYAdjust passes it.
    AdjustLensCentre(1, corr1, binX0, binY0);
  } else {
    AdjustLensCentre(0, nullptr, binX0, binY0);
    AdjustLensCentre(1, nullptr, binX0, binY0);
  }
}

void CDistDrv::AdjustLensCentre(unsigned l, const sCenterCorrection* corr, uint8_t binX,
                                uint8_t binY) {
  sDistortion& d = Dynamic(l);
  const float fx = binX != 0 ? 2.0f : 1.0f;
  const float fy = binY != 0 ? 2.0f : 1.0f;
  // Binning scales distances from the sensor's middle, not from its corner. With a width of 4000
  // and a centre at 2010, binning in x gives 2000 + 10 / 2 = 2005 before the posture shift.
  const float hx = static_cast<float>(sensorSize_[l][0]) * 0.5f;
  const float hy = static_cast<float>(sensorSize_[l][1]) * 0.5f;
  d.postureShift.x /= fx;
  d.postureShift.y /= fy;
  d.centreAdj = {hx + (d.centre.x - hx) / fx - d.postureShift.x,
                 hy + (d.centre.y - hy) / fy - d.postureShift.y};
  sFloatPair o = {0, 0};
  const float unit = pixelSizeMm_[l] * 1000;
  if (corr != nullptr && unit != 0) {
    // The host's correction is in micrometres, so it is divided by the pixel size and then by the
    // binning factor.
    o = {corr->x / unit / fx, corr->y / unit / fy};
  }
  // centreAdj leaves the host's correction out, while centreCorr and centre2Adj include it.
  d.centreCorr = {d.centreAdj.x + o.x, d.centreAdj.y + o.y};
  d.centre2Adj = {hx + (d.centre2.x - hx) / fx - d.postureShift.x + o.x,
                  hy + (d.centre2.y - hy) / fy - d.postureShift.y + o.y};
}

}  // namespace irisk
