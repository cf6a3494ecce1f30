/*
 * Multiplying by the mapping's ratios carries a requested coordinate into sensor coordinates, and
 * dividing by them carries it back. FesSizeOptimize merges the requested crops, maps them to the
 * sensor, widens the result for the extra outputs and maps its size back to get the scaler's
 * output. FesRequestedCropMap reads the FES crop and processed size from the channel record, so
 * those must be set before it runs.
 */
#include "irisk/controller/gen8/fes_sizing.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"

namespace irisk {
namespace {

using base::SaturatingCast;

// The mask works for powers of two; callers here pass 2, 4 or 8. RoundUp(321, 4) is 324 & ~3 =
// 324.
uint32_t RoundUp(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) & ~(multiple - 1);
}
int64_t Rounded(float value) { return SaturatingCast<int64_t>(std::round(value)); }

/// The bounding box of two rectangles.
sCIspRect Merge(const sCIspRect& a, const sCIspRect& b) {
  // The sums are taken in 64 bits so that x + width cannot wrap before the comparison. An empty
  // rectangle still counts by its origin, so merging with a zeroed one would pull the result to 0,
  // 0.
  const uint64_t right = std::max<uint64_t>(uint64_t{a.x} + a.width, uint64_t{b.x} + b.width);
  const uint64_t bottom = std::max<uint64_t>(uint64_t{a.y} + a.height, uint64_t{b.y} + b.height);
  const uint32_t x = std::min(a.x, b.x);
  const uint32_t y = std::min(a.y, b.y);
  return {x, y, static_cast<uint32_t>(right - x), static_cast<uint32_t>(bottom - y)};
}

bool MappingConfigured(const sDSCChannelInfo& info) {
  return info.cropMapping.dx != 0 && info.cropMapping.dy != 0;
}
float RatioX(const sDSCChannelInfo& info) {
  return static_cast<float>(info.cropMapping.nx) / static_cast<float>(info.cropMapping.dx);
}
float RatioY(const sDSCChannelInfo& info) {
  return static_cast<float>(info.cropMapping.ny) / static_cast<float>(info.cropMapping.dy);
}

}  // namespace

int FesSizeOptimize(const sDSCChannelInfo& info, sFesSizing* out) {
  const uint8_t* requested = info.bCropSet;
  const sCIspRect* crops = info.requestedCrops;
  // Tested before the mapping, so a channel without requests returns 1 even when its mapping is
  // unconfigured.
  if (requested[0] == 0 && requested[1] == 0 && requested[2] == 0) {
    return 1;
  }
  if (!MappingConfigured(info)) {
    return -1;
  }
  sCIspRect u{};
  bool yccTaken = false;
  if (requested[0] != 0) {
    u = requested[1] != 0 ? Merge(crops[0], crops[1]) : crops[0];
  } else if (requested[1] != 0) {
    u = crops[1];
  } else {
    u = crops[2];
    yccTaken = true;
  }
  if (requested[2] != 0 && !yccTaken) {
    u = Merge(u, crops[2]);
  }

  const float d = RatioX(info);
  const float e = RatioY(info);
  const uint32_t ox = info.cropMapping.ox;
  const uint32_t oy = info.cropMapping.oy;
  sCIspRect r{};
  // Rounding down to even could fall below an odd offset; the maximum prevents that. With d = 1.5,
  // u.x = 101 and ox = 5, 151.5 rounds to 152, the sum is 157 and r.x = 156; with u.x = 0 it stays
  // 5.
  r.x = std::max<uint32_t>(ox, static_cast<uint32_t>(Rounded(d * u.x) + ox) & ~1u);
  r.y = std::max<uint32_t>(oy, static_cast<uint32_t>(Rounded(e * u.y) + oy) & ~1u);
  r.width = static_cast<uint32_t>(Rounded(d * u.width)) & ~1u;
  r.height = static_cast<uint32_t>(Rounded(e * u.height)) & ~1u;
  if (info.bOutputEnabled[3] != 0) {
    r = Merge(r, info.previewCrops[2]);
  }
  if (info.bOutputEnabled[4] != 0) {
    r = Merge(r, info.previewCrops[4]);
  }

  const bool sbs = info.bSbsStill != 0;
  const uint32_t alignW = sbs ? 8 : 4;
  const uint32_t alignH = sbs ? 4 : 2;
  // The extra outputs may have widened r, so the size is mapped back from it. The requested size
  // is a lower bound because rounding to even can lose a pixel: at d = 1 a width of 1001 gives
  // r.width = 1000, yet W stays 1001 until RoundUp.
  uint32_t W = std::max<uint32_t>(u.width, static_cast<uint32_t>(Rounded(r.width / d)));
  uint32_t H = std::max<uint32_t>(u.height, static_cast<uint32_t>(Rounded(r.height / e)));
  W = RoundUp(W, alignW);
  H = RoundUp(H, alignH);

  const uint32_t C = sbs ? 640 : 320;
  const uint32_t E = sbs ? 480 : 240;
  const float q = H != 0 ? static_cast<float>(W) / static_cast<float>(H) : 0.0f;
  const auto heightFor = [&](uint32_t width) {
    return RoundUp(static_cast<uint32_t>(Rounded(q != 0.0f ? width / q : 0.0f)), alignH);
  };
  const auto widthFor = [&](uint32_t height) {
    return RoundUp(static_cast<uint32_t>(Rounded(q * height)), alignW);
  };
  uint32_t newW = W;
  uint32_t newH = H;
  if (W < C && H < E) {
    // Whichever side falls shorter of its minimum decides; the other follows the aspect ratio.
    if (static_cast<float>(C) / W > static_cast<float>(E) / H) {
      // For 160 x 200 the growth needed is 2 against 1.2, so the size becomes 320 x 400. Growing
      // by the height instead would leave the width at 192, still too small.
      newW = C;
      newH = heightFor(C);
    } else {
      newH = E;
      newW = widthFor(E);
    }
  } else if (W < C) {
    newW = C;
    newH = heightFor(C);
  } else if (H < E) {
    newH = E;
    newW = widthFor(E);
  }

  if (newW != W || newH != H) {
    // Grow the crop about its centre, inside the sensor.
    const int64_t sensorW = info.sensorWidth >> (info.binningShift & 1);
    const int64_t sensorH = info.sensorHeight;
    const int64_t M = std::min<int64_t>(SaturatingCast<int64_t>(d * newW) & ~int64_t{1}, sensorW);
    const int64_t N = std::min<int64_t>(SaturatingCast<int64_t>(e * newH) & ~int64_t{1}, sensorH);
    // With r.x = 100, r.width = 200 and M = 320 the origin moves to 40 and the centre stays at
    // 200. Signed arithmetic lets the origin pass below 0 before it is clamped.
    int64_t x = std::max<int64_t>(int64_t{r.x} - (M - r.width) / 2, 0);
    int64_t y = std::max<int64_t>(int64_t{r.y} - (N - r.height) / 2, 0);
    if (x + M > sensorW) {
      x = std::max<int64_t>(sensorW - M, 0);
    }
    if (y + N > sensorH) {
      y = std::max<int64_t>(sensorH - N, 0);
    }
    r = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(M),
         static_cast<uint32_t>(N)};
  }
  *out = {newW, newH, r};
  return 0;
}

