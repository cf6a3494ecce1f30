// Where lens 1's crop must lie so that it frames what lens 0 frames: the homography that a plane
// in front of the cameras induces between their images, the crop window placed around lens 0's
// centre as lens 1 sees it, the vertical smoothing of that window, and the narrowing for zoom.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/calibration_layout.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// GetCropWindow drives the rest: a fixed crop wins, an incomplete model gives the centred output
// window, and otherwise the kind of pair chooses the path. The wide-only pair sends lens 0's
// centre through the plane with ApplyHomgraphyBetweenCams and sizes the window in
// AdjustCropForZoom. Other pairs use the homographies of CalcDstROINew2 and are narrowed only for
// a zoom rectangle. lastCropY_ carries the vertical position from one call to the next and
// radialTable0_ is kept once built, so results depend on earlier calls.
constexpr int kPlaneDistanceMm = 1000;
/// Vertical crop moves within this many pixels are noise.
constexpr float kCropDeadBand = 2.0f;

int32_t Nearest(double value) { return base::SaturatingCast<int32_t>(std::round(value)); }

// Rounds towards minus infinity, so -0.5 becomes -1. A plain cast would give 0 and shift windows
// that start outside the sensor.
int32_t Floor(double value) { return base::SaturatingCast<int32_t>(std::floor(value)); }

/// A crop may start left of or above the sensor near its edge: the rectangle's words carry the
/// position in two's complement.
sBTRect Rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
          static_cast<uint32_t>(height)};
}

// Positions must be read back as signed: a start of -5 is stored as 4294967291, and arithmetic on
// the unsigned word would throw the window far off.
int32_t X(const sBTRect& r) { return static_cast<int32_t>(r.x); }
int32_t Y(const sBTRect& r) { return static_cast<int32_t>(r.y); }

/// (x, y) of H (x, y, 1).
void Map(const float* H, double x, double y, double* ox, double* oy) {
  const double w = H[6] * x + H[7] * y + H[8];
  *ox = distortion::Ratio(H[0] * x + H[1] * y + H[2], w);
  *oy = distortion::Ratio(H[3] * x + H[4] * y + H[5], w);
}

/// A window of the crop's aspect fitted into a sensor: the sensor's height when the sensor is
/// wider than the aspect, else its width.
void FitAspect(uint32_t sensorW, uint32_t sensorH, uint32_t a, uint32_t b, uint32_t* w,
               uint32_t* h) {
  // Aspects are compared in whole 256ths. A 4000 x 3000 sensor (341) with a 16:9 crop (455) keeps
  // its width, and the height becomes 9 * 4000 / 16 = 2250.
  const uint32_t ratio = base::DivideOrZero(a * 256, b);
  if (base::DivideOrZero(sensorW * 256, sensorH) > ratio) {
    *h = sensorH;
    *w = base::DivideOrZero(a * sensorH, b);
  } else {
    *w = sensorW;
    *h = base::DivideOrZero(b * sensorW, a);
  }
}

}  // namespace

void CDistDrv::CalcHomographyNew(const sHomographyParams* from, const sHomographyParams* to,
                                 int planeDistanceMm, float* H) const {
  const double f = from->focalPx;
  // The inverse of the pinhole matrix in closed form: it turns a pixel of the first camera into a
  // ray with z = 1.
  const double kInv[3][3] = {{distortion::Ratio(1.0, f), 0, -distortion::Ratio(from->centre->x, f)},
                             {0, distortion::Ratio(1.0, f), -distortion::Ratio(from->centre->y, f)},
                             {0, 0, 1}};
  const double ft = to->focalPx;
  const double k[3][3] = {{ft, 0, to->centre->x}, {0, ft, to->centre->y}, {0, 0, 1}};
  double rel[3][3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned m = 0; m < 3; ++m) {
        // The swapped indices of from->rotation transpose it, which inverts a rotation. rel thus
        // leads from the first camera's axes to the second's.
        rel[i][j] += to->rotation[i][m] * from->rotation[j][m];
      }
    }
  }
  double t[3];
  for (unsigned i = 0; i < 3; ++i) {
    t[i] = to->translation[i];
    for (unsigned m = 0; m < 3; ++m) {
      // With each camera's point as R·X + t, eliminating X leaves t_to - rel·t_from as the offset
      // between the cameras.
      t[i] -= rel[i][m] * from->translation[m];
    }
  }
  // R_rel K_from^-1 + (t_rel / d) (0, 0, 1): the plane z = d of the first camera.
  double inner[3][3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned m = 0; m < 3; ++m) {
        inner[i][j] += rel[i][m] * kInv[m][j];
      }
    }
    // On the plane z / d is 1, so the translation can be folded into the third column; it must be
    // in millimetres like the distance. With equal cameras, no rotation, a focal length of 1000
    // px, t = (-10, 0, 0) and d = 1000, the image shifts by -10 px.
    inner[i][2] += distortion::Ratio(t[i], static_cast<double>(planeDistanceMm));
  }
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      double sum = 0;
      for (unsigned m = 0; m < 3; ++m) {
        sum += k[i][m] * inner[m][j];
      }
      H[3 * i + j] = static_cast<float>(sum);
    }
  }
}

