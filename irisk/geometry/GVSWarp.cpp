// From correction rotations to the warps of the bands of output rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/GVSProcess.h"

namespace irisk {
namespace {

void Multiply3x3(const double* a, const double* b, double* out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }
  }
}

// The zoom about (x, y): ((s, 0, x(1 - s)), (0, s, y(1 - s)), (0, 0, 1)).
void CentredZoom(float zoom, double x, double y, float* out) {
  const double s = zoom > 0.0f ? 1.0 / zoom : 1.0;
  const float m[9] = {static_cast<float>(s),
                      0,
                      static_cast<float>(x * (1 - s)),
                      0,
                      static_cast<float>(s),
                      static_cast<float>(y * (1 - s)),
                      0,
                      0,
                      1};
  std::copy(m, m + 9, out);
}

bool ModeDropsPerspective(int mode) { return mode == 0 || mode == 2 || mode == 3; }

void DropPerspective(float* H) {
  H[6] = 0.0f;
  H[7] = 0.0f;
  H[8] = 1.0f;
}

float Float(double a, double b) { return static_cast<float>(a * b); }

}  // namespace

void GVSComputeTransformFromCameraMotion(sQuaternion q, const sGVSStorageCore* core,
                                         const sGVSPicInData* picIn, const float* lensPosition,
                                         float* out) {
  if (core->axisFlip) {
    q.x = -q.x;
    q.z = -q.z;
  }
  // The rotation matrix of q with its first two axes exchanged: the sensor's rows run along the
  // device's y axis.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double A[9] = {1 - Float(2 * x, x) - Float(2 * z, z), Float(2 * x, y) + Float(2 * w, z),
                       Float(2 * y, z) - Float(2 * w, x),     Float(2 * x, y) - Float(2 * w, z),
                       1 - Float(2 * y, y) - Float(2 * z, z), Float(2 * x, z) + Float(2 * w, y),
                       Float(2 * y, z) + Float(2 * w, x),     Float(2 * x, z) - Float(2 * w, y),
                       1 - Float(2 * x, x) - Float(2 * y, y)};
  const double f = picIn->focalLength, cx = core->cx, cy = core->cy;
  float H[9];
  if (f != 0.0) {
    // In pixels: K·A·K⁻¹ with K the camera matrix.
    const double K[9] = {f, 0, cx, 0, f, cy, 0, 0, 1};
    const double Kinverse[9] = {1 / f, 0, -cx / f, 0, 1 / f, -cy / f, 0, 0, 1};
    double KA[9], KAK[9];
    Multiply3x3(K, A, KA);
    Multiply3x3(KA, Kinverse, KAK);
    for (int e = 0; e < 9; ++e) {
      H[e] = static_cast<float>(KAK[e]);
    }
  } else {
    // No focal length, no rotation that pixels can show.
    std::copy(kMatrixIdentity, kMatrixIdentity + 9, H);
  }
  if (core->hallEnable && lensPosition != nullptr) {
    const float k = core->focalScale * picIn->scaleRatio / (picIn->lensDivisorOne ? 1.0f : 1.5f);
    H[2] += lensPosition[0] * k;
    H[5] += lensPosition[1] * k;
  }
  if (picIn->zoom > 0.0f) {
    float Z[9];
    CentredZoom(picIn->zoom, cx, cy, Z);
    GVSMatrix3x3Multiply(H, Z, out);
  } else {
    std::copy(H, H + 9, out);
  }
}

