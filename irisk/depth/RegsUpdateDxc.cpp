// The DXC configuration: two homographies that take the depth camera's and the reference view's
// pixels into one rectified frame whose x axis runs along the baseline, the origin offsets, and
// the constants that turn a disparity into a depth along the scaled camera's axis.

#include <cmath>
#include <utility>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"

namespace irisk {

namespace {

constexpr uint32_t kDxc = 0x16000;

Vector3 Minus(const Vector3& a, const Vector3& b) {
  return Vector3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 Scaled(const Vector3& a, double k) { return Vector3{{a[0] * k, a[1] * k, a[2] * k}}; }

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return Vector3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

Vector3 Column(const Matrix3& m, unsigned c) { return Vector3{{m(0, c), m(1, c), m(2, c)}}; }

/// The camera with its principal point taken from the centre of a width x height image of
/// `scale`-sized pixels.
void Centre(CamParams& cam, double scale, uint32_t width, uint32_t height) {
  cam.cx -= scale * width / 2;
  cam.cy -= scale * height / 2;
}

/// A homography's rows in the block's formats: 2^24 for the first two entries, 2^14 for the
/// third in rows 0 and 1; 2^34, 2^34 and 2^22 in row 2.
void WriteRow(drusaRegs_t& regs, uint32_t at, const Matrix3& h, unsigned row) {
  if (row < 2) {
    DrusaWriteFixed(regs, {at, 0, 26}, h(row, 0), 24);
    DrusaWriteFixed(regs, {at + 4, 0, 26}, h(row, 1), 24);
    DrusaWriteFixed(regs, {at + 8, 0, 27}, h(row, 2), 14);
  } else {
    // A 31-bit field with 34 fraction bits holds only magnitudes below 1/8, so the first two
    // entries of row 2 have to stay small.
    DrusaWriteFixed(regs, {at, 0, 31}, h(row, 0), 34);
    DrusaWriteFixed(regs, {at + 4, 0, 31}, h(row, 1), 34);
    DrusaWriteFixed(regs, {at + 8, 0, 23}, h(row, 2), 22);
  }
}

/// What the rectification leaves for the block's scalar words.
struct sDxcScalars {
  double ox = 0;
  double oy = 0;
  double widthTerm = 0;  // -128 wX'
  double heightTerm = 0;
  double t = 1 << 20;
  double l = 0;
  double h = 0;
  double fq = 0;
  double m = 0;
  double o = 1 << 23;
};

}  // namespace

// Inside the rectification m is built for x and g for y. When it is bypassed both stay identity,
// but cropMode still takes effect.
int RegsUpdateImpl::ProduceDxcConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const bool allStereo = isAllStereo();
  const bool swapped = config.swapCams != 0 && !allStereo;
  CamParams x;
  CamParams y;
  CopyCamParams(x, swapped ? calib_.cam[1] : calib_.cam[0]);
  CopyCamParams(y, swapped ? calib_.cam[0] : calib_.cam[1]);
  Centre(x, x.pixelScale, x.width, x.height);
  Centre(y, y.pixelScale, y.width, y.height);

  Matrix3 g = kIdentity3;
  Matrix3 m = kIdentity3;
  sDxcScalars s;
  s.l = disparityOffset_;
  if (config.rectifyBypass == 0) {
    // The rectified frame: x along the baseline, z as near the reference camera's axis as that
    // allows.
    const Vector3 v = Minus(allStereo ? y.T : calib_.cam[2].T, x.T);
    const double length = std::sqrt(Dot(v, v));
    Vector3 e1 = Scaled(v, 1 / length);
    // Turns e1 towards positive x: (-3, 0, 4) ends as (0.6, 0, -0.8). The length stays positive.
    if (v[0] < 0) {
      e1 = Scaled(e1, -1);
    }
    const Vector3 z = Column(calib_.cam[0].R, 2);
    // Takes camera 0's axis and removes its part along e1, so e3 is perpendicular to the baseline.
    // The two must not be parallel, or nothing would remain to scale to unit length.
    Vector3 e3 = Minus(z, Scaled(e1, Dot(z, e1)));
    e3 = Scaled(e3, 1 / std::sqrt(Dot(e3, e3)));
    const Vector3 e2 = Cross(e3, e1);
    const Matrix3 rect{{e1[0], e2[0], e3[0], e1[1], e2[1], e3[1], e1[2], e2[2], e3[2]}};

    // rx keeps x's position and changes only its orientation and principal point, so the mapping
    // is a pure rotation and the plane distance of 1000 has no influence on it.
    CamParams rx;
    CopyCamParams(rx, x);
    rx.cx = 0;
    rx.cy = 0;
    rx.R = rect;
    RegsUpdate_calcHomographyCoefficients(x, rx, 1000, m);
    if (allStereo) {
      CamParams ry;
      CopyCamParams(ry, rx);
      ry.T = y.T;
      RegsUpdate_calcHomographyCoefficients(y, ry, 1000, g);
    } else {
      // Through the relay cameras and the relay plane.
      CamParams relay3;
      CopyCamParams(relay3, calib_.cam[3]);
      Centre(relay3, y.pixelScale, y.width, y.height);
      Matrix3 h1;
      RegsUpdate_calcHomographyCoefficients(y, relay3, calib_.planeNormal, calib_.planeDist, h1);
      CamParams relay2;
      CopyCamParams(relay2, calib_.cam[2]);
      Centre(relay2, relay2.pixelScale, relay2.width, relay2.height);
      CamParams rect2;
      CopyCamParams(rect2, calib_.cam[2]);
      rect2.f = x.f;
      rect2.cx = 0;
      rect2.cy = 0;
      rect2.T = calib_.cam[3].T;
      rect2.R = rect;
      Matrix3 h2;
      RegsUpdate_calcHomographyCoefficients(relay2, rect2, 1000, h2);
      g = Product(h2, h1);
      // Read before the loop, because the loop divides this entry too and leaves it at 1.
      const double g22 = g(2, 2);
      for (double& entry : g.v) {
        entry /= g22;
      }
    }

    double w = 1;
    const CamParams* near = &x;
    const CamParams* far = &y;
    // After this block m belongs to near and g to far. Outside all-stereo near is camera 0 with or
    // without swapCams, because x and y were already exchanged above.
    if (config.swapCams != 0) {
      std::swap(g, m);
      w = -1;
      std::swap(near, far);
    }
    const double f = near->f / near->pixelScale;
    const CamParams& scaled = camParams_[0];
    const Vector3 axis = Column(scaled.R, 2);
    const Vector3 delta = Minus(scaled.T, near->T);
    const double b = baseline_;
    s.ox = -static_cast<double>(far->width) / 2 - config.refOffsetX + shiftParams_.shiftX;
    s.oy = -static_cast<double>(far->height) / 2 - config.refOffsetY + shiftParams_.shiftY;
    // Minus half the width with eight fraction bits, the format of ox: 1280 gives -640 * 256 =
    // -163840.
    s.widthTerm = -128.0 * near->width;
    s.heightTerm = -128.0 * near->height;
    s.t = w * std::fabs(b / length) * (1 << 20);
    // The disparity in pixels of a plane at planeDist; its sum with the offset is capped at 512.
    const double u = allStereo ? 0 : f * b / calib_.planeDist;
    s.l = std::fmin(disparityOffset_ + u, 512);
    // When the scaled camera's axis coincides with e3, h and fq are 0 and o is 2^23, the same as
    // the defaults.
    s.h = Dot(axis, e1) / f * (1 << 28);
    s.fq = Dot(axis, e2) / f * (1 << 28);
    s.o = Dot(axis, e3) * (1 << 23);
    s.m = Dot(axis, delta) / (f * b) * (1 << 25);
  }

