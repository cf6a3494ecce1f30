// The RGS-RFV configuration: one RGS-RFV block from a camera pair. The block walks the pixels of
// camera A, undistorts them, reprojects them into camera B at the inverse depth that a disparity
// stands for and distorts them again there. It is given the reprojection as a matrix M and a
// translation tau (B's pixel = M u + rho tau in homogeneous coordinates), a quadratic from
// disparity to a corrected inverse depth, both principal points, both radius tables and the
// resampling scales of its output.

#include <cmath>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

/// Read-modify-write of the fields of one RGS-RFV block; reals are rounded half away from zero
/// and cut to the field's low bits.
class RgsFields {
 public:
  explicit RgsFields(drusa_Rgs_t& block) : block_(block) {}

  void Put(uint32_t offset, uint8_t shift, uint8_t width, int64_t value) {
    uint32_t& word = block_.At(offset);
    word = base::Field{.shift = shift, .width = width}.Set(word, static_cast<uint64_t>(value));
  }
  void PutFixed(uint32_t offset, uint8_t width, double value, int fractionBits) {
    Put(offset, 0, width, DrusaRound(std::ldexp(value, fractionBits)));
  }
  /// Two fields of one word, from bits 0 and 16.
  void PutPair(uint32_t offset, uint8_t width, int64_t low, int64_t high) {
    Put(offset, 0, width, low);
    Put(offset, 16, width, high);
  }
  void SetWord(uint32_t offset, uint32_t value) { block_.At(offset) = value; }

 private:
  drusa_Rgs_t& block_;
};

/// K = [[fx/s, 0, cx/s], [0, fy/s, cy/s], [0, 0, 1]]: sensor-unit intrinsics in working pixels.
Matrix3 Intrinsics(double fx, double fy, double cx, double cy, double s) {
  return Matrix3{{fx / s, 0, cx / s, 0, fy / s, cy / s, 0, 0, 1}};
}

Matrix3 InverseIntrinsics(const CamParams& cam) {
  const double s = cam.pixelScale;
  return Matrix3{{s / cam.f, 0, -cam.cx / cam.f, 0, s / cam.f, -cam.cy / cam.f, 0, 0, 1}};
}

Vector3 Minus(const Vector3& a, const Vector3& b) {
  return Vector3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}};
}

double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool IsPreset(unsigned preset, unsigned a, unsigned b) { return preset == a || preset == b; }

/// The correction q(rho) = q0 + q1 rho + q2 rho^2 of the inverse depth for a camera whose
/// position lies x along the reference camera's optical axis from the reference camera.
struct sAxialCorrection {
  double q0 = 0;
  double q1 = 1;
  double q2 = 0;
};

sAxialCorrection AxialCorrection(double x) {
  sAxialCorrection q;
  if (x == 0) {
    return q;
  }
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x4 = x3 * x;
  q.q2 = 1.102740098525856e-10 - 0.999999966914988 * x + 0.011039371132776 * x2 -
         0.0001037937287708287 * x3 + 9.463922584672482e-7 * x4;
  q.q1 = 0.999999999999605 - 1.144642326119051e-10 * x - 2.453525427235669e-5 * x2 +
         3.033059709007154e-7 * x3 - 3.085868774908691e-9 * x4;
  q.q0 = 9.82304383217777e-17 + 2.801983895882887e-14 * x + 5.430460587647579e-9 * x2 -
         7.110416730675044e-11 * x3 + 7.434758025171421e-13 * x4;
  return q;
}

/// Camera A's working pixels into camera B's (M, tau), and the scales of the output grid.
struct sReprojection {
  Matrix3 m;
  Vector3 tau;
  double h = 1;  // horizontal output scale
  double g = 1;  // vertical output scale
};

/// Through the two relay cameras and the relay plane.
sReprojection RelayReprojection(const RUCalibration& calib, const CamParams& camA,
                                const CamParams& camB) {
  const CamParams& relay2 = calib.cam[2];
  const CamParams& relay3 = calib.cam[3];
  const Vector3& n = calib.planeNormal;
  const double d = calib.planeDist;
  Matrix3 plane;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      plane(r, c) = (r == c ? d : 0) - relay3.T[r] * n[c];
    }
  }
  const Matrix3 kB = Intrinsics(camB.f, camB.f, camB.cx, camB.cy, camB.pixelScale);
  const Matrix3 toB = Product(kB, Transposed(camB.R));
  sReprojection r;
  r.m = Product(Product(Product(Product(toB, relay2.R), Transposed(relay3.R)), plane),
                InverseIntrinsics(camA));
  r.tau = Product(toB, Minus(relay2.T, camB.T));
  return r;
}

