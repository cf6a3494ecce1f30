// The crop chain of a zoom. The steps follow the pipeline from the sensor outwards: the factors
// that the FES can take, the BES factors left over, the FES crop in the full-resolution region,
// the sensor and front-end crops around it, and the BES crops in the FES output.

#include "irisk/controller/gen8/zoom_mapping.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {
namespace {

// Zoom factors are fixed-point with 10 fraction bits: 1024 is 1x, 2048 is 2x. A crop side is its
// source times 1024 over the factor.
constexpr uint32_t kUnity = 1024;
/// The smallest region that the front end delivers without an FES zoom.
constexpr int64_t kMinRegionWidth = 640;
constexpr int64_t kMinRegionHeight = 480;

using base::DivideOrZero;

uint64_t Quotient(uint64_t a, uint64_t b) { return DivideOrZero<uint64_t>(a, b); }
/// a x 1024 / b, truncated to 16 bits as the factors are.
uint16_t Factor16(uint64_t a, uint64_t b) { return static_cast<uint16_t>(Quotient(a * kUnity, b)); }
// A factor below 1024 would make a crop larger than its source, so leftover factors stop at 1x.
uint16_t Clamp1(uint32_t v) { return static_cast<uint16_t>(std::max<uint32_t>(v, kUnity)); }
// The margin that centres b in a; 0 when b is the larger, where the unsigned difference would
// wrap.
uint32_t Half(uint32_t a, uint32_t b) { return a > b ? (a - b) / 2 : 0; }
/// value & -a: down to a multiple of a power of two; 0 for an alignment of 0.
uint32_t AlignDown(uint32_t value, uint32_t a) { return value & (0u - a); }
float FloatQuotient(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

bool Enabled(const sDSCChannelInfo& info, eZoomOutput output) {
  return info.bOutputEnabled[output] != 0;
}

/// The bounding box of two rectangles, with signed origins.
struct sUnion {
  int64_t x, y, w, h;
  void Merge(const sCIspRect& r) {
    // Both far edges are computed before x and y are overwritten, because they need the old origin
    // together with the old size.
    const int64_t right = std::max<int64_t>(x + w, int64_t{r.x} + r.width);
    const int64_t bottom = std::max<int64_t>(y + h, int64_t{r.y} + r.height);
    x = std::min<int64_t>(x, r.x);
    y = std::min<int64_t>(y, r.y);
    w = right - x;
    h = bottom - y;
  }
  static sUnion Of(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }
};

/// The sensor crop's origin limits of the tuning at a zoom; none without a tuning.
void CropLimits(const sDSCChannelInfo& info, const sZoomMapContext& context, uint16_t zoom,
                uint16_t* limX, uint16_t* limY) {
  *limX = 0xFFFF;
  *limY = 0xFFFF;
  // Without a tuning the limits stay 0xFFFF, which leaves origins up to 65535 unchanged in the
  // minimums that apply them.
  if (context.tuning != nullptr && info.channel < kMaxChannels) {
    context.tuning->SensorCropLimitGet(static_cast<uint16_t>(info.configNum), info.config.rawWidth,
                                       info.config.rawHeight, zoom, limX, limY);
  }
}

/// The FES zoom's factors.
struct sFesFactors {
  uint16_t h;
  uint16_t v;
};

/// Steps shared by both mappings on the FES-zoom path: the FES crop in the full-resolution
/// region, the sensor crop and the front-end crop around it, and the FES crop kept inside.
void FesZoomCrops(const sDSCChannelInfo& info, sFesFactors z, bool immediate, uint32_t W,
                  uint32_t H, uint16_t limX, uint16_t limY, sZoomMapResult* out) {
  const sCropOption& option = info.cropOption;
  const uint32_t s = info.binningShift & 1;
  const uint32_t Fw = info.procWidth;
  const uint32_t Fh = info.procHeight;
  const uint32_t Rw = info.fullResWidth;
  const uint32_t Rh = info.fullResHeight;
  // h starts in the full-resolution region, binned horizontally, and is moved into each enclosing
  // crop as that crop is fixed: first the sensor crop, then the front-end crop. The order matters,
  // since the front-end crop is chosen from an origin already relative to the sensor crop.
  sCIspRect h{};
  // At 2x (2048) a region 4000 wide gives 2000, which is then centred with a margin of 1000. The
  // FES output size is the lower bound, so at this step the FES is not asked to enlarge.
  h.width =
      std::max<uint32_t>(Fw, static_cast<uint32_t>(Quotient(uint64_t{Rw} * kUnity, z.h)) & ~1u);
  h.height =
      std::max<uint32_t>(Fh, static_cast<uint32_t>(Quotient(uint64_t{Rh} * kUnity, z.v)) & ~1u);
  // Centred in the region; a crop larger than the region starts at its origin.
  h.x = static_cast<uint32_t>(info.fullResX) + Half(Rw, h.width);
  h.y = static_cast<uint32_t>(info.fullResY) + Half(Rh, h.height);

  sCIspRect& sc = out->sensorCrop;
  const uint32_t ax = option.sensorAlignX;
  const uint32_t ay = option.sensorAlignY;
  if (option.enable != 0 && h.y >= ay) {
    if (option.useCase != 0 && !immediate) {
      // With a use case set and no immediate change, the recorded sensor crop is held and the FES
      // crop absorbs the zoom.
      sc = info.sensorCrop;
    } else {
      // The sensor crop counts unbinned columns, hence the shift. The limit is applied before the
      // alignment, which can only lower the origin, so the result still respects it.
      sc.x = AlignDown(std::min<uint32_t>(h.x << s, limX), ax);
      sc.y = AlignDown(std::min<uint32_t>(h.y, limY), ay);
      // The same margin is dropped on both sides, giving a centred crop. The height is then
      // rounded up: H = 3000, sc.y = 160 and ay = 16 leave 2680, which becomes 2688.
      sc.width = W > 2 * sc.x ? W - 2 * sc.x : 0;
      sc.height = AlignDown(H + ay - 2 * sc.y - 1, ay);
    }
    // A held sensor crop may start beyond h, so the subtraction stops at 0.
    h.x -= std::min(h.x, sc.x >> s);
    h.y -= std::min(h.y, sc.y);
  } else {
    sc = {0, 0, W, H};
  }

  sCIspRect& g = out->frontEndCrop;
  const uint32_t bx = option.frontEndAlignX;
  const uint32_t by = option.frontEndAlignY;
  const uint32_t sx = h.x << s;
  const uint32_t sw = h.width << s;
  if (option.frontEndCrop != 0 && bx != 0 && sx >= bx) {
    // With s = 0, bx = 64, h.x = 1000 and h.width = 2000, g.x is 960 and h.x becomes 40. The width
    // must cover 40 + 2000 columns, so it rounds up to 2048. h.x has to be reduced first, because
    // the width formula uses the remaining offset.
    g.x = AlignDown(sx, bx);
    h.x -= g.x >> s;
    g.width = AlignDown(sw + bx + (h.x << s) - 1, bx);
    // Rounding the width up can pass the sensor crop's edge, so the excess is trimmed.
    if (g.x + g.width > sc.width) {
      g.width = sc.width > g.x ? sc.width - g.x : 0;
    }
  } else {
    g.x = 0;
    g.width = sc.width;
  }
  if (info.bNoVerticalFrontEndCrop == 0 && option.frontEndCrop != 0 && by != 0 && h.y >= by) {
    g.y = AlignDown(h.y, by);
    // Here h.y is still relative to the sensor crop and the formula subtracts g.y itself; h.y is
    // therefore reduced after this step, unlike h.x above.
    g.height = AlignDown(h.y + h.height - g.y + by - 1, by);
    if (g.y + g.height > sc.height) {
      g.height = sc.height > g.y ? sc.height - g.y : 0;
    }
    h.y -= g.y;
  } else {
    g.y = 0;
    g.height = sc.height;
  }

  // Last, the FES crop is cut to what the front end delivers, compared in binned columns because h
  // is binned.
  const uint32_t wide = g.width >> s;
  if (h.x + h.width > wide) {
    h.width = wide > h.x ? wide - h.x : 0;
  }
  if (h.y + h.height > g.height) {
    h.height = g.height > h.y ? g.height - h.y : 0;
  }
  out->fesCrop = h;
}

/// Steps of the path without an FES zoom, from the union of what the outputs need: the minimum
/// region, the sensor crop, the front-end crop and the FES crop.
void UnionCrops(const sDSCChannelInfo& info, sUnion u, bool immediate, uint32_t W, uint32_t H,
                uint16_t limX, uint16_t limY, sZoomMapResult* out) {
  const sCropOption& option = info.cropOption;
  const uint32_t s = info.binningShift & 1;
  // The front end delivers at least 640 x 480, but never more than the sensor gives.
  const int64_t minW = std::min<int64_t>(kMinRegionWidth, W);
  const int64_t minH = std::min<int64_t>(kMinRegionHeight, H);
  // The region grows about its centre, but not past the left edge: 400 columns at x = 1000 become
  // 640 at 880, while at x = 100 they start at 0.
  if (u.w < minW) {
    u.x = std::max<int64_t>(u.x - (minW - u.w) / 2, 0);
    u.w = minW;
  }
  if (u.h < minH) {
    u.y = std::max<int64_t>(u.y - (minH - u.h) / 2, 0);
    u.h = minH;
  }

  sCIspRect& sc = out->sensorCrop;
  sc = {0, 0, W, H};
  if (option.enable != 0) {
    const int64_t ax = option.sensorAlignX;
    const int64_t ay = option.sensorAlignY;
    // Each axis is decided by itself, whereas FesZoomCrops lets the vertical origin decide for
    // both.
    if (u.x >= ax) {
      int64_t x =
          AlignDown(static_cast<uint32_t>(std::min<int64_t>(u.x, limX)), static_cast<uint32_t>(ax));
      // The union need not be centred, so the symmetric width may be too small for it. With W =
      // 4000, x = 1600 and u.w = 2000 the symmetric width is 800, and the crop takes 2000.
      int64_t width = std::max<int64_t>(int64_t{W} - 2 * x, u.w);
      if (option.useCase != 0 && !immediate) {
        x = info.sensorCrop.x;
        width = info.sensorCrop.width;
      }
      sc.x = static_cast<uint32_t>(x);
      sc.width = static_cast<uint32_t>(width);
      // From here u.x is relative to the sensor crop. A held origin can make it negative; the
      // signed comparison with a non-zero bx below then leaves the front-end crop at the full
      // width.
      u.x -= x;
    }
    if (u.y >= ay) {
      int64_t y =
          AlignDown(static_cast<uint32_t>(std::min<int64_t>(u.y, limY)), static_cast<uint32_t>(ay));
      int64_t height =
          AlignDown(static_cast<uint32_t>(std::max<int64_t>(int64_t{H} - 2 * y, u.h) + ay - 1),
                    static_cast<uint32_t>(ay));
      if (option.useCase != 0 && !immediate) {
        y = info.sensorCrop.y;
        height = info.sensorCrop.height;
      }
      sc.y = static_cast<uint32_t>(y);
      sc.height = static_cast<uint32_t>(height);
      u.y -= y;
    }
  }

  sCIspRect& g = out->frontEndCrop;
  const int64_t bx = option.frontEndAlignX;
  const int64_t by = option.frontEndAlignY;
  // The default passes the whole sensor crop on; each axis shrinks only when its origin reaches
  // the alignment.
  g = {0, 0, sc.width, sc.height};
  if (option.frontEndCrop != 0 && bx != 0 && u.x >= bx) {
    g.x = AlignDown(static_cast<uint32_t>(u.x), static_cast<uint32_t>(bx));
    g.width = AlignDown(static_cast<uint32_t>(u.w + u.x - g.x + bx - 1), static_cast<uint32_t>(bx));
    if (g.x + g.width > sc.width) {
      g.width = sc.width > g.x ? sc.width - g.x : 0;
    }
  }
  if (info.bNoVerticalFrontEndCrop == 0 && option.frontEndCrop != 0 && by != 0 && u.y >= by) {
    g.y = AlignDown(static_cast<uint32_t>(u.y), static_cast<uint32_t>(by));
    g.height =
        AlignDown(static_cast<uint32_t>(u.h + u.y - g.y + by - 1), static_cast<uint32_t>(by));
    if (g.y + g.height > sc.height) {
      g.height = sc.height > g.y ? sc.height - g.y : 0;
    }
  }
  // On this path the FES takes the whole front-end crop, so its origin is 0 and the horizontal
  // binning is all that changes the width.
  out->fesCrop = {0, 0, g.width >> s, g.height};
}

/// A rectangle moved by the sensor and front-end crop origins, not past 0.
sCIspRect IntoFrontEnd(const sCIspRect& r, const sZoomMapResult& out) {
  // Both crops in `out` must be final before this runs, which is why the callers use it after
  // UnionCrops. The size is kept even where the origin is stopped at 0.
  const uint32_t dx = out.sensorCrop.x + out.frontEndCrop.x;
  const uint32_t dy = out.sensorCrop.y + out.frontEndCrop.y;
  return {r.x > dx ? r.x - dx : 0, r.y > dy ? r.y - dy : 0, r.width, r.height};
}

void YccCrop(const sDSCChannelInfo& info, sZoomMapResult* out) {
  out->yccCrop = IntoFrontEnd(info.previewCrops[3], *out);
  // Face-detection output takes coarser origins, multiples of 32 columns and 8 rows: 70, 13
  // becomes 64, 8.
  if (info.bFdOutput != 0) {
    out->yccCrop.x &= ~31u;
    out->yccCrop.y &= ~7u;
  }
}

/// The BES crop of one output in the single-factor mapping. `limit` takes the FES output as the
/// largest source; `floor` raises the crop to the output size.
sCIspRect BesCrop(const sCIspRect& b1x, uint32_t Fw, uint32_t Fh, uint16_t hf, uint16_t vf,
                  bool limit, uint32_t mask, bool floor, uint32_t Ow, uint32_t Oh) {
  const uint32_t a = limit ? std::min(b1x.width, Fw) : b1x.width;
  const uint32_t b = limit ? std::min(b1x.height, Fh) : b1x.height;
  // A source 1920 wide at a factor of 1536 (1.5x) gives 1280, placed 320 from the left of the 1x
  // crop. If the floor then raises the size above the source, Half gives 0 and the crop starts at
  // the 1x origin.
  uint32_t w = static_cast<uint32_t>(Quotient(uint64_t{a} * kUnity, hf)) & mask;
  uint32_t hh = static_cast<uint32_t>(Quotient(uint64_t{b} * kUnity, vf)) & mask;
  if (floor) {
    w = std::max(w, Ow);
    hh = std::max(hh, Oh);
  }
  return {b1x.x + Half(a, w), b1x.y + Half(b, hh), w, hh};
}

/// z x 2^20 / (zV x outV) against the same horizontally: the larger.
uint16_t ResidualFactor(uint32_t z, sFesFactors fes, uint16_t outH, uint16_t outV) {
  // Dividing by two factors of 1024 each needs 20 extra bits to leave a 1024-based result: z =
  // 4096, an FES factor of 2048 and an output factor of 1024 leave 2048, a further 2x. The larger
  // result belongs to the axis that has been zoomed least so far.
  const uint64_t scaled = uint64_t{z} << 20;
  return static_cast<uint16_t>(
      std::max(Quotient(scaled, uint64_t{fes.v} * outV), Quotient(scaled, uint64_t{fes.h} * outH)));
}

}  // namespace

sZoomMapResult MapZoomFactor(const sDSCChannelInfo& info, const sZoomMapContext& context,
                             uint16_t zoom, bool immediate, uint32_t W, uint32_t H) {
  sZoomMapResult out{};
  const sMaxZoomFactor& M = context.max;
  // An immediate change with a use case set ignores the requested zoom and starts from 1x.
  const uint16_t z = info.cropOption.useCase != 0 && immediate ? kUnity : zoom;
  const uint16_t zAll = std::min(z, M.overall);
  const uint16_t z0 = std::min(zAll, M.preview);
  // The FES comes before both outputs, so its factor may not exceed the limit of either enabled
  // one. A disabled output does not hold it back.
  uint16_t zE = Enabled(info, kZoomOutput0) ? z0 : zAll;
  if (Enabled(info, kZoomOutput1) && M.scaler1 < zE) {
    zE = M.scaler1;
  }
  const sFesFactors fes{std::min(zE, M.digitalHorizontal), std::min(zE, M.digitalVertical)};
  const uint16_t z1 = std::min(zAll, M.scaler1);
  // The BES makes up what the FES did not deliver: with z0 = 3072 and an FES factor of 2048 it
  // gets 1536. The output's own limit is applied next, then the 1x minimum.
  const uint16_t out0V = Clamp1(std::min(Factor16(z0, fes.v), M.previewVertical));
  const uint16_t out0H = Clamp1(std::min(Factor16(z0, fes.h), M.previewHorizontal));
  const uint16_t out1H = Clamp1(std::min(Factor16(z1, fes.h), M.scaler1Horizontal));
  const uint16_t out1V = Clamp1(std::min(Factor16(z1, fes.v), M.scaler1Vertical));
  uint16_t limX = 0;
  uint16_t limY = 0;
  CropLimits(info, context, zAll, &limX, &limY);

  const uint32_t Fw = info.procWidth;
  const uint32_t Fh = info.procHeight;
  const sDSCOutputConfig& o0 = info.outputs[0];
  const sDSCOutputConfig& o1 = info.outputs[1];
  const bool floor0 = info.bNoBesOffset == 0;
  // With an FES zoom the outer crops come from the FES factors and the BES crops lie in the FES
  // output. Without one the order is reversed: the BES crops come first, their union fixes the
  // outer crops, and they are then moved into the front-end crop.
  if (context.fesZoom) {
    FesZoomCrops(info, fes, immediate, W, H, limX, limY, &out);
    out.besCrops[0] = BesCrop(info.bes1xCrops[0], Fw, Fh, out0H, out0V, true, 0x3FFFFFE, floor0,
                              o0.width, o0.height);
    out.besCrops[1] = BesCrop(info.bes1xCrops[1], Fw, Fh, out1H, out1V, true, 0x3FFFFFE, true,
                              o1.width, o1.height);
    out.yccCrop = info.previewCrops[3];
  } else {
    out.besCrops[0] =
        BesCrop(info.bes1xCrops[0], Fw, Fh, out0H, out0V, false, ~1u, floor0, o0.width, o0.height);
    out.besCrops[1] =
        BesCrop(info.bes1xCrops[1], Fw, Fh, out1H, out1V, false, ~1u, true, o1.width, o1.height);
    const bool on0 = Enabled(info, kZoomOutput0);
    const bool on1 = Enabled(info, kZoomOutput1);
    // The union starts from an enabled output, because a zeroed rectangle would drag its origin to
    // 0, 0. With neither output enabled it is the whole W x H.
    sUnion u = on0   ? sUnion::Of(out.besCrops[0])
               : on1 ? sUnion::Of(out.besCrops[1])
                     : sUnion{0, 0, W, H};
    if (on0 && on1) {
      u.Merge(out.besCrops[1]);
    }
    if (Enabled(info, kZoomOutputYcc)) {
      u.Merge(info.previewCrops[3]);
    }
    // The auxiliary crops are not zoomed, so they count at 1x alone; at a higher zoom they would
    // widen the union again.
    if (zAll == kUnity) {
      if (Enabled(info, kZoomOutputAux2)) {
        u.Merge(info.previewCrops[2]);
      }
      if (Enabled(info, kZoomOutputAux4)) {
        u.Merge(info.previewCrops[4]);
      }
    }
    UnionCrops(info, u, immediate, W, H, limX, limY, &out);
    if (on0) {
      out.besCrops[0] = IntoFrontEnd(out.besCrops[0], out);
    }
    if (on1) {
      out.besCrops[1] = IntoFrontEnd(out.besCrops[1], out);
    }
    YccCrop(info, &out);
    out.yccMoved =
        Enabled(info, kZoomOutputYcc) && (out.sensorCrop.x != 0 || out.sensorCrop.y != 0);
  }
  // z is the factor before the maxima were applied, so the residual includes the zoom that those
  // limits cut off.
  out.outputFactors[0] = ResidualFactor(z, fes, out0H, out0V);
  out.outputFactors[1] = ResidualFactor(z, fes, out1H, out1V);
  return out;
}

sBesZoom ComputeBESZoomParam(const sDSCChannelInfo& info, bool fesZoom, uint16_t (&hf)[2],
                             uint16_t (&vf)[2]) {
  sBesZoom out{};
  const uint32_t Fw = info.procWidth;
  const uint32_t Fh = info.procHeight;
  const sCIspRect& B0 = info.bes1xCrops[0];
  const sCIspRect& B1 = info.bes1xCrops[1];
  const uint32_t O0w = info.outputs[0].width;
  const uint32_t O0h = info.outputs[0].height;
  const uint32_t O1w = info.outputs[1].width;
  const uint32_t O1h = info.outputs[1].height;
  const bool floor0 = info.bNoBesOffset == 0;
  auto crop = [&](const sCIspRect& b, uint16_t h, uint16_t v, bool floor, uint32_t Ow,
                  uint32_t Oh) {
    // Like BesCrop, but the width goes down to a multiple of 4. With an FES zoom the source is no
    // larger than the FES output.
    const uint32_t a = fesZoom ? std::min(b.width, Fw) : b.width;
    const uint32_t c = fesZoom ? std::min(b.height, Fh) : b.height;
    uint32_t w = static_cast<uint32_t>(Quotient(uint64_t{a} * kUnity, h)) & ~3u;
    uint32_t hh = static_cast<uint32_t>(Quotient(uint64_t{c} * kUnity, v)) & ~1u;
    if (floor) {
      w = std::max(w, Ow);
      hh = std::max(hh, Oh);
    }
    return sCIspRect{b.x + Half(a, w), b.y + Half(c, hh), w, hh};
  };

  // The outputs are independent here: each is scaled straight to its size, the inner crop is the
  // whole image, and hf and vf stay as the caller passed them.
  if (info.scl1MaxOutSel == 0) {
    out.crops[0] = crop(B0, hf[0], vf[0], floor0, O0w, O0h);
    out.crops[1] = crop(B1, hf[1], vf[1], true, O1w, O1h);
    out.scaledSizes[0] = {O0w, O0h};
    out.scaledSizes[1] = {O1w, O1h};
    out.innerCrops[0] = {0, 0, O0w, O0h};
    out.innerCrops[1] = {0, 0, O1w, O1h};
    return out;
  }

  // Output 1 scales a part of output 0's scaled image: BES 0 takes the smaller factor of the two,
  // and each output scales on by what is left of its own.
  const sCIspRect R0 = crop(B0, std::min(hf[0], hf[1]), std::min(vf[0], vf[1]), floor0, O0w, O0h);
  out.crops[0] = R0;
  // The factor is taken back from the finished crop, because rounding and the floor may have
  // changed it; what remains for each output is measured against this one. A 1x width of 1920
  // cropped to 1280 gives 1536.
  const uint32_t kH = static_cast<uint32_t>(Quotient(uint64_t{B0.width} * kUnity, R0.width));
  const uint32_t kV = static_cast<uint32_t>(Quotient(uint64_t{B0.height} * kUnity, R0.height));
  uint32_t rH = kUnity;
  uint32_t rV = kUnity;
  sZoomSize& S0 = out.scaledSizes[0];
  sCIspRect& T0 = out.innerCrops[0];
  // A disabled output 0 is not scaled further, yet its image is still output 1's source, so it
  // keeps BES 0's full crop size.
  if (info.bOutputEnabled[kZoomOutput0] == 0) {
    S0 = {R0.width, R0.height};
    T0 = {0, 0, R0.width, R0.height};
  } else {
    // With hf[0] = 3072, kH = 1536, O0w = 640 and R0.width = 1280, rH is 2048. The scaled image is
    // then 1280 wide, and the inner crop takes its middle 640 columns from x = 320.
    rH = std::max<uint32_t>(static_cast<uint32_t>(Quotient(uint64_t{hf[0]} * kUnity, kH)), kUnity);
    rV = std::max<uint32_t>(static_cast<uint32_t>(Quotient(uint64_t{vf[0]} * kUnity, kV)), kUnity);
    S0.width = std::min(static_cast<uint32_t>(uint64_t{rH} * O0w / kUnity) & ~3u, R0.width);
    S0.height = std::min(static_cast<uint32_t>(uint64_t{rV} * O0h / kUnity) & ~1u, R0.height);
    // The outer minimum comes last, so the inner crop stays inside the scaled image even when the
    // output is larger than it.
    T0.width = std::min(
        std::max(static_cast<uint32_t>(Quotient(uint64_t{S0.width} * kUnity, rH)) & ~1u, O0w),
        S0.width);
    T0.height = std::min(
        std::max(static_cast<uint32_t>(Quotient(uint64_t{S0.height} * kUnity, rV)) & ~1u, O0h),
        S0.height);
    T0.x = (S0.width - T0.width) / 2;
    T0.y = (S0.height - T0.height) / 2;
  }

  const uint32_t cH =
      std::max<uint32_t>(static_cast<uint32_t>(Quotient(uint64_t{hf[1]} * kUnity, kH)), kUnity);
  const uint32_t cV =
      std::max<uint32_t>(static_cast<uint32_t>(Quotient(uint64_t{vf[1]} * kUnity, kV)), kUnity);
  const auto e = static_cast<float>(Quotient(uint64_t{B1.width} * kUnity, kH));
  const auto f = static_cast<float>(Quotient(uint64_t{B1.height} * kUnity, kV));
  // Output 1's crop in output 0's scaled image: its 1x crop through BES 0's scale and the part of
  // output 0 that S0 holds. A size of 0 makes its quotient 0.
  const float g = std::round(e * FloatQuotient(B0.width, O0w) * FloatQuotient(S0.width, R0.width));
  const float h =
      std::round(f * FloatQuotient(B0.height, O0h) * FloatQuotient(S0.height, R0.height));
  sCIspRect& R1 = out.crops[1];
  // What is left of output 1's own factor crops its part further, but not below its output size.
  // The crop is then centred in output 0's scaled image, or starts at 0 if it is larger; the
  // origin of B1 plays no part.
  R1.width = std::max(
      static_cast<uint32_t>(Quotient(uint64_t{base::SaturatingCast<uint32_t>(g)} * kUnity, cH)) &
          ~3u,
      O1w);
  R1.height = std::max(
      static_cast<uint32_t>(Quotient(uint64_t{base::SaturatingCast<uint32_t>(h)} * kUnity, cV)) &
          ~1u,
      O1h);
  R1.x = S0.width > R1.width ? (S0.width - R1.width) / 2 : 0;
  R1.y = S0.height > R1.height ? (S0.height - R1.height) / 2 : 0;
  out.scaledSizes[1] = {O1w, O1h};
  out.innerCrops[1] = {0, 0, O1w, O1h};
  // The caller gets back the total factors actually reached, rH = 2048 on kH = 1536 giving 3072.
  // They are written at the end because the requested values are read above.
  hf[0] = static_cast<uint16_t>(uint64_t{rH} * kH / kUnity);
  vf[0] = static_cast<uint16_t>(uint64_t{rV} * kV / kUnity);
  hf[1] = static_cast<uint16_t>(uint64_t{cH} * kH / kUnity);
  vf[1] = static_cast<uint16_t>(uint64_t{cV} * kV / kUnity);
  return out;
}

sZoomMapResult MapPerOutputZoomFactor(const sDSCChannelInfo& info, const sZoomMapContext& context,
                                      uint16_t (&factors)[3], bool immediate, uint32_t W,
                                      uint32_t H) {
  sZoomMapResult out{};
  const sMaxZoomFactor& M = context.max;
  if (info.cropOption.useCase != 0 && immediate) {
    // The caller's array is changed, both by this reset and by the cap in the loop below.
    factors[0] = factors[1] = factors[2] = kUnity;
  }
  // Taken before the cap, so that the residual factors still include what M.overall cuts off.
  const uint16_t z = factors[0];
  for (uint16_t& f : factors) {
    f = std::min(f, M.overall);
  }
  const uint16_t f0 = factors[0];
  const uint16_t f1 = factors[1];
  const uint16_t f2 = factors[2];
  const bool on0 = Enabled(info, kZoomOutput0);
  const bool on1 = Enabled(info, kZoomOutput1);
  const bool onYcc = Enabled(info, kZoomOutputYcc);
  // v becomes the smallest factor among the enabled outputs, since the FES zoom is shared by them.
  // With 3072 and 2048 enabled the FES takes at most 2048, and output 0's BES makes up the
  // remaining 1536.
  uint16_t v = 0xFFFF;
  if (on0) {
    v = f0;
  }
  if (on1 && f1 <= v) {
    v = f1;
  }
  if (onYcc && f2 <= v) {
    v = f2;
  }
  if (on0) {
    v = std::min(v, M.preview);
  }
  if (on1) {
    v = std::min(v, M.scaler1);
  }
  if (onYcc) {
    v = std::min(v, M.digitalMin);
  }
  // With none of the three enabled, v would still be its starting value, so the zoom is 1x.
  const uint16_t u = on0 || on1 || onYcc ? v : kUnity;
  const sFesFactors fes{std::min(M.digitalHorizontal, u), std::min(M.digitalVertical, u)};
  const uint16_t g0 = std::min(f0, M.preview);
  const uint16_t g1 = std::min(f1, M.scaler1);
  uint16_t hf[2] = {Clamp1(std::min(Factor16(g0, fes.h), M.previewHorizontal)),
                    Clamp1(std::min(Factor16(g1, fes.h), M.scaler1Horizontal))};
  uint16_t vf[2] = {Clamp1(std::min(Factor16(g0, fes.v), M.previewVertical)),
                    Clamp1(std::min(Factor16(g1, fes.v), M.scaler1Vertical))};
  uint16_t limX = 0;
  uint16_t limY = 0;
  CropLimits(info, context, u, &limX, &limY);

  const bool cascade = info.scl1MaxOutSel != 0;
  if (context.fesZoom) {
    FesZoomCrops(info, fes, immediate, W, H, limX, limY, &out);
    // This must precede the residual factors at the end, because the cascade rewrites hf and vf.
    const sBesZoom bes = ComputeBESZoomParam(info, true, hf, vf);
    out.besCrops[0] = bes.crops[0];
    out.besCrops[1] = bes.crops[1];
    out.scaledSizes[0] = bes.scaledSizes[0];
    out.scaledSizes[1] = bes.scaledSizes[1];
    out.innerCrops[0] = bes.innerCrops[0];
    out.innerCrops[1] = bes.innerCrops[1];
    out.yccCrop = info.previewCrops[3];
  } else {
    const sBesZoom bes = ComputeBESZoomParam(info, false, hf, vf);
    out.besCrops[0] = bes.crops[0];
    out.besCrops[1] = bes.crops[1];
    out.scaledSizes[0] = bes.scaledSizes[0];
    out.scaledSizes[1] = bes.scaledSizes[1];
    out.innerCrops[0] = bes.innerCrops[0];
    out.innerCrops[1] = bes.innerCrops[1];
    // In the cascade output 1 reads from output 0's image, so crop 0 alone says what the two need
    // from the sensor.
    sUnion un = cascade ? sUnion::Of(out.besCrops[0])
                : on0   ? sUnion::Of(out.besCrops[0])
                : on1   ? sUnion::Of(out.besCrops[1])
                        : sUnion{0, 0, W, H};
    if (!cascade && on0 && on1) {
      un.Merge(out.besCrops[1]);
    }
    if (onYcc) {
      un.Merge(info.previewCrops[3]);
    }
    // One enabled output at 1x is enough to bring in the auxiliary crops.
    if ((on0 && f0 == kUnity) || (on1 && f1 == kUnity) || (onYcc && f2 == kUnity)) {
      if (Enabled(info, kZoomOutputAux2)) {
        un.Merge(info.previewCrops[2]);
      }
      if (Enabled(info, kZoomOutputAux4)) {
        un.Merge(info.previewCrops[4]);
      }
    }
    UnionCrops(info, un, immediate, W, H, limX, limY, &out);
    if (on0 || cascade) {
      out.besCrops[0] = IntoFrontEnd(out.besCrops[0], out);
    }
    // In the cascade crop 1 lies in output 0's scaled image, not in the front end's picture, so it
    // must not be moved.
    if (on1 && !cascade) {
      out.besCrops[1] = IntoFrontEnd(out.besCrops[1], out);
    }
    YccCrop(info, &out);
  }
  out.outputFactors[0] = ResidualFactor(z, fes, hf[0], vf[0]);
  out.outputFactors[1] = ResidualFactor(z, fes, hf[1], vf[1]);
  return out;
}

sCIspRect ResidualCrop(uint32_t width, uint32_t height, uint32_t factor, bool doublePrecision) {
  auto side = [&](uint32_t length) {
    double kept = 0;
    // The precision can matter: a quotient that rounds to just above a whole number instead of
    // onto it is taken one higher by ceil.
    if (doublePrecision) {
      kept = std::ceil(length / (factor / 1024.0));
    } else {
      kept = std::ceil(static_cast<float>(length) / (static_cast<float>(factor) / 1024.0f));
    }
    uint32_t even = base::SaturatingCast<uint32_t>(kept);
    even = (even + 1) & ~1u;
    // A length of 1000 at 3072 keeps 333.3, which becomes 334, at an offset of 333. The length is
    // applied last, so a length of 1 stays 1 in spite of the minimum of 2, and factors below 1x
    // keep the whole side.
    return std::min(std::max(even, 2u), length);
  };
  if (factor == 0) {
    return {0, 0, width, height};
  }
  const uint32_t w = side(width);
  const uint32_t h = side(height);
  return {(width - w) / 2, (height - h) / 2, w, h};
}

sStatZoomArgs StatZoomArgsCompute(const sDSCChannelInfo& info, const sDSCChannelInfoSule& sule,
                                  const sCIspRect& B, uint32_t outputWidth, uint32_t outputHeight) {
  const uint32_t s = info.binningShift & 1;
  const uint64_t Fw = info.procWidth;
  const uint64_t Fh = info.procHeight;
  const sCIspRect& C = info.fesCrop;
  sStatZoomArgs a{};
  a.outputWidth = static_cast<uint16_t>(outputWidth);
  a.outputHeight = static_cast<uint16_t>(outputHeight);
  // B is scaled from the FES output to the FES crop, then the origins of the enclosing crops are
  // added to reach sensor coordinates.
  sCIspRect& r = a.region;
  r.x = (static_cast<uint32_t>(Quotient(uint64_t{C.width} * B.x, Fw)) << s) + C.x +
        info.sensorCrop.x + info.frontEndCrop.x;
  r.width = static_cast<uint32_t>(Quotient(uint64_t{B.width} * C.width, Fw)) << s;
  r.y = C.y + static_cast<uint32_t>(Quotient(uint64_t{C.height} * B.y, Fh)) + info.sensorCrop.y +
        info.frontEndCrop.y;
  r.height = static_cast<uint32_t>(Quotient(uint64_t{B.height} * C.height, Fh));

  const uint16_t* window = sule.statWindow;
  const uint32_t wx = r.x + static_cast<uint32_t>(uint64_t{r.width} * window[0] / 1000);
  const uint32_t wy = r.y + static_cast<uint32_t>(uint64_t{r.height} * window[1] / 1000);
  uint32_t ww = static_cast<uint32_t>(uint64_t{r.width} * window[2] / 1000);
  uint32_t wh = static_cast<uint32_t>(uint64_t{r.height} * window[3] / 1000);
  // The window is cut at the sensor's edge before it is divided into tiles; one that starts beyond
  // the edge becomes empty.
  if (wx + ww > info.sensorWidth) {
    ww = info.sensorWidth > wx ? info.sensorWidth - wx : 0;
  }
  if (wy + wh > info.sensorHeight) {
    wh = info.sensorHeight > wy ? info.sensorHeight - wy : 0;
  }
  const uint32_t gx = sule.statGrid[0];
  const uint32_t gy = sule.statGrid[1];
  // Tile sides go down to multiples of 4, so the tiled area can be smaller than the window: 1000
  // columns over 16 tiles give 62, then 60, and GW = 960. A grid count of 0 gives empty tiles.
  a.tileWidth = static_cast<uint16_t>(Quotient(ww, gx) & 0xFFFC);
  a.tileHeight = static_cast<uint16_t>(Quotient(wh, gy) & 0xFFFC);
  const uint32_t GW = a.tileWidth * gx;
  const uint32_t GH = a.tileHeight * gy;
  a.tiles = {wx, wy, GW, GH};
  // This takes the whole region, not the window's share of it.
  a.afTiles = r;
  a.histogram = {wx & ~3u, wy & ~3u, GW, GH};
  // The thumbnail consists of whole blocks of 32 columns by 24 rows: 960 x 700 gives 30 x 29
  // blocks and a height of 696.
  a.thumbnail = {wx & ~3u, wy & ~3u, GW & 0x1FFFE0, 24 * (GH / 24)};
  a.thumbnailBlocksX = static_cast<uint16_t>(GW >> 5);
  a.thumbnailBlocksY = static_cast<uint16_t>(GH / 24);
  return a;
}

}  // namespace irisk