int FesMaxOutputSizeCompute(const sDSCChannelInfo& info, uint32_t limitWidth, uint32_t limitHeight,
                            uint32_t* width, uint32_t* height) {
  if (!MappingConfigured(info)) {
    return -1;
  }
  // A margin of 5 % over the sensor's picture in requested coordinates.
  const float sensorW = static_cast<float>(info.sensorWidth >> (info.binningShift & 1));
  uint32_t W = static_cast<uint32_t>(Rounded(sensorW / RatioX(info) * 1.05f));
  uint32_t H = static_cast<uint32_t>(Rounded(info.sensorHeight / RatioY(info) * 1.05f));
  const bool sbs = info.bSbsStill != 0;
  const uint32_t C = sbs ? 640 : 320;
  const uint32_t E = sbs ? 480 : 240;
  if (W < C || H < E) {
    W = C;
    H = E;
  }
  W = RoundUp(W, sbs ? 8 : 4);
  H = RoundUp(H, sbs ? 4 : 2);
  // The limits come after the alignment, so a limit that applies is returned exactly as given.
  if ((W & ~3u) >= limitWidth) {
    W = limitWidth;
  }
  if (H >= limitHeight) {
    H = limitHeight;
  }
  *width = W;
  *height = H;
  return 0;
}

sCIspRect FesRequestedCropMap(const sDSCChannelInfo& info, const sCIspRect& q, bool fdAlign) {
  const sCIspRect& C = info.fesCrop;
  const float d = MappingConfigured(info) ? RatioX(info) : 0.0f;
  const float e = MappingConfigured(info) ? RatioY(info) : 0.0f;
  const float scaleX = info.procWidth != 0 ? static_cast<float>(C.width) / info.procWidth : 0.0f;
  const float scaleY = info.procHeight != 0 ? static_cast<float>(C.height) / info.procHeight : 0.0f;
  // The offset ox is folded into the origin. With d = 2, q.x = 300, ox = 8, C.x = 108 and a scale
  // of 2, x is (600 - 100) / 2 = 250, or 224 with fdAlign. Positions before the crop become 0, as
  // does any position when the scale is 0.
  const auto place = [](float mapped, int64_t origin, float scale) {
    const float shifted = std::max(mapped - static_cast<float>(origin), 0.0f);
    return static_cast<uint32_t>(Rounded(scale != 0.0f ? shifted / scale : 0.0f));
  };
  uint32_t x = place(d * q.x, int64_t{C.x} - info.cropMapping.ox, scaleX);
  uint32_t y = place(e * q.y, int64_t{C.y} - info.cropMapping.oy, scaleY);
  if (fdAlign) {
    x &= ~31u;
    y &= ~7u;
  } else {
    x &= ~1u;
    y &= ~1u;
  }
  return {x, y, q.width, q.height};
}

}  // namespace irisk