void CDistDrv::CalcDstROINew2(const sDistortion* lens0, const sDistortion* lens1, sBTRect* crop1,
                              sBTRect* crop0, const sROIParams* params) {
  const sHomographyParams from = {base::SaturatingCast<int32_t>(lens0->focalPx), &lens0->centreCorr,
                                  rotSrc_, tSrc_};
  const sHomographyParams to = {base::SaturatingCast<int32_t>(lens1->focalPx), &lens1->centreCorr,
                                rotDst_, tDst_};
  float h1[9];
  float h2[9];
  CalcHomographyNew(&from, &to, params->planeDistanceMm[0], h1);
  if (params->planeDistanceMm[1] == params->planeDistanceMm[0]) {
    std::copy(h1, h1 + 9, h2);
  } else {
    CalcHomographyNew(&from, &to, params->planeDistanceMm[1], h2);
  }
  const double w0 = lens0->sensorWidth;
  const double hgt0 = lens0->sensorHeight;
  double x1, y1, x2, y2;
  Map(h1, (w0 + 1) / 2, (hgt0 + 1) / 2, &x1, &y1);
  Map(h2, (w0 + 1) / 2, (hgt0 + 1) / 2, &x2, &y2);
  // The window's centre is the mean of where lens 0's centre lands for the two plane distances.
  // Equal distances reuse the first homography and give the same point twice.
  const double cx = (x1 + x2) / 2;
  const double cy = (y1 + y2) / 2;

  const uint32_t a = params->cropWidth;
  const uint32_t b = params->cropHeight;
  uint32_t c = 0, dh = 0, f = 0, g = 0;
  FitAspect(lens0->sensorWidth, lens0->sensorHeight, a, b, &c, &dh);
  FitAspect(lens1->sensorWidth, lens1->sensorHeight, a, b, &f, &g);
  // The same scene angle covers more pixels in the longer lens: focal lengths of 1500 for lens 0
  // and 3000 for lens 1 give s = 2.
  const double s = distortion::Ratio(std::floor(static_cast<double>(lens1->focalPx)),
                                     std::floor(static_cast<double>(lens0->focalPx)));
  // The subtracted ones make this a count of pixel steps, not pixels. With f = 4001, outWidth =
  // 1001, a = 2001 and s = 0.5 it is 0.5 * 4000 * 1000 / 2000 = 1000. Around cx = 1500 that spans
  // 1000 to 2000 inclusive, 1001 pixels.
  const double w =
      std::floor(s * Nearest(distortion::Ratio((f - 1.0) * (params->outWidth - 1.0), a - 1.0)));
  const double h =
      std::floor(s * Nearest(distortion::Ratio((g - 1.0) * (params->outHeight - 1.0), b - 1.0)));
  const int32_t left = Floor(cx - w / 2);
  const int32_t right = Floor(cx + w / 2);
  int32_t top = Floor(cy - h / 2);
  const int32_t bottom = Floor(cy + h / 2);
  // Taken before the smoothing moves top, so the window shifts vertically without changing its
  // height.
  const int32_t height = bottom - top + 1;
  // A stored 0 counts as no earlier crop, so the next position is then taken without smoothing.
  if (cropDenoise_ != 0 && lastCropY_ != 0) {
    const float change = static_cast<float>(top) - lastCropY_;
    if (std::fabs(change) <= kCropDeadBand) {
      top = base::SaturatingCast<int32_t>(lastCropY_);
    } else {
      // Larger moves are followed two pixels short, so the window does not jump on leaving the
      // dead band. From 100, a new top of 107 gives 105 and one of 93 gives 95.
      top =
          base::SaturatingCast<int32_t>(lastCropY_ + change - std::copysign(kCropDeadBand, change));
    }
  }
  // The smoothed position is stored, so slow drift adds up against it: from 100, tops of 101 and
  // 102 change nothing, and 103 gives 101.
  lastCropY_ = static_cast<float>(top);
  *crop1 = Rect(left, top, right - left + 1, height);

  if (crop0 != nullptr) {
    int32_t x = static_cast<int32_t>(lens0->sensorWidth - c) / 2;
    int32_t y = static_cast<int32_t>(lens0->sensorHeight - dh) / 2;
    if (c > lens0->sensorWidth) {
      VRM_ERROR("img width %d > adjustedWidth %d", static_cast<int>(c),
                static_cast<int>(lens0->sensorWidth));
      x = 0;
    }
    // Rounding in FitAspect can lead here. A 4000 x 2999 sensor and a 4:3 crop both have aspect
    // 341, so the width is kept and the height comes out as 3000.
    if (dh > lens0->sensorHeight) {
      VRM_ERROR("img Height %d > adjustedHeight %d", static_cast<int>(dh),
                static_cast<int>(lens0->sensorHeight));
      y = 0;
    }
    *crop0 = Rect(x, y, static_cast<int32_t>(c), static_cast<int32_t>(dh));
  }
}

