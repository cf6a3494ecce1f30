// A synthetic projector calibration for the depth tests: three camera blocks with a barrel
// distortion, a depth camera a little turned and 25 units beside the reference view, two relay
// cameras and a reference plane at 600 units.
#pragma once

#include <cmath>
#include <cstring>

#include "irisk/abi/depth_calibration.h"

namespace irisk::testing {

inline void FillBlock(sDrusaCameraBlock& block, double pixelSize, double focal, double cx,
                      double cy, double largest, double barrel) {
  block.pixelSize = pixelSize;
  block.focalLength = focal;
  block.principalX = cx;
  block.principalY = cy;
  for (int i = 0; i < 256; ++i) {
    const double r = largest * i / 255;
    block.distortedRadius[i] = r;
    block.idealRadius[i] = r * (1 + barrel * r * r);
  }
}

inline sCIspCmdChDrusaCalibration SyntheticCalibration() {
  sCIspCmdChDrusaCalibration c{};
  c.version = 3;
  c.hwType = 2;
  for (int i = 0; i < 16; ++i) {
    c.uuid[i] = static_cast<uint8_t>(0x10 + i);
  }
  FillBlock(c.blockP, 0.0014, 1.60, 0.0014 * 560.3, 0.0014 * 651.7, 1.1, 0.04);
  FillBlock(c.blockIR, 0.0030, 2.10, 0.0030 * 548.2, 0.0030 * 657.9, 2.2, 0.02);
  FillBlock(c.blockC, 0.0014, 1.55, 0.0014 * 553.9, 0.0014 * 652.4, 1.0, 0.05);
  c.irNative.nativeWidth = 1104;
  c.irNative.nativeHeight = 1310;
  c.cNative.nativeWidth = 1104;
  c.cNative.nativeHeight = 1310;
  // A turn of 0.02 rad about y and 0.01 about x.
  const double a = 0.02;
  const double b = 0.01;
  const double r[9] = {std::cos(a),
                       std::sin(a) * std::sin(b),
                       std::sin(a) * std::cos(b),
                       0,
                       std::cos(b),
                       -std::sin(b),
                       -std::sin(a),
                       std::cos(a) * std::sin(b),
                       std::cos(a) * std::cos(b)};
  std::memcpy(c.irRotation, r, sizeof r);
  const double t[3] = {25.0, 0.4, -0.3};
  std::memcpy(c.irTranslation, t, sizeof t);
  const double second[3] = {31.0, 1.0, 0.2};
  std::memcpy(c.secondRelayPosition, second, sizeof second);
  c.planeDist = 600;
  c.planeNormal[2] = 1;
  c.marginLeft = 24;
  c.marginRight = 16;
  c.colourRef = 100;
  c.colourBase = 2.10;
  c.colourSlope = 0.0002;
  const double relay[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(c.relayRotation, relay, sizeof relay);
  const double relayAt[3] = {-20.0, 0.0, 0.1};
  std::memcpy(c.relayPosition, relayAt, sizeof relayAt);
  return c;
}

}  // namespace irisk::testing