/// The output crop of the second pair: the crop window of camera 0's calibration image mapped
/// onto the corrected output size. Gives the scales and B's effective intrinsics.
void MapCropOntoOutput(const PCEDepthConfig& config, const CamParams& cam0, uint32_t refWidth,
                       double outWidth, double outHeight, const CamParams& camB, sReprojection& r,
                       double (&k)[4]) {
  const double sigma = config.sensorScale;
  const bool valid = config.cropValid != 0;
  const double x0 = valid ? config.cropStartX : 0;
  const double y0 = valid ? config.cropStartY : 0;
  const uint16_t x1 = valid ? config.cropEndX : static_cast<uint16_t>(cam0.calibWidth - 1);
  const uint16_t y1 = valid ? config.cropEndY : static_cast<uint16_t>(cam0.calibHeight - 1);
  // The window's end plus one is taken as a signed 16-bit value.
  const double xEnd = static_cast<int16_t>(static_cast<uint16_t>(x1 + 1));
  const double yEnd = static_cast<int16_t>(static_cast<uint16_t>(y1 + 1));
  const double j = refWidth / (sigma * cam0.calibWidth * 0.5);
  const double l = sigma * x0 * 0.5 * j;
  const double v = sigma * y0 * 0.5 * j;
  r.h = outWidth / (sigma * xEnd * 0.5 * j - l);
  r.g = outHeight / (sigma * yEnd * 0.5 * j - v);
  const double sB = camB.pixelScale;
  k[0] = camB.f * r.h;
  k[1] = camB.f * r.g;
  k[2] = (camB.cx - sB * l) * r.h;
  k[3] = (camB.cy - sB * v) * r.g;
}

// The largest radius-table index the block can address: (min(2^14 (76 - 4 * 3 - 1),
// 2^16 (16 - 0 - 1)) - 1) * 64.
constexpr int64_t kRadiusIndexLimit = 62914496;
constexpr uint32_t kRadiusTableEntries = 76;
constexpr uint32_t kCamBTable = 0x300;
constexpr uint32_t kCamATable = 0x480;
constexpr uint32_t kHalfPixel = 0x800;

/// One camera's radial-correction table: entries in 2^-19, and its normalisation.
int64_t WriteRadiusTable(CamParams& cam, bool undistort, uint32_t at, RgsFields& f) {
  double norm = 0;
  const MatrixNxPts table = RegsUpdate_buildLUTForVaq3708(
      static_cast<uint32_t>(cam.numRadii), cam.idealRadii, cam.distortedRadii, kRadiusTableEntries,
      14, cam.pixelScale, -1.0, 0.7, 10, undistort, &norm, 2, 2, 0);
  for (uint32_t i = 0; i < table.cols; ++i) {
    f.PutFixed(at + 4 * i, 20, table.data[i], 19);
  }
  return base::SaturatingCast<int64_t>(norm);
}

/// The principal points, the tables and their normalisations. Camera A's table undistorts the
/// pixels walked, camera B's distorts them again.
void WriteLensFields(CamParams& camA, CamParams& camB, RgsFields& f) {
  const int64_t normA = WriteRadiusTable(camA, true, kCamATable, f);
  const int64_t normB = WriteRadiusTable(camB, false, kCamBTable, f);
  const double cxA = camA.cx / camA.pixelScale;
  const double cyA = camA.cy / camA.pixelScale;
  const double cxB = camB.cx / camB.pixelScale;
  const double cyB = camB.cy / camB.pixelScale;
  f.PutPair(0x03C, 10, DrusaRound(cxA), DrusaRound(cyA));
  f.PutPair(0x040, 11, DrusaRound(-32 - cxA), DrusaRound(-32 - cyA));
  f.PutPair(0x044, 11, DrusaRound(cxA + 32), DrusaRound(cyA + 32));
  f.Put(0x048, 0, 20, normA);
  f.Put(0x04C, 0, 20, normA);
  f.PutFixed(0x054, 18, cxB, 7);
  f.PutFixed(0x058, 18, cyB, 7);
  f.PutFixed(0x05C, 19, -32 - cxB, 7);
  f.PutFixed(0x060, 19, -32 - cyB, 7);
  f.PutFixed(0x064, 19, cxB + 32, 7);
  f.PutFixed(0x068, 19, cyB + 32, 7);
  f.Put(0x06C, 0, 20, normB);
  f.Put(0x070, 0, 20, normB);
  f.Put(0x074, 0, 22, 0);
  f.Put(0x078, 0, 22, 0);
  f.Put(0x07C, 0, 21, 0);
  f.Put(0x080, 0, 21, 0);
  f.Put(0x084, 0, 26, kRadiusIndexLimit);
  f.Put(0x088, 0, 26, kRadiusIndexLimit);
}