namespace {

// Shears the band so that its two margin points, a whole output row apart, map at most a few
// input rows apart, and keeps them inside the valid input rows. Rolling shutters shear fast pans
// more than the warper can follow.
void LimitVerticalSkew(float* H, const sTransformContext* c, double y) {
  const double xL = c->marginX, xR = c->width - 1 - c->marginX;
  const bool narrow = c->width <= 2048;
  const double T = narrow ? 21.0 : 9.0, G = narrow ? 20.999 : 8.999;
  const double top = c->validInput.y, bottom = c->validInput.y + c->validInput.height - 1;
  const double dL = H[6] * xL + H[7] * y + H[8], dR = H[6] * xR + H[7] * y + H[8];
  if (std::fabs(dL) <= 1e-10 || std::fabs(dR) <= 1e-10) {
    return;
  }
  auto row = [&](double x, double d) { return (H[3] * x + H[4] * y + H[5]) / d; };
  double yL = row(xL, dL), yR = row(xR, dR);
  if (std::fabs(yR - yL) <= T) {
    return;
  }
  const double m = (xL + xR) / 2;
  const double den = (xR - m) * dL - (xL - m) * dR;
  if (std::fabs(den) <= 1e-10) {
    return;
  }
  const double target = yR > yL ? G : -G;
  const double oldH3 = H[3];
  H[3] = static_cast<float>(oldH3 + (target - (yR - yL)) * dL * dR / den);
  H[5] = static_cast<float>(H[5] + m * (oldH3 - H[3]));
  yL = row(xL, dL);
  yR = row(xR, dR);
  // Moves one point to the row `to`, and the other with it.
  auto place = [&](double x, double d, double to) {
    H[5] = static_cast<float>(to * d - H[3] * x - H[4] * y);
  };
  if (yR > yL) {
    if (yL < top) {
      place(xL, dL, top + 0.5);
    } else if (yR > bottom) {
      place(xR, dR, bottom - 0.5);
    }
  } else {
    if (yR < top) {
      place(xR, dR, top + 0.5);
    } else if (yL > bottom) {
      place(xL, dL, bottom - 0.5);
    }
  }
}

// The band's warp before the blend and the limits.
void BandWarp(const sTransformContext* c, const sQuaternion* corrections, int band, int y,
              const sGVSStorageCore* core, const sGVSPicInData* picIn, float* M) {
  if (c->bypass) {
    if (picIn->zoom > 0.0f) {
      CentredZoom(picIn->zoom, core->cx, core->cy, M);
    } else {
      std::copy(kMatrixIdentity, kMatrixIdentity + 9, M);
    }
    return;
  }
  if (c->rows < 2) {
    std::copy(core->rowTransform[0], core->rowTransform[0] + 9, M);
    return;
  }
  // The band's capture time lies between two of the frame's orientation samples.
  const double e = static_cast<double>(y) * (c->rows - 1) / (c->height - 1);
  int below = std::max(0, base::SaturatingCast<int>(std::floor(e)));
  float fraction = static_cast<float>(e - below);
  if (below >= c->rows - 1) {
    below = c->rows - 1;
    fraction = 0.0f;
  }
  const int above = std::min(below + 1, c->rows - 1);
  const sQuaternion q =
      GVSInterpolateQuaternionsByAngle(corrections[below], corrections[above], fraction, 0.0);
  const bool lens = core->hallEnable && band <= kGVSMaxLensSamples && band <= core->lensSampleCount;
  GVSComputeTransformFromCameraMotion(q, core, picIn,
                                      lens ? &core->lensSamples[band - 1].x : nullptr, M);
}

}  // namespace

void GVSComputeTransforms(const sTransformContext* context, const sQuaternion* corrections,
                          float* matrices, sGVSStorageCore* core, const sGVSPicInData* picIn) {
  const sTransformContext* c = context;
  int band = 1;
  for (int y = c->marginY; y < c->height - c->marginY && band <= kGVSMaxBands;
       y += c->rowStep, ++band) {
    float* M = matrices + 9 * (band - 1);
    if (c->rows == 1 && band > 1) {
      std::copy(matrices, matrices + 9, M);
      continue;
    }
    BandWarp(c, corrections, band, y, core, picIn, M);
    if (ModeDropsPerspective(c->mode)) {
      DropPerspective(M);
    }
    if (c->rows > 1 && c->limitEnable && c->blend < 1.0f) {
      float Z[9];
      CentredZoom(picIn->zoom, (c->width - 1) / 2.0, (c->height - 1) / 2.0, Z);
      for (int e = 0; e < 9; ++e) {
        M[e] = c->blend * M[e] + (1.0f - c->blend) * Z[e];
      }
    }
    if (c->mode == 5) {
      LimitVerticalSkew(M, c, y);
    }
  }
}

}  // namespace irisk
