// The prediction configuration: where the engine searches each reference pixel's match. The
// range of displacements that the depth range allows, a plane-induced homography for each end of
// that range, the epipolar coefficients, three radial-correction tables with their descriptors,
// the matching window's per-position parameters and the RG block's search words. Target-camera
// coordinates are relative to the search origin, which the build leaves in the shift parameters.
// Also the GMS block, which bounds the list of matched points that the calibration fittings read.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"

namespace irisk {

namespace {

// The normal of a plane of constant depth, used wherever a homography is taken at one end of the
// depth range.
constexpr Vector3 kDepthAxis{{0, 0, 1}};

/// The inverse by cofactors.
Matrix3 Inverse(const Matrix3& m) {
  Matrix3 c;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned k = 0; k < 3; ++k) {
      // Taking the next two indices cyclically builds the cofactor's sign in. For r = 0, k = 1 the
      // product is m12 * m20 - m10 * m22, already the negated minor.
      const unsigned r1 = (r + 1) % 3;
      const unsigned r2 = (r + 2) % 3;
      const unsigned k1 = (k + 1) % 3;
      const unsigned k2 = (k + 2) % 3;
      // The cofactor of (r, k), written transposed.
      c(k, r) = m(r1, k1) * m(r2, k2) - m(r1, k2) * m(r2, k1);
    }
  }
  // Expands along the first row of m; its cofactors stand in the first column of c because c is
  // transposed. The matrix must be invertible, as the determinant is divided by unchecked.
  const double det = m(0, 0) * c(0, 0) + m(0, 1) * c(1, 0) + m(0, 2) * c(2, 0);
  for (double& v : c.v) {
    v /= det;
  }
  return c;
}

void Normalise(Matrix3& h) {
  // A homography is defined up to scale, so this leaves the mapping unchanged while fixing the
  // last element at 1, which the fixed-point formats of WriteMatrix rely on. The element must not
  // be zero.
  const double s = h(2, 2);
  for (double& v : h.v) {
    v /= s;
  }
}

/// A 3 x 3 matrix's nine words: the first row's two gains at 2^x0, its offset at 2^x2, the
/// second row's at 2^19 and 2^8, the third row's at 2^35 and 2^22.
void WriteMatrix(drusaRegs_t& regs, uint32_t at, const Matrix3& m, int rowZeroGain,
                 int rowZeroOffset) {
  // Each row has its own binary point: with these exponents a second-row gain of 1.0 is stored as
  // 524288, and the 1.0 that normalising leaves in the last element as 4194304, which fits its 24
  // bits.
  const int gain[3] = {rowZeroGain, 19, 35};
  const int offset[3] = {rowZeroOffset, 8, 22};
  for (unsigned r = 0; r < 3; ++r) {
    // Three words to a row make 36 bytes a matrix, which is why the callers' addresses are 0x24
    // apart.
    const uint32_t row = at + 12 * r;
    const uint8_t gainWidth = r == 2 ? 32 : 31;
    DrusaWriteFixed(regs, {row, 0, gainWidth}, m(r, 0), gain[r]);
    DrusaWriteFixed(regs, {row + 4, 0, gainWidth}, m(r, 1), gain[r]);
    DrusaWriteFixed(regs, {row + 8, 0, static_cast<uint8_t>(r == 2 ? 24 : 22)}, m(r, 2), offset[r]);
  }
}

/// Centre, edge and corner of a 3 x 3 neighbourhood, position k in row-major order.
int16_t TapAt(const int16_t (&taps)[3], unsigned k) {
  if (k == 4) {
    return taps[0];
  }
  // Odd positions 1, 3, 5 and 7 touch the centre by an edge; 0, 2, 6 and 8 are the corners.
  return k % 2 == 1 ? taps[1] : taps[2];
}

// Rounds towards minus infinity where plain division would round towards zero: -1 gives -1 and -9
// gives -2.
int64_t FloorDiv8(int64_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

}  // namespace

