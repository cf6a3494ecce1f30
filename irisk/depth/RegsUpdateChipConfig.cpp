// The chip configuration: from the projector calibration and the depth configuration, the four
// cameras and the relay plane, the scaled camera at the engine's output scale, the two camera
// pairs of the RGS-RFV blocks and the scalars derived from them (baseline, disparity offset,
// the mapping from disparity to inverse depth). It writes no register.
//
// Block IR of the calibration is the depth camera, block P the reference view of the normal mode,
// block C the third camera.

#include <cmath>
#include <cstring>
#include <utility>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

// A quarter turn about the optical axis, and its inverse.
constexpr Matrix3 kRz{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
// The transpose of kRz, which for a rotation is its inverse.
constexpr Matrix3 kRzInverse{{0, 1, 0, -1, 0, 0, 0, 0, 1}};

// Rounds up to a multiple of 16: 1080 becomes 1088, while 1088 and 0 stay as they are.
uint32_t Pad16(uint32_t n) { return (n + 15) / 16 * 16; }

uint32_t Ceil8(double x) { return static_cast<uint32_t>(DrusaCeil8(x)); }

uint32_t Truncated(double x) { return base::SaturatingCast<uint32_t>(x); }

Matrix3 MatrixOf(const double (&m)[9]) {
  Matrix3 r;
  // The length comes from the destination, so Matrix3 has to keep its elements as nine doubles in
  // the order the calibration uses.
  std::memcpy(r.v, m, sizeof r.v);
  return r;
}

Vector3 VectorOf(const double (&v)[3]) { return Vector3{{v[0], v[1], v[2]}}; }

/// Copies the block's 256 + 256 radii into the camera's own tables.
void LoadTables(CamParams& cam, const sDrusaCameraBlock& block) {
  // The copy lengths come from the block, so the camera's arrays must be at least as large as the
  // block's.
  std::memcpy(cam.idealRadii, block.idealRadius, sizeof block.idealRadius);
  std::memcpy(cam.distortedRadii, block.distortedRadius, sizeof block.distortedRadius);
  cam.numRadii = 256;
}

/// Tables that leave every radius as it is.
void IdentityTables(CamParams& cam) {
  // Two knots, (0, 0) and (1, 1), are enough for a straight line. Entries beyond them keep their
  // old contents, and numRadii is what marks them as not in use.
  cam.numRadii = 2;
  cam.idealRadii[0] = cam.distortedRadii[0] = 0;
  cam.idealRadii[1] = cam.distortedRadii[1] = 1;
}

// Copies 256 entries whatever src.numRadii says, so src must have been filled by LoadTables
// before, as it is at each call here.
void CopyOwnTables(CamParams& dst, const CamParams& src) {
  std::memcpy(dst.idealRadii, src.idealRadii, 256 * sizeof(double));
  std::memcpy(dst.distortedRadii, src.distortedRadii, 256 * sizeof(double));
  dst.numRadii = 256;
}

double LastDistorted(const sDrusaCameraBlock& block) { return block.distortedRadius[255]; }

}  // namespace