// The start is negative when the window is larger than the sensor: a sensor width of 0 with a
// window of 1920 gives x = -960.
void CDistDrv::CentredOutputWindow(sBTRect* crop1) const {
  *crop1 = Rect((static_cast<int32_t>(sensorSize_[1][0]) - outWindow_[0]) / 2,
                (static_cast<int32_t>(sensorSize_[1][1]) - outWindow_[1]) / 2, outWindow_[0],
                outWindow_[1]);
}

void CDistDrv::BuildRadialTable0() {
  // staticTable_[0] must be filled before the first call, because the values read then are the
  // ones kept.
  if (radialTable0Built_) {
    return;
  }
  const float p0 = pixelSizeMm_[0];
  for (unsigned k = 0; k < kTableEntries; ++k) {
    radialTable0_[0][k] = sampleRadius_[k] * p0;
    // The static table holds radial shifts in 256ths of a pixel. At radius 100 an entry of 512
    // means 2 pixels, so a pixel size of 0.001 mm gives 0.102 mm.
    radialTable0_[1][k] = p0 * (sampleRadius_[k] + staticTable_[0][k] / 256.0f);
  }
  radialTable0Built_ = true;
}

void CDistDrv::GetCropWindow(sBTRect* crop1, sBTRect* crop0, int imageDistCode1, int imageDistCode0,
                             const sBTRect* zoom, float focalOverride) {
  if (crop1 == nullptr) {
    return;
  }
  // Both sizes must be non-zero for the fixed window to apply. It leaves crop0 and the crops
  // recorded in src_ and dst_ as they were.
  if (fixedCrop_[2] != 0 && fixedCrop_[3] != 0) {
    *crop1 = Rect(fixedCrop_[0], fixedCrop_[1], fixedCrop_[2], fixedCrop_[3]);
    return;
  }
  // The host's zoom rectangle (commands 96 and 97) divides the aspect and the zoom factor: an
  // empty one is ignored.
  if (zoom != nullptr && (zoom->width == 0 || zoom->height == 0)) {
    zoom = nullptr;
  }
  if (zoom != nullptr) {
    UpdateOutputSize(static_cast<float>(zoom->width) / static_cast<float>(zoom->height));
  }
  if (!ModelReady()) {
    // Only lens 1's crop is produced here; crop0 keeps what the caller put in it.
    CentredOutputWindow(crop1);
    dst_.crop[0] = crop1->x;
    dst_.crop[1] = crop1->y;
    dst_.crop[2] = crop1->width;
    dst_.crop[3] = crop1->height;
    return;
  }
  // The parameters name lens 1 first, while the loop needs lens 0 at index 0.
  const int32_t codes[2] = {imageDistCode0, imageDistCode1};
  for (unsigned l = 0; l < 2; ++l) {
    sDistortion& d = Dynamic(l);
    d.imageDistScaled = base::SaturatingCast<int32_t>(static_cast<float>(codes[l]) * d.pflScale);
    // A pixel size of 0 yields a distance of 0 instead of a division by zero.
    d.focusDistPx = d.pixelSizeMm == 0 ? 0 : d.imageDistScaled / d.pixelSizeMm / 256000.0f;
  }
  if (pair_ == kLensPairWideOnly) {
    // A radius of 0 marks the table as not yet computed. This must come before BuildRadialTable0,
    // which reads the table once.
    if (staticTableRadius_[0] == 0) {
      ComputeStaticTable(0);
    }
    BuildRadialTable0();
    const float normal[3] = {0, 0, 1};
    float u = 0;
    float v = 0;
    ApplyHomgraphyBetweenCams(kPlaneDistanceMm, normal, (sensorSize_[0][0] - 1) / 2.0f,
                              (sensorSize_[0][1] - 1) / 2.0f, &u, &v, focalOverride);
    // Without a zoom rectangle lens 0 keeps the crop window, centred.
    const sBTRect whole = Rect((static_cast<int32_t>(sensorSize_[0][0]) - cropWindowSize_[0]) / 2,
                               (static_cast<int32_t>(sensorSize_[0][1]) - cropWindowSize_[1]) / 2,
                               cropWindowSize_[0], cropWindowSize_[1]);
    // The whole window has the size of cropWindowSize_, so both zoom factors are 1 and only the
    // focal lengths scale lens 1's crop.
    AdjustCropForZoom(crop0, crop1, zoom != nullptr ? zoom : &whole, u, v);
  } else {
    const sROIParams params = {{kPlaneDistanceMm, kPlaneDistanceMm},
                               cropWindowSize_[0],
                               cropWindowSize_[1],
                               outWindow_[0],
                               outWindow_[1]};
    // The lens's crop offset is added after this call, so lastCropY_ never contains it and the
    // smoothing compares positions without it.
    CalcDstROINew2(&src_, &dst_, crop1, crop0, &params);
    *crop1 = Rect(X(*crop1) + dst_.cropOffset[0], Y(*crop1) + dst_.cropOffset[1],
                  static_cast<int32_t>(crop1->width), static_cast<int32_t>(crop1->height));
    if (zoom != nullptr) {
      // The zoomed window is centred on the crop just found and replaces its size. crop0, if
      // given, becomes the zoom rectangle.
      AdjustCropForZoom(crop0, crop1, zoom, static_cast<float>(X(*crop1)) + crop1->width / 2.0f,
                        static_cast<float>(Y(*crop1)) + crop1->height / 2.0f);
    }
  }
  dst_.crop[0] = crop1->x;
  dst_.crop[1] = crop1->y;
  dst_.crop[2] = crop1->width;
  dst_.crop[3] = crop1->height;
  if (crop0 != nullptr) {
    src_.crop[0] = crop0->x;
    src_.crop[1] = crop0->y;
    src_.crop[2] = crop0->width;
    src_.crop[3] = crop0->height;
  }
}