// Returns the smallest and largest displacement, target minus reference, first in x and then in y.
// It does not read the search shift, so it can run before the shift is chosen.
sSearchRange RegsUpdateImpl::SearchRange() {
  const PCEDepthConfig& config = *config_;
  // A configured range is returned as it stands, without the margins that are added to a computed
  // one.
  if (config.rangeFromGeometry == 0) {
    return {config.searchRange[0], config.searchRange[1], config.searchRange[2],
            config.searchRange[3]};
  }
  CamParams& cam0 = calib_.cam[0];
  const double w = cam0.width;
  const double h = cam0.height;
  const bool direct = config.cropMode != 0 || config.rotatedMode != 0;
  // Starts inverted, so that the first projected point sets both ends.
  sSearchRange range{INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (double depth : {config.maxDepth, config.minDepth}) {
    // A 4 by 4 grid that includes the image corners: a width of 640 gives x = 0, 213, 426 and 639.
    for (unsigned i = 0; i < 16; ++i) {
      const double x = (w - 1) * (i % 4) / 3;
      const double y = (h - 1) * (i / 4) / 3;
      double xt = 0;
      double yt = 0;
      if (direct) {
        RegsUpdate_ApplyHomographyBetweenCams(depth, kDepthAxis, cam0, calib_.cam[1], x, y, xt, yt);
      } else if (config.swapCams != 0) {
        double xr = 0;
        double yr = 0;
        // With swapped cameras the pixel first crosses the calibration plane into camera 3. The
        // result is then used unchanged as a pixel of camera 2, from which the depth under test
        // leads to camera 1.
        RegsUpdate_ApplyHomographyBetweenCams(calib_.planeDist, calib_.planeNormal, cam0,
                                              calib_.cam[3], x, y, xr, yr);
        RegsUpdate_ApplyHomographyBetweenCams(depth, kDepthAxis, calib_.cam[2], calib_.cam[1], xr,
                                              yr, xt, yt);
      } else {
        double xr = 0;
        double yr = 0;
        // The usual order is the reverse: the depth under test leads to camera 2, and that pixel,
        // read as one of camera 3, crosses the calibration plane into camera 1.
        RegsUpdate_ApplyHomographyBetweenCams(depth, kDepthAxis, cam0, calib_.cam[2], x, y, xr, yr);
        RegsUpdate_ApplyHomographyBetweenCams(calib_.planeDist, calib_.planeNormal, calib_.cam[3],
                                              calib_.cam[1], xr, yr, xt, yt);
      }
      // fmin and fmax pass over a NaN, so a point that fails to project does not spoil the range;
      // if none projects, the range stays infinite.
      range.xMin = std::fmin(range.xMin, xt - x);
      range.xMax = std::fmax(range.xMax, xt - x);
      range.yMin = std::fmin(range.yMin, yt - y);
      range.yMax = std::fmax(range.yMax, yt - y);
    }
  }
  // Rounds outwards so that no sampled displacement is lost: with a margin of 2, -50.3 to 10.2
  // becomes -53 to 13.
  return {std::floor(range.xMin - config.rangeMarginX), std::ceil(range.xMax + config.rangeMarginX),
          std::floor(range.yMin - config.rangeMarginY),
          std::ceil(range.yMax + config.rangeMarginY)};
}

// Needs shiftParams_ to be final, since the target camera is moved by it. The tables and the RG
// search words use the same shift and must agree with these matrices.
void RegsUpdateImpl::WritePredictionMatrices() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  CamParams& cam0 = calib_.cam[0];
  // A copy, because moving the principal point in calib_ would disturb its other readers.
  CamParams target;
  CopyCamParams(target, calib_.cam[1]);
  // The principal point is in units of pixelScale per pixel. A shift of -212 raises it by 212
  // pixels, so a match displaced by -212 lands on the reference pixel's own coordinates.
  target.cx -= target.pixelScale * shiftParams_.shiftX;
  target.cy -= target.pixelScale * shiftParams_.shiftY;
  const bool stereo = isAllStereo();
  const double other = stereo ? calib_.cam[1].T[0] : calib_.cam[2].T[0];
  // The side on which the other camera lies decides which depth end becomes the first homography,
  // keeping the order of the two consistent when the baseline changes direction.
  const double dA = cam0.T[0] < other ? config.minDepth : config.maxDepth;
  const double dB = cam0.T[0] < other ? config.maxDepth : config.minDepth;
  Matrix3 h1;
  Matrix3 h2;
  Matrix3 f;
  if (stereo) {
    RegsUpdate_calcHomographyCoefficients(cam0, target, dA, h1);
    RegsUpdate_calcHomographyCoefficients(cam0, target, dB, h2);
    RegsUpdate_CalcFundamentalMatrix(cam0, target, f);
  } else {
    // The chain below runs from p through camera 2 and camera 3 to q. When the cameras are swapped
    // it runs from target to reference and is turned round at the end.
    const bool swapped = config.swapCams != 0;
    CamParams& p = swapped ? target : cam0;
    CamParams& q = swapped ? cam0 : target;
    Matrix3 u;
    Matrix3 v;
    Matrix3 o;
    Matrix3 wm;
    Matrix3 f0;
    RegsUpdate_calcHomographyCoefficients(p, calib_.cam[2], dA, u);
    RegsUpdate_calcHomographyCoefficients(p, calib_.cam[2], dB, v);
    RegsUpdate_calcHomographyCoefficients(calib_.cam[3], q, calib_.planeNormal, calib_.planeDist,
                                          o);
    RegsUpdate_calcHomographyCoefficients(q, calib_.cam[3], calib_.planeNormal, calib_.planeDist,
                                          wm);
    RegsUpdate_CalcFundamentalMatrix(p, calib_.cam[2], f0);
    // Applied right to left: p to camera 2 at one depth end, then camera 3 to q through the
    // calibration plane.
    h1 = Product(o, u);
    h2 = Product(o, v);
    // f0 relates a pixel of p to one of camera 2. Carrying q's pixel there with wm puts the
    // transposed wm on the left, so f relates p and q directly.
    f = Product(Transposed(wm), f0);
    if (swapped) {
      // Back from the target to the reference: each depth's product inverted.
      f = Transposed(f);
      // The ends also change places, the first homography being the inverse of the old second. It
      // is held in a temporary because h1 is still needed while h2 is overwritten.
      const Matrix3 first = Inverse(h2);
      h2 = Inverse(h1);
      h1 = first;
    }
  }
  Normalise(h1);
  Normalise(h2);
  Matrix3 g;
  const double f12 = f(1, 2);
  for (unsigned c = 0; c < 3; ++c) {
    // For a reference point x, the rows of f times x give the line aX + bY + c = 0 in the target.
    // Solved for Y this is (-aX - c) / b, so the rows of g hold -a, -c and b. Dividing them all by
    // f12 cancels in the quotient and makes the last element 1; f12 must not be zero.
    g(0, c) = -f(0, c) / f12;
    g(1, c) = -f(2, c) / f12;
    g(2, c) = f(1, c) / f12;
  }
  WriteMatrix(regs, 0xA078, h1, 19, 8);
  WriteMatrix(regs, 0xA09C, h2, 19, 8);
  // The same coefficients go to both blocks, with ten more fraction bits in the first row than the
  // homographies have.
  WriteMatrix(regs, 0xA0C0, g, 29, 18);
  WriteMatrix(regs, 0xA0E4, g, 29, 18);
}