// Builds cam[0] for one of three geometries (rotated, crop, normal), completes cam[1], and then
// derives the rest from the two. The order matters: the relay cameras copy cam[1], the baseline
// needs the relay position, and the scaled camera reads cam[0] before a possible swap.
int RegsUpdateImpl::ProduceDefaultChipConfig(const sCIspCmdChDrusaCalibration& calibration) {
  const PCEDepthConfig& config = *config_;
  const sDrusaCameraBlock& ir = calibration.blockIR;
  const sDrusaCameraBlock& c = calibration.blockC;
  const sDrusaCameraBlock& pBlock = calibration.blockP;
  CamParams& cam0 = calib_.cam[0];
  CamParams& cam1 = calib_.cam[1];
  CamParams& scaled = camParams_[0];
  const Matrix3 rcal = MatrixOf(calibration.irRotation);
  const Vector3 tcal = VectorOf(calibration.irTranslation);
  const double ss = config.sensorScale;

  // Comes first because the corrected size is read right after it.
  CorrectOutputResForMultiPass();
  const uint32_t w = correctedWidth_;
  const uint32_t h = correctedHeight_;
  // Padding is taken from the configured output size, not the corrected one: a width of 1080 gives
  // 8, a multiple of 16 gives 0.
  const uint32_t padW = Pad16(config.outWidth) - config.outWidth;
  const uint32_t padH = Pad16(config.outHeight) - config.outHeight;
  const double p = ir.pixelSize;
  const double nw = calibration.irNative.nativeWidth;
  const double nh = calibration.irNative.nativeHeight;

  if (config.rotatedMode != 0) {
    const bool wideFirst = config.preset == 29 || config.preset == 30;
    // After the quarter turn the output height normally runs along the sensor's width, so a, the
    // extent compared with nw, is h. Presets 29 and 30 compare w with nw instead.
    const uint32_t a = wideFirst ? w : h;
    const uint32_t b = wideFirst ? h : w;
    const double s1 = a / nw;
    const double s2 = b / nh;
    // One scale has to serve both axes, so the harmonic mean of the two is taken: 0.5 and 0.25
    // give 0.333.
    const double harmonic = 2 * s1 * s2 / (s1 + s2);
    cam1.pixelScale = c.pixelSize / harmonic;
    cam0.pixelScale = ir.pixelSize / harmonic;
    // Both cameras are turned in this mode, so the rotation between them is re-expressed in turned
    // axes by multiplying on both sides, while the translation is turned once.
    cam0.R = Product(Product(kRz, rcal), Transposed(kRz));
    cam0.T = Product(kRz, tcal);
    cam1.width = b + 40;
    cam1.height = a + 40;
    cam0.width = w;
    cam0.height = h;
    // The principal points turn with the image.
    cam0.cx = cam0.pixelScale * w - ir.principalY;
    // A point (x, y) moves to (extent - y, x): the old x becomes the new y unchanged, and only the
    // new x depends on the size of the image.
    cam0.cy = ir.principalX;
    cam1.cx = cam1.pixelScale * (b + 40) - c.principalY;
    cam1.cy = c.principalX;
    for (CamParams* cam : {&cam0, &cam1}) {
      // Must be computed before width is rounded up, or it would be 0. A width of 1080 yields 8
      // added columns and moves cx by 8 pixels; cy needs no such shift.
      const uint32_t added = Pad16(cam->width) - cam->width;
      cam->width = Pad16(cam->width);
      cam->height = Pad16(cam->height);
      cam->calibWidth = cam->width;
      cam->calibHeight = cam->height;
      cam->cx += cam->pixelScale * added;  // the added columns lie on the left
    }
    cam1.maxRadius = LastDistorted(c);
    LoadTables(cam1, c);
    cam1.f = c.focalLength;
    cam1.R = kIdentity3;
    LoadTables(cam0, ir);
    cam0.maxRadius = LastDistorted(ir);
    cam0.f = ir.focalLength;

    scaled.width = w / 2;
    scaled.height = h / 2;
    scaled.f = ir.focalLength;
    scaled.pixelScale = 2 * cam0.pixelScale;
    // Takes back the shift for the padding columns, since the scaled image is half of the unpadded
    // size. The amount is recomputed from w because cam0.width is already padded.
    scaled.cx = cam0.cx - cam0.pixelScale * (Pad16(w) - w);
    scaled.cy = cam0.cy;
    scaled.T = cam0.T;
    scaled.R = cam0.R;
    CopyOwnTables(scaled, cam0);
    scaled.maxRadius = scaled.distortedRadii[255];
  } else if (config.cropMode != 0) {
    cam0.width = cam0.calibWidth = Pad16(config.outWidth);
    cam0.height = cam0.calibHeight = Pad16(config.outHeight);
    cam0.f = ir.focalLength;
    // The image is turned, so the crop's width is spread over the output's height: 1280 sensor
    // pixels over 640 rows make each output pixel two sensor pixels large.
    const double u = ir.pixelSize * config.cropWidth / config.outHeight;
    cam0.pixelScale = u;
    const double wc = config.outWidth;
    const double hc = config.outHeight;
    // The crop is centred on the sensor, so the principal point within it is principalY less half
    // of what is cut away. The turn mirrors that axis, hence the subtraction from the image
    // extent, and padW accounts for padding on the left. An even width contributes its full value,
    // an odd one half a pixel less: 551 gives 550.5.
    cam0.cx =
        u * (padW + std::floor(wc / 2) + wc / 2) - ir.principalY + p * (nh - config.cropHeight) / 2;
    // This axis is not mirrored. For an even height the bracket is just padH, for an odd one padH
    // - 0.5.
    cam0.cy =
        u * (padH + std::floor(hc / 2) - hc / 2) + ir.principalX + p * (config.cropWidth - nw) / 2;
    cam0.T = tcal;
    // Only the depth camera is turned here; the reference view keeps its own axes. So the turn is
    // applied on one side and the translation stays as calibrated, unlike in the rotated mode.
    cam0.R = Product(rcal, kRzInverse);
    // Half the diagonal of the native sensor, where the other modes use the last distorted radius
    // of the table.
    cam0.maxRadius = std::sqrt((p * nw / 2) * (p * nw / 2) + (p * nh / 2) * (p * nh / 2));
    LoadTables(cam0, ir);
  } else {
    cam0.maxRadius = LastDistorted(c);
    LoadTables(cam0, c);
    cam0.f = c.focalLength;
    cam0.cx = c.principalX;
    cam0.cy = c.principalY;
    cam0.T = Vector3{};
    cam0.R = kIdentity3;
    cam1.R = kIdentity3;
    // SetRelayCameras assigns a rotation to cam[2] but not to cam[3], so the normal mode sets it
    // here.
    calib_.cam[3].R = kIdentity3;
    cam0.calibWidth = calibration.cNative.nativeWidth;
    cam0.calibHeight = calibration.cNative.nativeHeight;
    cam0.width = Ceil8(ss * calibration.cNative.nativeWidth);
    cam0.height = Ceil8(ss * calibration.cNative.nativeHeight);
    cam0.pixelScale = c.pixelSize / ss;
    cam1.maxRadius = LastDistorted(pBlock);
    LoadTables(cam1, pBlock);
    cam1.f = pBlock.focalLength;
  }

  cam1.T = Vector3{};
  // The margins are kept in eight bits, so the calibration's values have to lie within 0 to 255.
  marginLeft_ = static_cast<uint8_t>(calibration.marginLeft);
  marginRight_ = static_cast<uint8_t>(calibration.marginRight);

  // Rotated mode takes precedence when both flags are set, here as in the branches above.
  if (config.cropMode != 0 && config.rotatedMode == 0) {
    SetCropReferenceView(calibration);
  } else if (config.preset == 22 || config.preset == 25 || config.preset == 29 ||
             config.preset == 30) {
    shiftParams_.scale = ss;
  } else {
    // The margins widen the view on both sides, but only the left one moves the principal point:
    // margins of 8 and 16 turn 1280 columns into 1304 and shift cx by 8 sensor pixels.
    cam1.calibWidth = marginLeft_ + calibration.cNative.nativeWidth + marginRight_;
    cam1.calibHeight = calibration.cNative.nativeHeight;
    cam1.width = Ceil8(ss * cam1.calibWidth);
    cam1.height = Ceil8(ss * cam1.calibHeight);
    cam1.pixelScale = pBlock.pixelSize / ss;
    cam1.cx = pBlock.principalX + pBlock.pixelSize * marginLeft_;
    cam1.cy = pBlock.principalY;
    shiftParams_.scale = ss;
  }

  SetRelayCameras(calibration);
  const bool normalMode = config.rotatedMode == 0 && config.cropMode == 0;
  // In normal mode cam0 sits at the origin and the baseline is the relay camera's x position.
  // Otherwise cam1 sits at the origin, so a cam0 x of -50 gives a baseline of 50.
  baseline_ = (normalMode ? calib_.cam[2].T[0] : cam1.T[0]) - cam0.T[0];
  SetScaledCamera(calibration, padW, padH);

  // The swap waits until the baseline and the scaled camera have been taken from the unswapped
  // pair. SetCommonChipCfg and ProduceBaseConfig work on the swapped one.
  if (config.swapCams != 0) {
    std::swap(cam0, cam1);
  }
  // The window size must be even. On this failure the cameras and the baseline have already been
  // replaced, while the values from SetCommonChipCfg have not been updated.
  if (config.rgWindowSize % 2 != 0) {
    return -101;
  }
  SetCommonChipCfg();
  return 0;
}