void CDistDrv::ApplyHomgraphyBetweenCams(float planeDistanceMm, const float* planeNormal, float u,
                                         float v, float* outU, float* outV,
                                         float focalOverride) const {
  const double p0 = src_.pixelSizeMm;
  // The override is in millimetres, like the product it replaces: 3000 px at 0.001 mm is 3 mm.
  // Zero or less selects the calibrated focal length.
  const double fm = focalOverride > 0 ? focalOverride : src_.focalPx * p0;
  float source[2] = {static_cast<float>((u - src_.centre2Adj.x) * p0 - dst_.principalOffset.x),
                     static_cast<float>((v - src_.centre2Adj.y) * p0 - dst_.principalOffset.y)};
  // The point goes back through lens 0's radial mapping with no valid radius, which leaves it
  // where it is: the crop frames lens 0's distorted centre as it stands.
  Distort(source, 2, radialTable0_, 0, 0.0f, nullptr, static_cast<float>(fm), true, true, source);
  const double ray[3] = {distortion::Ratio(source[0], fm), distortion::Ratio(source[1], fm), 1.0};
  const double length =
      std::sqrt(planeNormal[0] * planeNormal[0] + planeNormal[1] * planeNormal[1] +
                planeNormal[2] * planeNormal[2]);
  double n[3];
  for (unsigned i = 0; i < 3; ++i) {
    // With a normal of length 1, planeDistanceMm is the real distance to the plane, whatever
    // length the caller's vector had.
    n[i] = distortion::Ratio(static_cast<double>(planeNormal[i]), length);
  }
  const double(&e)[3][4] = staticRecord_[1].extrinsic;
  // The extrinsic pose is used with its z axis reversed: a is D·R·D with D = diag(1, 1, -1), and b
  // below is -D·t. The two must keep the same sign convention, or ray and offset would lie in
  // different frames.
  const double a[3][3] = {
      {e[0][0], e[0][1], -e[0][2]}, {e[1][0], e[1][1], -e[1][2]}, {-e[2][0], -e[2][1], e[2][2]}};
  const double b[3] = {-e[0][3], -e[1][3], e[2][3]};
  double ar[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      ar[i] += a[i][j] * ray[j];
    }
  }
  const double nb = n[0] * b[0] + n[1] * b[1] + n[2] * b[2];
  const double nar = n[0] * ar[0] + n[1] * ar[1] + n[2] * ar[2];
  // Solves n·(λ·ar + b) = distance for λ, so the plane is given in the frame reached after a and
  // b. With a the identity, b = (10, 0, 0), normal (0, 0, 1), ray (0, 0, 1) and distance 1000, λ
  // is 1000 and the point (10, 0, 1000).
  const double lambda = distortion::Ratio(planeDistanceMm - nb, nar);
  float x[3];
  for (unsigned i = 0; i < 3; ++i) {
    x[i] = static_cast<float>(lambda * ar[i] + b[i]);
  }
  ProjectWorldToCam(x, nullptr, outU, outV, 1.0f);
}

