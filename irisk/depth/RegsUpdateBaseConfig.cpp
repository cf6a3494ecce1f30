// The base configuration: the two input units, which resample the incoming images to the
// engine's working size with a separable four-tap filter, the window units' sizes and a few
// control bits; and the cubic convolution kernel that its resampling filters come from.

#include <cmath>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"

namespace irisk {

// The kernel is 1 at distance 0 and 0 at 1 and 2, where its pieces meet without a jump. Halfway
// values are 0.5625 at 0.5 and -0.0625 at 1.5.
double JustCubic(double t) {
  const double s = std::fabs(t);
  if (s <= 1) {
    return 1.5 * s * s * s - 2.5 * s * s + 1;
  }
  if (s <= 2) {
    return -0.5 * s * s * s + 2.5 * s * s - 4 * s + 2;
  }
  return 0;
}

// The caller provides room for count results in dst. With x = 0.5 the distances 0, 1, 2, 3 give
// 0.5, 0.28125, 0, -0.03125; with x at 1 or above they give 1, 0, 0, 0.
void cubicCoeff(const double* src, double x, unsigned count, double* dst) {
  for (unsigned i = 0; i < count; ++i) {
    // Shrinking widens the kernel by 1/x and keeps its sum near 1.
    dst[i] = x < 1 ? x * JustCubic(x * src[i]) : JustCubic(src[i]);
  }
}

namespace {

enum eInputMode : uint32_t { kModeResample = 1, kModePassThrough = 2, kModeStereo = 5 };

constexpr sDrusaField Mode(uint32_t unit) { return {unit, 29, 3}; }
constexpr sDrusaField Enable(uint32_t unit) { return {unit, 0, 1}; }

void WriteMode(drusaRegs_t& regs, uint32_t unit, eInputMode mode, bool enabled) {
  DrusaWrite(regs, Mode(unit), mode);
  DrusaWrite(regs, Enable(unit), enabled ? 1 : 0);
}

// Sizes are stored minus one, so 11 bits cover 1 to 2048. The height sits in two registers, and
// writing both here keeps them equal.
void WriteSourceSize(drusaRegs_t& regs, uint32_t unit, int64_t width, int64_t height) {
  DrusaWrite(regs, {unit + 0x004, 0, 11}, width - 1);
  DrusaWrite(regs, {unit + 0x004, 11, 11}, height - 1);
  DrusaWrite(regs, {unit + 0x01C, 11, 11}, height - 1);
}

void WriteOutputSize(drusaRegs_t& regs, uint32_t unit, int64_t width, int64_t height) {
  DrusaWrite(regs, {unit + 0x008, 0, 12}, width - 1);
  DrusaWrite(regs, {unit + 0x008, 12, 12}, height - 1);
}

void WritePhaseAndStep(drusaRegs_t& regs, uint32_t unit, double phase, double step) {
  for (uint32_t offset : {0x00Cu, 0x010u}) {
    DrusaWriteFixed(regs, {unit + offset, 0, 30}, phase, 17);
  }
  for (uint32_t offset : {0x014u, 0x018u}) {
    DrusaWriteFixed(regs, {unit + offset, 0, 18}, step, 17);
  }
}

void WriteConstants(drusaRegs_t& regs, uint32_t unit) {
  regs.At(unit + 0x024) = 0x01010000;
  regs.At(unit + 0x028) = 0x01010000;
  regs.At(unit + 0x05C) = 0x01010004;
}

/// Four filter weights in both of their precisions.
void WriteWeights(drusaRegs_t& regs, uint32_t unit, const double* weights) {
  for (uint32_t k = 0; k < 4; ++k) {
    DrusaWriteFixed(regs, {unit + 0x02C + 4 * k, 0, 19}, weights[k], 17);
    DrusaWriteFixed(regs, {unit + 0x03C + 4 * k, 0, 20}, weights[k], 18);
  }
}

/// The cubic kernel at the four taps of 32 integer phases q = i / 32: -1 - q, -q, 1 - q, 2 - q.
void WriteStereoCubicTable(drusaRegs_t& regs, uint32_t unit) {
  for (uint32_t i = 0; i < 32; ++i) {
    const double q = i / 32.0;
    // At i = 16 the four weights are -256, 2304, 2304, -256, which add up to 4096. The inner taps
    // reach 4096 itself at q = 0 and so need wider fields than the outer ones, which stay small.
    DrusaWrite(regs, {unit + 0x060 + 4 * i, 0, 11}, DrusaRound(4096 * JustCubic(-1 - q)));
    DrusaWrite(regs, {unit + 0x0E0 + 4 * i, 0, 14}, DrusaRound(4096 * JustCubic(-q)));
    DrusaWrite(regs, {unit + 0x160 + 4 * i, 0, 14}, DrusaRound(4096 * JustCubic(1 - q)));
    DrusaWrite(regs, {unit + 0x1E0 + 4 * i, 0, 11}, DrusaRound(4096 * JustCubic(2 - q)));
  }
}

constexpr uint32_t kUnit0 = drusa::kInputUnit0;
constexpr uint32_t kUnit1 = drusa::kInputUnit0 + drusa::kInputUnitStride;

}  // namespace

// Reads calib_ and shiftParams_, so the chip configuration has to be produced first. The general
// setup comes before the preset branches, which overwrite parts of it; moving a branch up would
// lose its values.
int RegsUpdateImpl::ProduceBaseConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;