void RegsUpdateImpl::SetCropReferenceView(const sCIspCmdChDrusaCalibration& calibration) {
  const PCEDepthConfig& config = *config_;
  const sDrusaCameraBlock& c = calibration.blockC;
  CamParams& cam1 = calib_.cam[1];
  // Overrides the margins the caller has just taken from the calibration, as the crop view is not
  // widened.
  marginLeft_ = 0;
  marginRight_ = 0;
  cam1.T = Vector3{};
  cam1.calibWidth = calibration.cNative.nativeWidth;
  cam1.calibHeight = calibration.cNative.nativeHeight;
  // A refScale of 0 asks for a derived scale. That path needs calibCopy_ filled and the pixelScale
  // that the crop branch gave cam[0].
  double s = config.refScale;
  if (s == 0) {
    // The reference camera at the depth camera's angular resolution, in steps of 1/32.
    const double focal = calibCopy_.blockIR.focalLength / calib_.cam[0].pixelScale;
    // focal is the depth camera's focal length in pixels, and the bracket is the inverse of the
    // reference camera's. With 610 and 1200 pixels the product is 16.27, which rounds to 16 and
    // gives 0.5.
    s = static_cast<double>(DrusaRound(32 * focal * (c.pixelSize / c.focalLength))) / 32;
  }
  shiftParams_.scale = s;
  cam1.width = Ceil8(s * calibration.cNative.nativeWidth);
  cam1.height = Ceil8(s * calibration.cNative.nativeHeight);
  cam1.pixelScale = c.pixelSize / s;
  cam1.f = c.focalLength;
  cam1.cx = c.principalX;
  cam1.cy = c.principalY;
  cam1.R = kIdentity3;
  // The limit here is the last ideal radius, whereas other cameras built from block C take the
  // last distorted one.
  cam1.maxRadius = c.idealRadius[255];
  LoadTables(cam1, c);
}