void RegsUpdateImpl::WritePredictionWindow() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  for (unsigned k = 0; k < 9; ++k) {
    const uint32_t word = 0xA000 + 4 * k;
    // Even-numbered tap sets are negated, so a lower limit of -5 is stored as the magnitude 5. The
    // upper four fields have four bits each and hold at most 15.
    DrusaWrite(regs, {word, 0, 8}, -TapAt(config.predTaps[0], k));
    DrusaWrite(regs, {word, 8, 8}, TapAt(config.predTaps[1], k));
    DrusaWrite(regs, {word, 16, 4}, -TapAt(config.predTaps[2], k));
    DrusaWrite(regs, {word, 20, 4}, TapAt(config.predTaps[3], k));
    DrusaWrite(regs, {word, 24, 4}, -TapAt(config.predTaps[4], k));
    DrusaWrite(regs, {word, 28, 4}, TapAt(config.predTaps[5], k));
    // The built-in presets leave sets 6 and 7 at zero.
    DrusaWrite(regs, {0xA024 + 4 * k, 0, 4}, -TapAt(config.predTaps[6], k));
    DrusaWrite(regs, {0xA024 + 4 * k, 4, 4}, -TapAt(config.predTaps[7], k));
    // Stored in quarters and with the sign kept: -5 becomes -20, which is 0xEC in the 8-bit field.
    DrusaWrite(regs, {0xA04C + 4 * k, 0, 8}, 4 * TapAt(config.predScaleTaps[0], k));
    DrusaWrite(regs, {0xA04C + 4 * k, 8, 8}, 4 * TapAt(config.predScaleTaps[1], k));
  }
  const int64_t w = calib_.cam[0].width;
  const int64_t h = calib_.cam[0].height;
  // The index of the last 8-pixel block that a span reaches: a span of 1 over 640 by 480 gives 639
  // / 8 = 79 and 479 / 8 = 59. The order is x, y, x, y, while predBlockSpan holds both x spans
  // first.
  const int64_t blocks[4] = {
      FloorDiv8(config.predBlockSpan[0] * w - 1), FloorDiv8(config.predBlockSpan[2] * h - 1),
      FloorDiv8(config.predBlockSpan[1] * w - 1), FloorDiv8(config.predBlockSpan[3] * h - 1)};
  for (uint32_t i = 0; i < 4; ++i) {
    DrusaWrite(regs, {0xA048, static_cast<uint8_t>(8 * i), 8}, blocks[i]);
    DrusaWrite(regs, {0xA070, static_cast<uint8_t>(8 * i), 8}, blocks[i]);
  }
  // In sixteenths, the first one negated: offsets of 0.5 are written as -8 and 8.
  DrusaWrite(regs, {0xA074, 0, 8}, DrusaRound(-16 * config.predFineOffset[0]));
  DrusaWrite(regs, {0xA074, 8, 8}, DrusaRound(16 * config.predFineOffset[1]));
}