  if (bitExact_) {
    DrusaWrite(regs, {drusa::kRgControl, 0, 16}, 0);
  }
  // Reading the field back covers both cases: cleared just above for bitExact_, or already zero in
  // the working registers.
  if (DrusaRead(regs, {drusa::kRgControl, 0, 16}) == 0) {
    regs.At(drusa::kRgsRfvBlock0) |= drusa::kRgsRfvBitExact;
    regs.At(drusa::kRgsRfvBlock1) |= drusa::kRgsRfvBitExact;
  }

  // ProduceDefaultChipConfig exchanges the two cameras when swapCams is set, so index 1 then holds
  // the camera it built as cam[0].
  const CamParams& source = config.swapCams != 0 ? calib_.cam[1] : calib_.cam[0];
  const int64_t w = source.width;
  const int64_t h = source.height;
  const int64_t cw = source.calibWidth;
  const int64_t ch = source.calibHeight;
  const double s = config.sensorScale;

  // Even at scale 1 an offset needs the resampler. The recorded input size follows the choice:
  // calibration size when passing through, working size otherwise.
  const bool passThrough = s == 1 && config.inputOffset == 0;
  DrusaWrite(regs, Mode(kUnit0), passThrough ? kModePassThrough : kModeResample);
  baseInputWidth_ = static_cast<int>(passThrough ? cw : w);
  baseInputHeight_ = static_cast<int>(passThrough ? ch : h);

  for (uint32_t unit : {kUnit0, kUnit1}) {
    WriteSourceSize(regs, unit, cw, ch);
    DrusaWrite(regs, {unit + 0x01C, 0, 11}, 0);
    WriteOutputSize(regs, unit, w, h);
  }
  // Pixel centres are aligned: output pixel 0 lies at 0.5 / s - 0.5 in the source, and the further
  // -1 starts one source pixel earlier for the four-tap filter. For s = 0.5 that is phase -0.5 and
  // step 2. inputOffset counts output pixels, hence the division by s, and shifts unit 0 only.
  WritePhaseAndStep(regs, kUnit0, 0.5 / s - 0.5 - 1 + config.inputOffset / s, 1 / s);
  WritePhaseAndStep(regs, kUnit1, 0.5 / s - 0.5 - 1, 1 / s);

