// The S2D configuration: the line rho = a * disparity + b along which the engine turns a
// disparity into an inverse depth. The offset and slope also go to the shift parameters, where
// the driver reads them for the host.

#include <cmath>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

int RegsUpdateImpl::ProduceS2dConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const unsigned p = config.preset;
  const double d = calib_.planeDist;
  double a = 0;
  double b = 0;
  if (p == 29 || p == 30) {
    const CamParams& cam0 = calib_.cam[0];
    a = cam0.pixelScale / (cam0.f * baseline_);
    b = a * std::ceil(cam0.f * baseline_ / (cam0.pixelScale * config.minDepth));
  } else if (isAllStereo()) {
    // The third camera of the calibration, at the working scale of 0.8.
    const double b2 = calib_.cam[2].T[0];
    const sDrusaCameraBlock& third = calibCopy_.blockC;
    a = (third.pixelSize / 0.8) / (third.focalLength * b2);
    const double e = b2 > 0 ? std::ceil(1 / a * (1 / config.minDepth - 1 / d))
                            : std::ceil(1 / a * (-1 / d + 1e-5)) + 10;
    b = a * e + 1 / d;
  } else {
    const double gain = disparityToInverseDepthGain_;
    a = -gain;
    b = 1 / d - gain * disparityOffset_;
  }
  DrusaWrite(regs, {0x1B038, 0, 2}, a < 0 ? 3 : 1);
  regs.At(0x1B03C) = static_cast<uint32_t>(DrusaRound(std::ldexp(a, 38)));
  regs.At(0x1B040) = static_cast<uint32_t>(DrusaRound(std::ldexp(b, 29)));
  shiftParams_.s2dOffset = b;
  shiftParams_.s2dSlope = a;
  return 0;
}

}  // namespace irisk