void CDistDrv::AdjustCropForZoom(sBTRect* crop0, sBTRect* crop1, const sBTRect* zoom, float centreX,
                                 float centreY) const {
  // An empty rectangle would be a divisor below, so both crops are left as they are.
  if (zoom == nullptr || zoom->width == 0 || zoom->height == 0) {
    return;
  }
  if (crop0 != nullptr) {
    *crop0 = *zoom;
  }
  const double ox = static_cast<double>(cropWindowSize_[0]) / zoom->width;
  const double oy = static_cast<double>(cropWindowSize_[1]) / zoom->height;
  // One factor serves both axes, which keeps the aspect of lens 1's output window. It is the
  // harmonic mean of the two zoom factors times the focal ratio: 2 and 3 with equal focal lengths
  // give 12 / 5 = 2.4.
  const double z =
      distortion::Ratio(static_cast<double>(src_.focalPx), static_cast<double>(dst_.focalPx)) * 2 *
      ox * oy / (ox + oy);
  // Half the distance between the first and last pixel centres: an output width of 2000 at z = 2
  // leaves 1000 pixels, hence 499.5 either side.
  const double tx = (distortion::Ratio(static_cast<double>(outWindow_[0]), z) - 1) / 2;
  const double ty = (distortion::Ratio(static_cast<double>(outWindow_[1]), z) - 1) / 2;
  // The edges are rounded first and the size is taken as their difference, so start plus size is
  // exactly the rounded far edge.
  const int32_t left = Nearest(centreX - tx);
  const int32_t top = Nearest(centreY - ty);
  *crop1 = Rect(left, top, Nearest(centreX + tx) - left, Nearest(centreY + ty) - top);
}

}  // namespace irisk