/// The quadratic in disparity, the translation terms and both copies of the matrix, normalised
/// so that the matrix's four leading entries stay within one and the linear term within one.
void WriteReprojection(const sReprojection& r, double c0, double c1, double c2, RgsFields& f) {
  double largest = 1;
  for (unsigned i : {0u, 1u, 3u, 4u}) {
    largest = std::fmax(largest, std::fabs(r.m[i]));
  }
  double m[9];
  for (unsigned i = 0; i < 9; ++i) {
    m[i] = r.m[i] / largest;
  }
  const double o = std::fabs(c1) < 1 ? std::fabs(c1) : 1;
  const double tz = -r.tau[2];
  f.PutFixed(0x0C4, 25, c2 / o, 30);
  f.PutFixed(0x0C8, 28, c1 / o, 25);
  f.PutFixed(0x0CC, 23, c0 / o, 12);
  f.PutFixed(0x0D0, 26, o * m[2] * tz, 23);
  f.PutFixed(0x0D4, 26, o * m[5] * tz, 23);
  f.PutFixed(0x0DC, 26, o * r.tau[0], 23);
  f.PutFixed(0x0E0, 26, o * r.tau[1], 23);
  f.PutFixed(0x0E4, 30, o * m[0] * tz, 34);
  f.PutFixed(0x0E8, 30, o * m[1] * tz, 34);
  f.PutFixed(0x0EC, 30, o * m[3] * tz, 34);
  f.PutFixed(0x0F0, 30, o * m[4] * tz, 34);
  struct sMatrixField {
    uint8_t width;
    int8_t fractionBits;
  };
  constexpr sMatrixField kMatrixFields[9] = {{26, 24}, {26, 24}, {25, 12}, {26, 24}, {26, 24},
                                             {25, 12}, {31, 34}, {31, 34}, {24, 22}};
  for (uint32_t copy : {0x098u, 0x0F4u}) {
    for (unsigned i = 0; i < 9; ++i) {
      f.PutFixed(copy + 4 * i, kMatrixFields[i].width, m[i], kMatrixFields[i].fractionBits);
    }
  }
}

/// Eight resampling groups: 0 to 3 carry the horizontal scale, 4 to 7 the vertical one.
void WriteResampling(double h, double g, RgsFields& f) {
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t group = 0x200 + 0x20 * k;
    for (uint32_t w = 0; w < 3; ++w) {
      f.Put(group + 4 * w, 0, 18, 0);
    }
    f.Put(group + 12, 0, 21, 0);
    f.Put(group + 16, 0, 21, 0);
    f.PutFixed(group + 20, 23, k < 4 ? h : g, 17);
  }
  f.Put(0x00C, 0, 26, 0);
}

}  // namespace