// The relay cameras borrow the lens and image size of cam[1], which must therefore be complete,
// and differ from it in position and radius tables.
void RegsUpdateImpl::SetRelayCameras(const sCIspCmdChDrusaCalibration& calibration) {
  CamParams& cam1 = calib_.cam[1];
  CamParams& cam2 = calib_.cam[2];
  CamParams& cam3 = calib_.cam[3];
  calib_.planeDist = calibration.planeDist;
  calib_.planeNormal = VectorOf(calibration.planeNormal);
  cam2.T = VectorOf(calibration.relayPosition);
  cam3.T = VectorOf(calibration.secondRelayPosition);
  cam2.R = MatrixOf(calibration.relayRotation);
  for (CamParams* cam : {&cam2, &cam3}) {
    cam->f = cam1.f;
    cam->cx = cam1.cx;
    cam->cy = cam1.cy;
    cam->width = cam1.width;
    cam->height = cam1.height;
    cam->maxRadius = cam1.maxRadius;
    cam->pixelScale = cam1.pixelScale;
  }
  IdentityTables(cam2);
  cam3.numRadii = 256;
  for (int i = 0; i < 256; ++i) {
    // Both tables are equal entry by entry, with 1 at indices 1 and 255 and 0 elsewhere, so they
    // start like IdentityTables and also end in 1.
    cam3.idealRadii[i] = cam3.distortedRadii[i] = i == 1 || i == 255 ? 1 : 0;
  }
}