  double weights[4];
  constexpr double kTaps[4] = {0, 1, 2, 3};
  // The kernel is symmetric, so distances 0 to 3 describe it. The scale here is
  // shiftParams_.scale, which in crop mode can differ from sensorScale.
  cubicCoeff(kTaps, shiftParams_.scale, 4, weights);
  for (uint32_t unit : {kUnit0, kUnit1}) {
    WriteConstants(regs, unit);
    WriteWeights(regs, unit, weights);
    for (uint32_t k = 0; k < 4; ++k) {
      DrusaWrite(regs, {unit + 0x04C + 4 * k, 0, 20}, 0);
    }
  }

  regs.At(drusa::kOutputControl1) &= ~(base::Bit(1) | base::Bit(3) | base::Bit(5));
  for (uint32_t k = 0; k < drusa::kWindowUnits; ++k) {
    const uint32_t unit = drusa::kWindowUnit0 + k * drusa::kWindowUnitStride;
    for (uint32_t i = 0; i < 4; ++i) {
      DrusaWrite(regs, {unit + 0x10 + 4 * i, 16, 16}, w - 1);
      DrusaWrite(regs, {unit + 0x20 + 4 * i, 16, 16}, h - 1);
    }
  }

  DrusaWrite(regs, {kUnit0 + 0x824, 16, 16}, 0x0101);
  DrusaWrite(regs, {kUnit1 + 0x824, 16, 16}, 0x0101);
  // Unit 0 received its mode above and needs just the enable bit.
  DrusaWrite(regs, Enable(kUnit0), 1);
  WriteMode(regs, kUnit1, kModePassThrough, true);
  if (config.psbEnable != 0) {
    regs.At(drusa::kOutputControl0) &= ~uint32_t{3};
  }

  if (config.preset == 29 || config.preset == 30) {
    // Both units resample their own camera's calibration image at the working scale.
    double wide[7];
    constexpr double kWideTaps[7] = {-3, -2, -1, 0, 1, 2, 3};
    // wide + 3 below points at the tap for distance 0, so WriteWeights takes distances 0 to 3 from
    // the seven values.
    cubicCoeff(kWideTaps, s, 7, wide);
    const CamParams* cameras[2] = {&calib_.cam[0], &calib_.cam[1]};
    for (uint32_t u = 0; u < 2; ++u) {
      const uint32_t unit = u == 0 ? kUnit0 : kUnit1;
      const int64_t width = cameras[u]->calibWidth;
      const int64_t height = cameras[u]->calibHeight;
      WriteMode(regs, unit, kModeResample, false);
      WriteSourceSize(regs, unit, width, height);
      WriteOutputSize(regs, unit, base::SaturatingCast<int64_t>(s * width),
                      base::SaturatingCast<int64_t>(s * height));
      WriteWeights(regs, unit, wide + 3);
      WriteConstants(regs, unit);
      DrusaWrite(regs, {unit, 8, 3}, 0);
    }
  } else if (isAllStereo()) {
    if (config.preset == 22 || config.preset == 25) {
      WriteMode(regs, kUnit0, kModeStereo, true);
      // For the other stereo presets unit 1 keeps the scale-dependent weights written above.
      WriteWeights(regs, kUnit1, kDrusaStereoWeights);
    } else {
      WriteMode(regs, kUnit0, kModeResample, false);
    }
    const int64_t rw = calib_.cam[1].calibWidth;
    const int64_t rh = calib_.cam[1].calibHeight;
    const double t = shiftParams_.scale;
    WriteSourceSize(regs, kUnit0, rw, rh);
    WriteOutputSize(regs, kUnit0, DrusaCeil8(t * rw), DrusaCeil8(t * rh));
    // The same centre alignment as above, with 0.5 + 1 folded into 1.5 and without inputOffset,
    // replacing the phase unit 0 was given earlier.
    WritePhaseAndStep(regs, kUnit0, 0.5 / t - 1.5, 1 / t);
    WriteMode(regs, kUnit1, kModeStereo, true);
    WriteStereoCubicTable(regs, kUnit0);
    WriteWeights(regs, kUnit0, kDrusaStereoWeights);
  }
  return 0;
}

}  // namespace irisk