void RegsUpdateImpl::WritePredictionTables() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  CamParams& cam0 = calib_.cam[0];
  CamParams& cam1 = calib_.cam[1];
  // With swapped cameras the target's tables are scaled by the reference camera's pixel size.
  const double targetScale = config.swapCams != 0 ? cam0.pixelScale : cam1.pixelScale;
  struct sTable {
    CamParams* cam;
    double scale;
    bool undistort;
  };
  const sTable tables[3] = {
      {&cam0, cam0.pixelScale, true}, {&cam1, targetScale, true}, {&cam1, targetScale, false}};
  // Filled by the table builder and written into the descriptors below, so the tables have to come
  // first.
  double norms[3] = {};
  for (uint32_t t = 0; t < 3; ++t) {
    const MatrixNxPts lut = RegsUpdate_buildLUTForVaq3708(
        static_cast<uint32_t>(tables[t].cam->numRadii), tables[t].cam->idealRadii,
        tables[t].cam->distortedRadii, 64, 14, tables[t].scale, -1.0, 0.7, 11, tables[t].undistort,
        &norms[t], 1, 1, 0);
    // Tables lie 0x100 bytes apart, which is exactly 64 words, the size asked of the builder.
    for (uint32_t k = 0; k < lut.cols; ++k) {
      DrusaWriteFixed(regs, {0xA200 + 0x100 * t + 4 * k, 0, 16}, lut.data[k], 15);
    }
  }
  // Dividing by the pixel size turns the centre into whole pixels; for the target the search shift
  // then comes off, as in WritePredictionMatrices.
  const int64_t x0 = DrusaRound(cam0.cx / cam0.pixelScale);
  const int64_t y0 = DrusaRound(cam0.cy / cam0.pixelScale);
  // The fields keep the low bits, so a centre that saturated wraps rather than overflows.
  const int64_t x1 =
      base::WrappingSubtract(DrusaRound(cam1.cx / cam1.pixelScale), shiftParams_.shiftX);
  const int64_t y1 =
      base::WrappingSubtract(DrusaRound(cam1.cy / cam1.pixelScale), shiftParams_.shiftY);
  struct sDescriptor {
    uint32_t at;
    int64_t x;
    int64_t y;
    double norm;
  };
  // Descriptor 0xA118 goes with the distorting table 3, 0xA128 with table 2.
  for (const sDescriptor& d :
       {sDescriptor{0xA108, x0, y0, norms[0]}, sDescriptor{0xA118, x1, y1, norms[2]},
        sDescriptor{0xA128, x1, y1, norms[1]}}) {
    DrusaWrite(regs, {d.at, 0, 12}, d.x);
    DrusaWrite(regs, {d.at, 16, 12}, d.y);
    DrusaWrite(regs, {d.at + 4, 0, 13}, 2000);
    DrusaWrite(regs, {d.at + 4, 16, 13}, 2000);
    DrusaWrite(regs, {d.at + 8, 0, 13}, -2000);
    DrusaWrite(regs, {d.at + 8, 16, 13}, -2000);
    const int64_t norm = base::SaturatingCast<int64_t>(d.norm);
    DrusaWrite(regs, {d.at + 12, 0, 15}, norm);
    DrusaWrite(regs, {d.at + 12, 16, 15}, norm);
  }
}