// The first case wins over the others. In rotated mode without rotatedScaledCam no case applies,
// and the scaled camera keeps what the rotated branch of ProduceDefaultChipConfig stored.
void RegsUpdateImpl::SetScaledCamera(const sCIspCmdChDrusaCalibration& calibration, uint32_t padW,
                                     uint32_t padH) {
  const PCEDepthConfig& config = *config_;
  const sDrusaCameraBlock& ir = calibration.blockIR;
  const sDrusaCameraBlock& c = calibration.blockC;
  const CamParams& cam0 = calib_.cam[0];
  CamParams& scaled = camParams_[0];
  const double p = ir.pixelSize;
  if (config.rotatedScaledCam != 0) {
    scaled.width = Truncated(config.scaledCamWidth);
    scaled.height = Truncated(config.scaledCamHeight);
    scaled.T = VectorOf(calibration.irTranslation);
    const double u = ir.pixelSize * config.cropWidth / scaled.height;
    scaled.pixelScale = u;
    const double a = u * scaled.width / 2;
    const double cHalf = u * scaled.height / 2;
    // When g is added to cHalf below, cHalf cancels, leaving the principal point's x within the
    // centred crop. Likewise a - k is the full width of the image less the principal point's y
    // within the crop.
    const double g =
        p * config.cropWidth / 2 + ir.principalX - p * calibration.irNative.nativeWidth / 2 - cHalf;
    const double k =
        ir.principalY - p * calibration.irNative.nativeHeight / 2 + p * config.cropHeight / 2 - a;
    scaled.cx = a - k;
    scaled.cy = cHalf + g;
    scaled.R = Product(MatrixOf(calibration.irRotation), kRzInverse);
    scaled.f = ir.focalLength;
    LoadTables(scaled, ir);
  } else if (config.cropMode != 0 && config.rotatedMode == 0) {
    scaled.width = Truncated(config.scaledCamWidth);
    scaled.height = Truncated(config.scaledCamHeight);
    scaled.f = cam0.f;
    // Keeps the total width covered by cam0, padding included: going from 1088 to 544 columns
    // doubles the pixel. Both axes share this value, so height plays no part in it.
    scaled.pixelScale = cam0.pixelScale * cam0.width / scaled.width;
    // Removes the padding offsets that the crop branch put into cam0's principal point.
    scaled.cx = cam0.cx - cam0.pixelScale * padW;
    scaled.cy = cam0.cy - cam0.pixelScale * padH;
    scaled.T = cam0.T;
    scaled.R = cam0.R;
    const Matrix3& r = scaled.R;
    // Angles about x, y and z in thousandths of a radian: an identity rotation gives three zeros,
    // a quarter turn about z gives about 1571 in the last. Using hypot keeps the middle angle
    // within a quarter turn either way.
    scaled.angles = Vector3{{1000 * std::atan2(r(2, 1), r(2, 2)),
                             1000 * std::atan2(-r(2, 0), std::hypot(r(2, 1), r(2, 2))),
                             1000 * std::atan2(r(1, 0), r(0, 0))}};
    CopyOwnTables(scaled, cam0);
    scaled.maxRadius = cam0.maxRadius;
  } else if (config.rotatedMode == 0) {
    scaled.width = 552;
    scaled.height = 656;
    scaled.T = Vector3{};
    scaled.R = kIdentity3;
    // The full native width is fitted into 552 columns, so 1104 native columns would give pixels
    // twice as large. The principal point is a length on the sensor and does not change with the
    // pixel count.
    scaled.pixelScale = c.pixelSize * calibration.cNative.nativeWidth / 552;
    scaled.cx = c.principalX;
    scaled.cy = c.principalY;
    scaled.f = c.focalLength;
    IdentityTables(scaled);
  }
}