int RegsUpdateImpl::ProduceRgsRfvConfig(CamParams& camA, CamParams& camB, RgsRfvMode_t mode,
                                        FPStruct::drusa_Rgs_t& rgs) {
  const PCEDepthConfig& config = *config_;
  const unsigned preset = config.preset;
  const bool secondPair = mode == kRgsRfvSecondPair;
  const bool allStereo = isAllStereo();
  const bool flatPreset = secondPair && IsPreset(preset, 22, 29);
  RgsFields f(rgs);

  // Disparity to inverse depth: rho(delta) = beta delta + gamma.
  const CamParams& cal = config.swapCams != 0 ? calib_.cam[1] : calib_.cam[0];
  const double beta = -cal.pixelScale / (cal.f * baseline_);
  const double w0 = disparityOffset_;
  const double gamma = allStereo ? -beta * w0 : 1 / calib_.planeDist - beta * w0;

  // Camera B's offset along the reference camera's axis bends that line into a quadratic.
  const CamParams& ref = camParams_[0];
  const Vector3 axis{{ref.R(0, 2), ref.R(1, 2), ref.R(2, 2)}};
  const sAxialCorrection q = AxialCorrection(Dot(Minus(camB.T, ref.T), axis));
  const double c2 = q.q2 * beta * beta;
  const double c1 = q.q1 * beta + 2 * q.q2 * beta * gamma;
  const double c0 = q.q0 + q.q1 * gamma + q.q2 * gamma * gamma;

  const bool halfPixel = config.cropMode != 0 && secondPair;
  for (uint32_t word : {0x0BCu, 0x0C0u, 0x118u, 0x11Cu}) {
    f.Put(word, 0, 25, halfPixel ? kHalfPixel : 0);
  }
  f.Put(0x0D8, 0, 29, 0);

  const bool cropped = secondPair && config.outputCropScale != 0;
  sReprojection r;
  if (config.swapCams != 0) {
    r = RelayReprojection(calib_, camA, camB);
  } else {
    double k[4] = {camB.f, camB.f, camB.cx, camB.cy};
    if (cropped) {
      MapCropOntoOutput(config, calib_.cam[0], ref.width, correctedWidth_, correctedHeight_, camB,
                        r, k);
    }
    const Matrix3 kB = Intrinsics(k[0], k[1], k[2], k[3], camB.pixelScale);
    const Matrix3 toB = Product(kB, Transposed(camB.R));
    r.m = Product(Product(toB, camA.R), InverseIntrinsics(camA));
    r.tau = Product(toB, Minus(camA.T, camB.T));
  }
  WriteReprojection(r, c0, c1, c2, f);
  WriteResampling(r.h, r.g, f);

  uint32_t outWidth = camB.width;
  uint32_t outHeight = camB.height;
  unsigned outputUnits = 7;
  if (secondPair && allStereo) {
    outputUnits = 5;
    f.Put(0x050, 0, 10, 0xF);
    if (!flatPreset) {
      f.Put(0x200 + 20, 0, 23, 0x40000);  // groups 0 and 4 at scale 2
      f.Put(0x280 + 20, 0, 23, 0x40000);
    }
  }
  if (cropped) {
    outWidth = correctedWidth_;
    outHeight = correctedHeight_;
  }

  f.PutPair(0x090, 11, 0x7F6, int64_t{outWidth} + 9);
  f.PutPair(0x004, 10, 0, 0);
  f.Put(0x018, 0, 27, 0x78280A);
  for (uint8_t shift : {0, 8, 16, 24}) {
    f.Put(0x01C, shift, 6, 2);
  }
  f.PutPair(0x020, 10, 3, 3);
  const int64_t step = DrusaRound(32 * config.rgsStep[secondPair ? 0 : 1]);
  for (uint8_t shift : {0, 5, 10, 15}) {
    f.Put(0x024, shift, 5, step);
  }

  WriteLensFields(camA, camB, f);
  for (uint32_t word = 0x5B0; word <= 0x8AC; word += 4) {
    f.Put(word, 0, 20, 0);
  }
  // One less than the rounded principal point, wrapping as the field would.
  const int64_t cxA = base::WrappingAdd<int64_t>(DrusaRound(camA.cx / camA.pixelScale), -1);
  const int64_t cyA = base::WrappingAdd<int64_t>(DrusaRound(camA.cy / camA.pixelScale), -1);
  for (uint32_t word = 0x02C; word <= 0x038; word += 4) {
    f.PutPair(word, 11, cxA, cyA);
  }
  f.PutPair(0x008, 10, int64_t{outWidth} - 1, int64_t{outHeight} - 1);
  f.PutPair(0x028, 12, 0x7FF, 0x7FF);
  const uint32_t pairWord = secondPair ? 0x01010001 : 0x04010001;
  f.SetWord(0x010, pairWord);
  f.SetWord(0x014, pairWord);

  f.Put(0x000, 0, 1, 1);
  f.Put(0x000, 1, 2, halfPixel || flatPreset ? 0 : 1);
  f.Put(0x000, 3, 1, beta >= 0 ? 1 : 0);
  f.Put(0x000, 4, 1, 0);
  f.Put(0x000, 5, 3, secondPair ? (flatPreset ? 0 : 1) : 5);
  f.Put(0x000, 12, 6, outputUnits);
  if (secondPair) {
    f.Put(0x000, 18, 1, 0);
  } else {
    f.Put(0x000, 18, 2, 3);
  }
  return 0;
}

}  // namespace irisk