// The order matters: the range comes first, the shift is derived from it, and the matrices, tables
// and RG words are then all expressed relative to that shift.
int RegsUpdateImpl::ProducePredictionConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const sSearchRange range = SearchRange();
  // The configured shift stands unless the preset is all-stereo, where it is replaced from the
  // range.
  shiftParams_.shiftX = config.searchShiftX;
  shiftParams_.shiftY = config.searchShiftY;
  if (isAllStereo()) {
    // 127 is the largest signed value of the 8-bit vertical fields written below. Beyond it the
    // origin moves to yMin, so the stored range starts at 0.
    if (range.yMax > 127) {
      shiftParams_.shiftY = base::SaturatingCast<int16_t>(range.yMin);
    }
    // Held to 32 bits first, so that a range without bounds rounds without overflowing; the
    // shift ends in 16 bits anyway.
    const int64_t left = std::clamp<int64_t>(
        base::SaturatingCast<int64_t>(std::floor(range.xMin) - 10), INT32_MIN, INT32_MAX);
    // A multiple of four at least ten pixels left of the range.
    const int64_t shift =
        base::WrappingMultiply<int64_t>(left >= 0 ? left / 4 : -((-left + 3) / 4), 4);
    // Traced for xMin = -200: left is -210, the division rounds down to -53, and the shift is
    // -212. The range's lower end is then stored as 12.
    shiftParams_.shiftX = static_cast<int16_t>(std::clamp<int64_t>(shift, INT16_MIN, INT16_MAX));
  }
  // When prediction is off only its three enable bits are cleared. The matrices, window and tables
  // are not written, but the RG search words below still are.
  if (config.predictionEnable == 0) {
    DrusaSetBit(regs, 0x911C, 27, false);
    DrusaSetBit(regs, 0x911C, 28, false);
    DrusaSetBit(regs, 0x90A0, 19, false);
  } else {
    WritePredictionMatrices();
    WritePredictionWindow();
    WritePredictionTables();
    DrusaSetBit(regs, 0x911C, 27, true);
    DrusaSetBit(regs, 0x911C, 28, true);
    DrusaSetBit(regs, 0x90A0, 19, config.predictionMode != 0);
  }

  const double sx = shiftParams_.shiftX;
  const double sy = shiftParams_.shiftY;
  for (uint32_t o : {0x90D0u, 0x90D4u}) {
    // Relative to the search origin: -200 to 200 with a shift of -212 becomes 12 to 412, which
    // fits nine bits.
    DrusaWrite(regs, {o, 0, 9}, DrusaRound(range.xMin - sx));
    DrusaWrite(regs, {o, 16, 9}, DrusaRound(range.xMax - sx));
  }
  for (uint32_t o : {0x90D8u, 0x90DCu}) {
    DrusaWrite(regs, {o, 0, 8}, DrusaRound(range.yMin - sy));
    DrusaWrite(regs, {o, 16, 8}, DrusaRound(range.yMax - sy));
  }
  // The upper vertical end is rounded up to a multiple of four, without the shift: 30 becomes 32.
  DrusaWrite(regs, {drusa::kRgReadWindow, 0, 11},
             base::WrappingMultiply<int64_t>(DrusaCeil(range.yMax / 4), 4));
  // The origin itself, kept to the field's low bits: -212 is stored as 0xF2C.
  DrusaWrite(regs, {0x90CC, 0, 12}, shiftParams_.shiftX);
  DrusaWrite(regs, {0x90CC, 16, 11}, shiftParams_.shiftY);
  return 0;
}