// A shorter route with the depth camera as cam[0] and block C as cam[1], without rotation, crop,
// margins or swap. It sets neither the plane distance nor shiftParams_.scale, so whatever uses
// them afterwards sees their earlier values.
int RegsUpdateImpl::ProduceDefaultChipConfigWq218WSWPP(
    const sCIspCmdChDrusaCalibration& calibration) {
  const double ss = config_->sensorScale;
  const sDrusaCameraBlock& ir = calibration.blockIR;
  const sDrusaCameraBlock& c = calibration.blockC;
  CamParams& cam0 = calib_.cam[0];
  CamParams& cam1 = calib_.cam[1];
  CamParams& scaled = camParams_[0];
  CorrectOutputResForMultiPass();

  cam1.f = c.focalLength;
  cam1.cx = c.principalX;
  cam1.cy = c.principalY;
  LoadTables(cam1, c);
  cam1.maxRadius = LastDistorted(c);
  cam1.T = Vector3{};
  cam1.R = kIdentity3;
  cam1.calibWidth = calibration.cNative.nativeWidth;
  cam1.calibHeight = calibration.cNative.nativeHeight;
  // Rounding to a whole number first keeps a small excess from costing eight more pixels: 640.3
  // becomes 640 and not 648.
  cam1.width = Ceil8(static_cast<double>(DrusaRound(ss * calibration.cNative.nativeWidth)));
  cam1.height = Ceil8(static_cast<double>(DrusaRound(ss * calibration.cNative.nativeHeight)));
  cam1.pixelScale = c.pixelSize / ss;

  cam0.f = ir.focalLength;
  cam0.cx = ir.principalX;
  cam0.cy = ir.principalY;
  LoadTables(cam0, ir);
  cam0.maxRadius = LastDistorted(ir);
  cam0.T = VectorOf(calibration.irTranslation);
  cam0.R = MatrixOf(calibration.irRotation);
  cam0.calibWidth = calibration.irNative.nativeWidth;
  cam0.calibHeight = calibration.irNative.nativeHeight;
  cam0.width = Ceil8(static_cast<double>(DrusaRound(ss * calibration.irNative.nativeWidth)));
  cam0.height = Ceil8(static_cast<double>(DrusaRound(ss * calibration.irNative.nativeHeight)));
  cam0.pixelScale = ir.pixelSize / ss;

  marginLeft_ = 0;
  marginRight_ = 0;
  baseline_ = cam1.T[0] - cam0.T[0];

  scaled.T = cam0.T;
  scaled.R = cam0.R;
  scaled.width = cam0.width / 2;
  scaled.height = cam0.height / 2;
  // Derived from the halved width rather than by doubling cam0.pixelScale, so the native width
  // fills the image exactly even when cam0.width was rounded up.
  scaled.pixelScale = ir.pixelSize * calibration.irNative.nativeWidth / scaled.width;
  scaled.f = ir.focalLength;
  scaled.cx = cam0.cx;
  scaled.cy = cam0.cy;
  CopyOwnTables(scaled, cam0);
  scaled.maxRadius = scaled.distortedRadii[255];
  SetCommonChipCfg();
  return 0;
}