  // Crop mode replaces only the words of t and l; the origin, the axis terms and the homographies
  // still come from above. Its divisions need a relayX other than zero.
  if (config.cropMode != 0) {
    const CamParams& c0 = calib_.cam[0];
    const CamParams& c1 = calib_.cam[1];
    const double q = c1.pixelScale * shiftParams_.scale / 0.8;
    const double relayX = calib_.cam[2].T[0];
    // For a positive qq, rounding up puts 1 / planeDist + k * qq at 1e-5 or less than one step
    // above it, and the 10 below adds ten steps. With 1e-5 / qq = 0.5 and 1 / (planeDist * qq) =
    // 3.2, k is ceil(-2.7) = -2 and l's word gets 1.2 + 10 = 11.2.
    const double k = std::ceil(c1.f * relayX / q * (1e-5 - 1 / calib_.planeDist));
    const double qq = q / (c1.f * relayX);
    DrusaWrite(regs, {kDxc + 0x14, 0, 24},
               DrusaRound(-(1 << 20) * c0.pixelScale / (c0.f * c0.T[0] * qq)));
    DrusaWriteFixed(regs, {kDxc + 0x20, 0, 21}, (1 / calib_.planeDist + (k + 10) * qq) / qq, 10);
    DrusaSetBit(regs, kDxc + 0x7C, 0, true);
  } else {
    DrusaWrite(regs, {kDxc + 0x14, 0, 24}, DrusaRound(s.t));
    DrusaWriteFixed(regs, {kDxc + 0x20, 0, 21}, s.l, 10);
    DrusaSetBit(regs, kDxc + 0x7C, 0, false);
  }

  DrusaWrite(regs, {kDxc, 0, 2}, 3);
  DrusaWriteFixed(regs, {kDxc + 0x04, 0, 20}, s.ox, 8);
  DrusaWriteFixed(regs, {kDxc + 0x08, 0, 20}, s.oy, 8);
  DrusaWrite(regs, {kDxc + 0x0C, 0, 20}, DrusaRound(s.widthTerm));
  DrusaWrite(regs, {kDxc + 0x10, 0, 20}, DrusaRound(s.heightTerm));
  DrusaWrite(regs, {kDxc + 0x18, 0, 21}, 0);
  DrusaWrite(regs, {kDxc + 0x1C, 0, 25}, 0);
  DrusaWrite(regs, {kDxc + 0x24, 0, 19}, DrusaRound(s.h));
  DrusaWrite(regs, {kDxc + 0x28, 0, 19}, DrusaRound(s.fq));
  DrusaWrite(regs, {kDxc + 0x2C, 0, 16}, DrusaRound(s.m));
  DrusaWrite(regs, {kDxc + 0x30, 0, 24}, DrusaRound(s.o));
  DrusaWrite(regs, {kDxc + 0x38, 16, 8}, 0xFF);
  DrusaWrite(regs, {kDxc + 0x38, 0, 8}, 0);
  // Only rows 0 and 2 of g are written, against all three of m, so m's rows start at 0x58.
  WriteRow(regs, kDxc + 0x40, g, 0);
  WriteRow(regs, kDxc + 0x4C, g, 2);
  WriteRow(regs, kDxc + 0x58, m, 0);
  WriteRow(regs, kDxc + 0x64, m, 1);
  WriteRow(regs, kDxc + 0x70, m, 2);
  return 0;
}

}  // namespace irisk