int RegsUpdateImpl::ProduceGmsConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const unsigned p = config.preset;
  // From here on the base configuration's GMS words are overwritten field by field; the 600 in
  // 0x15004, for instance, becomes 1.
  DrusaWrite(regs, {0x15000, 0, 6}, 63);
  DrusaWrite(regs, {0x15000, 8, 5}, config.gmsParamB);
  DrusaWrite(regs, {0x15000, 16, 5}, config.gmsParamC);
  DrusaWrite(regs, {0x15000, 24, 2}, 0);
  DrusaSetBit(regs, 0x15000, 26, true);
  DrusaSetBit(regs, 0x15000, 28, false);
  DrusaWrite(regs, {0x15004, 0, 14}, 1);
  DrusaWrite(regs, {0x15008, 0, 10}, config.gmsParamA);
  DrusaSetBit(regs, 0x15008, 10, false);
  DrusaWrite(regs, {0x1500C, 5, 2}, 2);
  DrusaWrite(regs, {0x1501C, 0, 10}, 1);
  regs.At(0x15040) |= 0x1F;
  // These presets ignore gmsWindow and take their limits from the reference image.
  if (p == 13 || p == 22 || p == 25 || p == 29 || p == 30) {
    // Five pixels inside the half-size grid of the reference image.
    const uint32_t a =
        static_cast<uint32_t>(base::SaturatingCast<int32_t>(calib_.cam[0].width / 2.0 - 5));
    const uint32_t b =
        static_cast<uint32_t>(base::SaturatingCast<int32_t>(calib_.cam[0].height / 2.0 - 5));
    // The lower limit sits in the low half and the upper in the high half: a width of 640 gives
    // 320 - 5 = 315, hence 0x013B0005. The x word and the y word are each written twice.
    regs.At(0x15020) = regs.At(0x15028) = 5 | a << 16;
    regs.At(0x15024) = regs.At(0x1502C) = 5 | b << 16;
    return 0;
  }
  const uint16_t* w = config.gmsWindow;
  for (uint32_t i = 0; i < 4; ++i) {
    // Same layout, low limit first: 10 and 542 give 0x021E000A. Widening before the shift keeps
    // large limits from overflowing a signed int.
    regs.At(0x15020 + 4 * i) = w[2 * i] | uint32_t{w[2 * i + 1]} << 16;
  }
  return 0;
}

}  // namespace irisk