// Needs camParams_[0], the cameras and the baseline in place; fills the remaining camera slots and
// then the disparity scalars. The result tells whether the mode is all stereo and is not an error
// code; both callers here ignore it.
int RegsUpdateImpl::SetCommonChipCfg() {
  const PCEDepthConfig& config = *config_;
  const double ss = config.sensorScale;
  CamParams& scaled = camParams_[0];
  CamParams& half = camParams_[1];
  CamParams& relay = camParams_[2];
  const bool allStereo = isAllStereo();

  CopyCamParams(half, calib_.cam[0]);
  half.width /= 2;
  half.height /= 2;
  // Doubled before the shift below, so four pixels there equal eight of cam[0].
  half.pixelScale *= 2;
  half.cx -= 4 * half.pixelScale;  // four working pixels of the halved image
  half.cy -= 4 * half.pixelScale;

  // With swapped cameras the relay slot is simply the scaled camera, and camParams_[4] is left as
  // it was.
  if (config.swapCams != 0) {
    CopyCamParams(camParams_[3], half);
    CopyCamParams(relay, scaled);
  } else {
    CopyCamParams(relay, allStereo ? calib_.cam[1] : calib_.cam[2]);
    // Re-centred on the scaled camera's frame.
    relay.cx += -0.5 * relay.pixelScale * relay.width + 0.5 * scaled.pixelScale * scaled.width;
    relay.cy += -0.5 * relay.pixelScale * relay.height + 0.5 * scaled.pixelScale * scaled.height;
    relay.width = scaled.width;
    relay.height = scaled.height;
    relay.pixelScale = scaled.pixelScale;
    const double widened = std::ceil((marginLeft_ + marginRight_) * ss / 2 + scaled.width);
    // Rounds up to a multiple of four: margins totalling 26 at scale 1 add 13 to a width of 552,
    // and 565 becomes 568.
    relay.width = (base::SaturatingCast<uint32_t>(widened) + 3) / 4 * 4;
    relay.cx += scaled.pixelScale * ss * marginLeft_ / 2;
    relay.R = scaled.R;
    if (!allStereo) {
      // The reference view moves to the plane's parallax.
      relay.cx += (relay.T[0] - half.T[0]) * relay.f / calib_.planeDist;
    }
    // Copied only now, so that this slot receives all the adjustments above.
    CopyCamParams(camParams_[3], relay);
    CopyCamParams(camParams_[4], scaled);
  }

  const double b = baseline_;
  const double f0 = calib_.cam[0].f;
  const double p0 = calib_.cam[0].pixelScale;
  // k divided by a depth is a disparity in pixels. A baseline of 50 and a focal length of 600
  // pixels give k = 30000, or 100 pixels at depth 300.
  const double k = b * f0 / p0;
  double offset = 0;
  if (allStereo) {
    offset = b <= 0 ? 4 : std::ceil(k / config.minDepth);
  } else if (b > 0) {
    // Disparity is counted from the plane here. With k = 30000, minDepth 300 and planeDist 900
    // this is 66.7, rounded up to 67.
    offset = std::ceil(k * (1 / config.minDepth - 1 / calib_.planeDist));
  } else {
    // For a negative baseline the far end sets the offset, with 1e-5 as the smallest inverse
    // depth, plus ten pixels of reserve. With k = -30000 and planeDist 900 it is 34 + 10 = 44; a
    // zero baseline gives 10.
    offset = std::ceil(k * (1e-5 - 1 / calib_.planeDist)) + 10;
  }
  disparityOffset_ = static_cast<uint16_t>(DrusaRound(offset));

  // Window area relative to 16 x 16, so size 8 gives 0.25. The first level rounds up and the
  // second down: a parameter of 10 would give 3 and 2.
  const double window = static_cast<double>(config.rgWindowSize) * config.rgWindowSize / 256;
  rgLevel1_ = static_cast<uint8_t>(DrusaRound(std::ceil(config.rgParamA * window)));
  rgLevel2_ = static_cast<uint8_t>(DrusaRound(std::floor(config.rgParamB * window)));

  const double d = disparityOffset_;
  double gain = 0;
  if (config.rotatedMode != 0) {
    gain = -p0 / (f0 * b / 1000);
    disparityToInverseDepthOffset_ = -gain * d;
  } else {
    gain = -p0 / (f0 * b);
    // Inverse depth is gain * disparity + offset, which equals 1 / planeDist at disparity d. With
    // k = 30000, d = 67 and planeDist 900, disparity 0 maps to a depth of about 299, just nearer
    // than a minDepth of 300. The rotated case has no plane term and reaches 0 at d. Both need a
    // nonzero baseline.
    disparityToInverseDepthOffset_ = 1 / calib_.planeDist - gain * d;
  }
  disparityToInverseDepthGain_ = gain;
  return allStereo ? 1 : 0;
}

}  // namespace irisk
