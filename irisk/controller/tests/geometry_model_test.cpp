// The crop chain's arithmetic against models of its rules written apart from it, over many drawn
// cases: the single-factor zoom mapping (every crop and the residual factors, on the FES-zoom path
// and on the path that sizes the front end by the union of the outputs), the mapping with a factor
// for each output (with and without output 1 taken from output 0's scaled image), the FES sizing
// that serves the host's requested crops with the largest output one pipeline needs, the
// statistics windows placed in the preview's region of the sensor and read back, and what the
// statistics filter is told when the zoom moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "irisk/controller/gen8/fes_sizing.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/controller/gen8/zoom_mapping.h"

namespace irisk {
namespace {

/// The rules of the mapping, step by step, in plain 64-bit arithmetic.
namespace model {

// Signed 64-bit fields let an origin or size go below zero instead of wrapping; OffTheRules relies
// on that to spot cases that the unsigned sCIspRect can't carry.
struct Rect {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

// A zero divisor gives 0 rather than a trap, and the quotient drops its fraction, so each mapping
// step rounds towards zero.
int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }
// Rounds down to a multiple of a, which must be a power of two: Align(37, 8) is 37 & -8 = 32. With
// a == 0 the result is 0, and a negative v moves further from zero.
int64_t Align(int64_t v, int64_t a) { return v & -a; }
// Factors are fixed point with 1024 as 1.0, so this is the floor that keeps a scaler factor from
// going below 1x.
int64_t AtLeast1x(int64_t v) { return std::max<int64_t>(v, 1024); }
// The margin on one side when b is centred in a: Half(640, 480) is 80. A b as large as a or larger
// gives 0, so an origin built on it does not move left.
int64_t Half(int64_t a, int64_t b) { return a > b ? (a - b) / 2 : 0; }

// One drawn case for both mappings. The single-factor mapping reads z and the per-output one reads
// f and cascade. Sizes are in pixels, factors in 1/1024, and s is a shift between binned and full
// columns; rows have no such shift.
struct Input {
  int64_t W, H, z;
  bool immediate, fesZoom;
  sCropOption option;
  sMaxZoomFactor m;
  int64_t Fw, Fh;
  Rect region;  // full resolution
  // The crops of outputs 0 and 1 at a factor of 1x; the BES crops are these divided by what each
  // output still has to zoom.
  Rect bes1x[2];
  int64_t Ow[2], Oh[2];
  int s;
  bool noOffset, noVerticalFrontEnd, fdOutput;
  // The indices of enabled and preview don't run in step: enabled[2] goes with preview[3] (the YCC
  // crop), enabled[3] with preview[2] and enabled[4] with preview[4].
  bool enabled[5];
  Rect preview[5];
  // Takes the place of the computed sensor crop when option.useCase is set and the change is not
  // immediate.
  Rect storedSensorCrop;
  // Of the per-output mapping: the factors of output 0, output 1 and the YCC output, and whether
  // output 1 takes a part of output 0's scaled image.
  int64_t f[3];
  bool cascade;
};

// What a mapping must deliver. frontEnd is relative to sensor, and fes is relative to frontEnd.
// The BES crops are in FES coordinates on the FES-zoom path and in front-end coordinates on the
// union path, apart from a cascaded output 1.
struct Output {
  Rect sensor, frontEnd, fes, bes[2], ycc;
  int64_t factor[2];
  bool yccMoved = false;
  // Of the per-output mapping: each output's scaled size (w, h), the part of it that the output
  // keeps, and the three factors as the limits leave them.
  Rect scaled[2], inner[2];
  // The per-output factors after the overall limit alone, which the mapping is expected to write
  // back to its caller's array.
  int64_t limited[3];
};

// Smallest rectangle around both. The far edges need the old u.x and u.y, so the origin is stored
// last. {100, 100, 200, 100} with {50, 120, 100, 200} gives x 50, y 100, w 300 - 50 = 250 and h
// 320 - 100 = 220. An empty rectangle still counts by its origin, so callers merge just what is
// enabled.
Rect Merge(Rect u, const Rect& r) {
  const int64_t x = std::min(u.x, r.x);
  const int64_t y = std::min(u.y, r.y);
  u.w = std::max(u.x + u.w, r.x + r.w) - x;
  u.h = std::max(u.y + u.h, r.y + r.h) - y;
  u.x = x;
  u.y = y;
  return u;
}

/// One side of a front-end crop: from `start` rounded down to the alignment, over `size` and
/// rounded up, kept inside `limit`; the whole of `limit` where it may not crop there.
void FrontEndSide(bool crops, int64_t start, int64_t size, int64_t align, int64_t limit,
                  int64_t& origin, int64_t& span) {
  // A start below the alignment would round down to 0, so that side keeps its whole length. An
  // alignment of 0 also means no crop.
  if (crops && align != 0 && start >= align) {
    origin = Align(start, align);
    // The span counts from the rounded origin, so the pixels gained on the left don't cost any on
    // the right. Start 37, size 100, alignment 8: origin 32, span Align(37 + 100 - 32 + 7, 8) =
    // 112, which reaches 144 and covers the wanted end at 137.
    span = std::min(Align(start + size - origin + align - 1, align), limit - origin);
  } else {
    origin = 0;
    span = limit;
  }
}

/// The FES crop about the full-resolution region's centre for the FES factors, the sensor crop
/// and the front-end crop around it, and the FES crop kept inside the front-end crop.
void FesZoomChain(const Input& in, int64_t zH, int64_t zV, Output& out) {
  const int64_t limX = 0xFFFF, limY = 0xFFFF;  // no tuning
  const int64_t ax = in.option.sensorAlignX, ay = in.option.sensorAlignY;
  const int64_t bx = in.option.frontEndAlignX, by = in.option.frontEndAlignY;
  const int s = in.s;
  const Rect& R = in.region;
  Rect h;
  // The crop shrinks with the factor but stays at least as large as the FES output. A 4032 wide
  // region with Fw 1920 gives 2016 at zH 2048; at 4096 the quotient 1008 is raised to 1920, and
  // the zoom that is lost here shows up in the residual factors.
  h.w = std::max(in.Fw, Div(R.w * 1024, zH) & ~int64_t{1});
  h.h = std::max(in.Fh, Div(R.h * 1024, zV) & ~int64_t{1});
  h.x = R.x + (R.w - h.w) / 2;
  h.y = R.y + (R.h - h.h) / 2;
  Rect& sc = out.sensor;
  // The row origin alone decides whether the sensor crops. Once it does, a column origin below ax
  // rounds to 0 and leaves the width whole.
  if (in.option.enable != 0 && h.y >= ay) {
    sc.x = Align(std::min(h.x << s, limX), ax);
    sc.y = Align(std::min(h.y, limY), ay);
    // The same margin goes from both sides: W 4032 with sc.x 1008 leaves 2016. The height is
    // rounded up to ay as well: H 1080, sc.y 256 and ay 16 leave 568, which becomes 576.
    sc.w = in.W - 2 * sc.x;
    sc.h = Align(in.H + ay - 2 * sc.y - 1, ay);
    if (in.option.useCase != 0 && !in.immediate) {
      // The swap has to come before the two subtractions below, because the FES crop must be
      // relative to the sensor crop that is really in force.
      sc = in.storedSensorCrop;
    }
    // h.x counts binned columns and sc.x full ones, hence the shift; rows are not binned and need
    // none.
    h.x -= sc.x >> s;
    h.y -= sc.y;
  } else {
    sc = {0, 0, in.W, in.H};
  }
  Rect& g = out.frontEnd;
  // Taken after the sensor crop was subtracted and before h.x changes again: the front-end crop is
  // in full columns relative to the sensor crop.
  const int64_t sx = h.x << s, sw = h.w << s;
  if (in.option.frontEndCrop != 0 && bx != 0 && sx >= bx) {
    g.x = Align(sx, bx);
    h.x -= g.x >> s;
    // h.x now holds what the rounding of g.x left over, so the width spans that remainder and the
    // crop, rounded up. With s 0, bx 16, sx 37 and sw 100: g.x 32, h.x 5, g.w Align(120, 16) =
    // 112, enough for the 105 columns needed.
    g.w = Align(sw + bx + (h.x << s) - 1, bx);
    if (g.x + g.w > sc.w) {
      g.w = sc.w - g.x;
    }
  } else {
    g.x = 0;
    g.w = sc.w;
  }
  // Rows follow the same rule through FrontEndSide, except that noVerticalFrontEnd can turn their
  // crop off by itself. h.y becomes relative to the result just after.
  FrontEndSide(!in.noVerticalFrontEnd && in.option.frontEndCrop != 0, h.y, h.h, by, sc.h, g.y, g.h);
  h.y -= g.y;
  // Back to binned columns, the unit of the FES crop. If the front end was cut at the sensor
  // crop's edge, the FES crop loses its right or bottom part so that it does not read past the
  // picture it gets.
  const int64_t wPrime = g.w >> s;
  if (h.x + h.w > wPrime) {
    h.w = wPrime - h.x;
  }
  if (h.y + h.h > g.h) {
    h.h = g.h - h.y;
  }
  out.fes = h;
}

/// From the union of what the front end must deliver: raised to VGA, the sensor crop, the
/// front-end crop and the FES crop that takes the whole front-end picture.
void UnionChain(const Input& in, Rect u, Output& out) {
  const int64_t limX = 0xFFFF, limY = 0xFFFF;  // no tuning
  const int64_t ax = in.option.sensorAlignX, ay = in.option.sensorAlignY;
  const int64_t bx = in.option.frontEndAlignX, by = in.option.frontEndAlignY;
  // Widened about its centre: a 200 x 100 union at (700, 500) becomes 640 x 480 at (480, 310). The
  // origin stops at 0, but the far edge is not held here; OffTheRules drops cases where it leaves
  // the sensor.
  if (u.w < 640) {
    u.x = std::max<int64_t>(0, u.x - (640 - u.w) / 2);
    u.w = 640;
  }
  if (u.h < 480) {
    u.y = std::max<int64_t>(0, u.y - (480 - u.h) / 2);
    u.h = 480;
  }
  Rect& sc = out.sensor;
  int64_t W = in.W, H = in.H;
  if (in.option.enable != 0) {
    // Unlike in FesZoomChain, columns and rows decide separately here, so one direction can be
    // cropped while the other stays whole.
    if (u.x < ax) {
      sc.x = 0;
      sc.w = W;
    } else {
      sc.x = Align(std::min(u.x, limX), ax);
      // A symmetric crop can be narrower than a union that lies off centre, so the width is raised
      // to at least the union's.
      sc.w = std::max(W - 2 * sc.x, u.w);
      W = sc.w;
      if (in.option.useCase != 0 && !in.immediate) {
        sc.x = in.storedSensorCrop.x;
        sc.w = in.storedSensorCrop.w;
      }
      // Uses whichever origin was chosen, computed or stored, so that the front-end crop below
      // starts from the right place.
      u.x -= sc.x;
    }
    if (u.y < ay) {
      sc.y = 0;
      sc.h = H;
    } else {
      sc.y = Align(std::min(u.y, limY), ay);
      // Same floor as for the columns, and then rounded up to ay so that the crop does not lose
      // rows of the union.
      sc.h = Align(std::max(H - 2 * sc.y, u.h) + ay - 1, ay);
      H = sc.h;
      if (in.option.useCase != 0 && !in.immediate) {
        sc.y = in.storedSensorCrop.y;
        sc.h = in.storedSensorCrop.h;
      }
      u.y -= sc.y;
    }
  } else {
    sc = {0, 0, W, H};
  }
  Rect& g = out.frontEnd;
  FrontEndSide(in.option.frontEndCrop != 0, u.x, u.w, bx, sc.w, g.x, g.w);
  FrontEndSide(!in.noVerticalFrontEnd && in.option.frontEndCrop != 0, u.y, u.h, by, sc.h, g.y, g.h);
  // No zoom is left to the FES on this path. Its crop starts at 0 and covers the front-end
  // picture, with the width alone in binned columns.
  out.fes = {0, 0, g.w >> in.s, g.h};
}

/// A rectangle of the sensor picture moved into the front-end crop's coordinates.
void IntoFrontEnd(const Output& out, Rect& r) {
  // The front-end crop's origin is itself relative to the sensor crop, so both are taken off. A
  // rectangle that starts left of or above the crops comes out negative.
  r.x -= out.sensor.x + out.frontEnd.x;
  r.y -= out.sensor.y + out.frontEnd.y;
}

/// The YCC crop in front-end coordinates, aligned for face detection when that output is on.
void YccChain(const Input& in, Output& out) {
  out.ycc = in.preview[3];
  IntoFrontEnd(out, out.ycc);
  // Asks for a shift of the sensor crop alone; a front-end crop with an origin does not set the
  // flag.
  out.yccMoved = in.enabled[2] && (out.sensor.x != 0 || out.sensor.y != 0);
  if (in.fdOutput) {
    // The origin goes down to a multiple of 32 columns and 8 rows, (45, 13) to (32, 8), while the
    // size stays. A negative origin stays negative, so OffTheRules still sees it. This must follow
    // IntoFrontEnd, since the alignment holds in front-end coordinates.
    out.ycc.x &= ~int64_t{31};
    out.ycc.y &= ~int64_t{7};
  }
}

/// What each output still scales by after the FES and its BES factors.
void ResidualFactors(int64_t z, int64_t zH, int64_t zV, const int64_t (&outH)[2],
                     const int64_t (&outV)[2], Output& out) {
  // zH * outH carries the scale 1024 twice, so the total is shifted by 20 bits to leave a quotient
  // in 1/1024. Total 4096 over zH 2048 and outH 1024 gives 2048, that is 2x still to do.
  const int64_t z20 = z << 20;
  for (int k = 0; k < 2; ++k) {
    // An output has one factor for both directions, so the direction that lags further behind
    // decides.
    out.factor[k] = std::max(Div(z20, zV * outV[k]), Div(z20, zH * outH[k]));
  }
}

// Models a quotient kept in 16 bits: 70000 would become 4464. It is applied before the limits and
// before AtLeast1x, and that order matters for a wrapped value.
int64_t Low16(int64_t v) { return v & 0xFFFF; }

Output Map(const Input& in) {
  Output out;
  int64_t z = in.z;
  // An immediate change in this use case is mapped at 1x whatever was asked for, and the residual
  // factors then start from 1x too.
  if (in.option.useCase != 0 && in.immediate) {
    z = 1024;
  }
  const sMaxZoomFactor& m = in.m;
  const int64_t zAll = std::min<int64_t>(z, m.overall);
  const int64_t z0 = std::min<int64_t>(zAll, m.preview);
  // zE is the zoom of the stage that the outputs share. It must not exceed what an enabled output
  // 0 or 1 is allowed, since an output can add zoom behind it but cannot take any away.
  int64_t zE = in.enabled[0] ? z0 : zAll;
  if (in.enabled[1] && m.scaler1 < zE) {
    zE = m.scaler1;
  }
  const int64_t zV = std::min<int64_t>(zE, m.digitalVertical);
  const int64_t zH = std::min<int64_t>(zE, m.digitalHorizontal);
  const int64_t z1 = std::min<int64_t>(zAll, m.scaler1);
  // What is left for each BES after the shared stage. With z 4096, digitalHorizontal 2048 and the
  // other limits high, zH is 2048 and output 0 needs 2048 more. A previewHorizontal of 1536 cuts
  // that to 1536, and the residual becomes 4096 / (2 x 1.5), so 1365.
  const int64_t outH[2] = {
      AtLeast1x(std::min<int64_t>(Low16(Div(z0 * 1024, zH)), m.previewHorizontal)),
      AtLeast1x(std::min<int64_t>(Low16(Div(z1 * 1024, zH)), m.scaler1Horizontal))};
  const int64_t outV[2] = {
      AtLeast1x(std::min<int64_t>(Low16(Div(z0 * 1024, zV)), m.previewVertical)),
      AtLeast1x(std::min<int64_t>(Low16(Div(z1 * 1024, zV)), m.scaler1Vertical))};

  if (in.fesZoom) {
    FesZoomChain(in, zH, zV, out);
    for (int k = 0; k < 2; ++k) {
      const Rect& B = in.bes1x[k];
      // The BES reads the FES output here, so a 1x crop counts no further than Fw x Fh.
      const int64_t a = std::min(B.w, in.Fw), b = std::min(B.h, in.Fh);
      // The mask makes the size even and keeps it within 26 bits.
      int64_t w = Div(a * 1024, outH[k]) & 0x3FFFFFE;
      int64_t hh = Div(b * 1024, outV[k]) & 0x3FFFFFE;
      // A crop smaller than the output would have to be enlarged, so it is raised to the output's
      // size. noOffset lifts that floor for output 0 and not for output 1.
      if (k == 1 || !in.noOffset) {
        w = std::max(w, in.Ow[k]);
        hh = std::max(hh, in.Oh[k]);
      }
      out.bes[k] = {B.x + Half(a, w), B.y + Half(b, hh), w, hh};
    }
    // On this path the YCC crop passes through unchanged and yccMoved stays false; YccChain is not
    // run.
    out.ycc = in.preview[3];
  } else {
    // The BES crops come first here, because the sensor and front-end crops are built around them.
    // They are not cut to Fw x Fh, as no FES output has been set yet at this point.
    for (int k = 0; k < 2; ++k) {
      const Rect& B = in.bes1x[k];
      int64_t w = Div(B.w * 1024, outH[k]) & ~int64_t{1};
      int64_t hh = Div(B.h * 1024, outV[k]) & ~int64_t{1};
      if (k == 1 || !in.noOffset) {
        w = std::max(w, in.Ow[k]);
        hh = std::max(hh, in.Oh[k]);
      }
      out.bes[k] = {B.x + Half(B.w, w), B.y + Half(B.h, hh), w, hh};
    }
    Rect u;
    bool whole = false;
    if (in.enabled[0]) {
      u = out.bes[0];
    } else if (in.enabled[1]) {
      u = out.bes[1];
    } else {
      // With neither output on there is no crop to start from, so the whole sensor has to be
      // delivered.
      u = {0, 0, in.W, in.H};
      whole = true;
    }
    if (!whole && in.enabled[0] && in.enabled[1]) {
      u = Merge(u, out.bes[1]);
    }
    if (in.enabled[2]) {
      u = Merge(u, in.preview[3]);
    }
    // The two other previews are fixed 1x crops and widen the union at an overall factor of
    // exactly 1x; above that they have no say in the front end's size.
    if (zAll == 1024) {
      if (in.enabled[3]) {
        u = Merge(u, in.preview[2]);
      }
      if (in.enabled[4]) {
        u = Merge(u, in.preview[4]);
      }
    }
    UnionChain(in, u, out);
    for (int k = 0; k < 2; ++k) {
      // The offsets are known just now, after UnionChain. A disabled output's crop stays in the
      // coordinates it was computed in, and the comparison expects it there.
      if (in.enabled[k]) {
        IntoFrontEnd(out, out.bes[k]);
      }
    }
    YccChain(in, out);
  }
  // Starts from z as asked for, before the overall limit, so the residual holds what every limit
  // along the way refused.
  ResidualFactors(z, zH, zV, outH, outV, out);
  return out;
}

/// Each output's BES crop for its horizontal and vertical factors, the size that the BES scales it
/// to and the part of that which the output keeps; with output 1 taken from output 0's scaled
/// image, the factors are rewritten with what the crops achieve.
void BesPerOutput(const Input& in, int64_t (&hf)[2], int64_t (&vf)[2], Output& out) {
  const Rect& B0 = in.bes1x[0];
  const Rect& B1 = in.bes1x[1];
  const int64_t O0w = in.Ow[0], O0h = in.Oh[0], O1w = in.Ow[1], O1h = in.Oh[1];
  // One output's crop on either path: width a multiple of 4, height even, centred in the 1x crop.
  // The raise to the output's size comes after the rounding, so a raised width keeps the output's
  // own value.
  const auto crop = [&](const Rect& B, int64_t h, int64_t v, bool raise, int64_t Ow, int64_t Oh) {
    const int64_t a = in.fesZoom ? std::min(B.w, in.Fw) : B.w;
    const int64_t b = in.fesZoom ? std::min(B.h, in.Fh) : B.h;
    Rect r;
    r.w = Div(a * 1024, h) & ~int64_t{3};
    r.h = Div(b * 1024, v) & ~int64_t{1};
    if (raise) {
      r.w = std::max(r.w, Ow);
      r.h = std::max(r.h, Oh);
    }
    r.x = B.x + std::max<int64_t>(a - r.w, 0) / 2;
    r.y = B.y + std::max<int64_t>(b - r.h, 0) / 2;
    return r;
  };
  // Without the cascade each BES scales its crop straight to the output's size and the output
  // keeps all of that.
  if (!in.cascade) {
    out.bes[0] = crop(B0, hf[0], vf[0], !in.noOffset, O0w, O0h);
    out.bes[1] = crop(B1, hf[1], vf[1], true, O1w, O1h);
    for (int k = 0; k < 2; ++k) {
      out.scaled[k] = {0, 0, in.Ow[k], in.Oh[k]};
      out.inner[k] = {0, 0, in.Ow[k], in.Oh[k]};
    }
    return;
  }
  // Both outputs are fed from this one crop, so it follows the smaller factor in each direction;
  // the larger one would cut away picture that the other output still shows.
  const Rect R0 = crop(B0, std::min(hf[0], hf[1]), std::min(vf[0], vf[1]), !in.noOffset, O0w, O0h);
  out.bes[0] = R0;
  // The factor that the crop really reaches after rounding and raising. A 1000 wide 1x crop at
  // 1500 gives 682, rounded to 680, so kH is 1000 * 1024 / 680 = 1505. The remaining factors are
  // measured against this and not against the one asked for.
  const int64_t kH = Div(B0.w * 1024, R0.w), kV = Div(B0.h * 1024, R0.h);
  int64_t rH = 1024, rV = 1024;
  Rect& S0 = out.scaled[0];
  Rect& T0 = out.inner[0];
  if (!in.enabled[0]) {
    // With output 0 off its scaled image is the crop at its own size, so output 1 loses no detail
    // on the way.
    S0 = {0, 0, R0.w, R0.h};
    T0 = {0, 0, R0.w, R0.h};
  } else {
    rH = AtLeast1x(Div(hf[0] * 1024, kH));
    rV = AtLeast1x(Div(vf[0] * 1024, kV));
    // Output 0 finishes its zoom by scaling larger than it needs and keeping the middle. The image
    // is capped at the crop's size so that this step does not enlarge. O0w 640, rH 2048 and a crop
    // of 1000 give min(1280, 1000) = 1000.
    S0 = {0, 0, std::min((rH * O0w / 1024) & ~int64_t{3}, R0.w),
          std::min((rV * O0h / 1024) & ~int64_t{1}, R0.h)};
    // Continuing with 1000: 1000 * 1024 / 2048 is 500, raised to the output's 640, and T0.x is
    // (1000 - 640) / 2 = 180. The outer min keeps the part inside the scaled image.
    T0.w = std::min(std::max(Div(S0.w * 1024, rH) & ~int64_t{1}, O0w), S0.w);
    T0.h = std::min(std::max(Div(S0.h * 1024, rV) & ~int64_t{1}, O0h), S0.h);
    T0.x = (S0.w - T0.w) / 2;
    T0.y = (S0.h - T0.h) / 2;
  }
  const int64_t cH = AtLeast1x(Div(hf[1] * 1024, kH));
  const int64_t cV = AtLeast1x(Div(vf[1] * 1024, kV));
  // Single precision on purpose of the comparison: g and h are rounded from float products, and
  // doubles or another order of the multiplications could move a result by one pixel.
  const float e = static_cast<float>(Div(B1.w * 1024, kH));
  const float f = static_cast<float>(Div(B1.h * 1024, kV));
  const auto ratio = [](int64_t a, int64_t b) {
    return b == 0 ? 0.0f : static_cast<float>(a) / static_cast<float>(b);
  };
  // Carries output 1's 1x size into output 0's scaled image. B0.w 1600, B1.w 800, O0w 800 and both
  // factors 2048: R0.w 800, kH 2048, S0.w 800, so e is 400 and g is 400 * 2 * 1 = 800.
  const auto g = static_cast<int64_t>(std::roundf(e * ratio(B0.w, O0w) * ratio(S0.w, R0.w)));
  const auto h = static_cast<int64_t>(std::roundf(f * ratio(B0.h, O0h) * ratio(S0.h, R0.h)));
  // This crop lies in output 0's scaled image, not in the FES or sensor picture, so its origin is
  // centred in S0 and it must not be moved by IntoFrontEnd.
  Rect& R1 = out.bes[1];
  R1.w = std::max(Div(g * 1024, cH) & ~int64_t{3}, O1w);
  R1.h = std::max(Div(h * 1024, cV) & ~int64_t{1}, O1h);
  R1.x = std::max<int64_t>(S0.w - R1.w, 0) / 2;
  R1.y = std::max<int64_t>(S0.h - R1.h, 0) / 2;
  out.scaled[1] = {0, 0, O1w, O1h};
  out.inner[1] = {0, 0, O1w, O1h};
  // hf and vf are references to the caller's arrays. ResidualFactors reads them afterwards, so it
  // works with what the crops achieve: rH 2048 on kH 1505 gives 3010.
  hf[0] = Low16(rH * kH / 1024);
  vf[0] = Low16(rV * kV / 1024);
  hf[1] = Low16(cH * kH / 1024);
  vf[1] = Low16(cV * kV / 1024);
}

/// A factor for each of output 0, output 1 and the YCC output.
Output MapPerOutput(const Input& in) {
  Output out;
  int64_t f[3] = {in.f[0], in.f[1], in.f[2]};
  if (in.option.useCase != 0 && in.immediate) {
    f[0] = f[1] = f[2] = 1024;
  }
  // Taken after the 1x override but before the loop limits the factors. Both residual factors are
  // measured against this one value, output 0's.
  const int64_t z = f[0];
  const sMaxZoomFactor& m = in.m;
  for (int64_t& k : f) {
    k = std::min<int64_t>(k, m.overall);
  }
  // The shared zoom starts from the smallest factor among the enabled outputs, with 0xFFFF as a
  // start above the drawn factors. Factors 4096, 2048 and 3000, all enabled, give 2048; each
  // enabled output's own limit may then lower it.
  int64_t v = 0xFFFF;
  if (in.enabled[0]) {
    v = f[0];
  }
  if (in.enabled[1] && f[1] <= v) {
    v = f[1];
  }
  if (in.enabled[2] && f[2] <= v) {
    v = f[2];
  }
  if (in.enabled[0]) {
    v = std::min<int64_t>(v, m.preview);
  }
  if (in.enabled[1]) {
    v = std::min<int64_t>(v, m.scaler1);
  }
  if (in.enabled[2]) {
    v = std::min<int64_t>(v, m.digitalMin);
  }
  // With all three off v would still be 0xFFFF, so the shared stage falls back to 1x.
  const int64_t u = in.enabled[0] || in.enabled[1] || in.enabled[2] ? v : 1024;
  const int64_t zH = std::min<int64_t>(m.digitalHorizontal, u);
  const int64_t zV = std::min<int64_t>(m.digitalVertical, u);
  const int64_t g0 = std::min<int64_t>(f[0], m.preview), g1 = std::min<int64_t>(f[1], m.scaler1);
  int64_t hf[2] = {AtLeast1x(std::min<int64_t>(Low16(Div(g0 * 1024, zH)), m.previewHorizontal)),
                   AtLeast1x(std::min<int64_t>(Low16(Div(g1 * 1024, zH)), m.scaler1Horizontal))};
  int64_t vf[2] = {AtLeast1x(std::min<int64_t>(Low16(Div(g0 * 1024, zV)), m.previewVertical)),
                   AtLeast1x(std::min<int64_t>(Low16(Div(g1 * 1024, zV)), m.scaler1Vertical))};
  if (in.fesZoom) {
    // The shared crops depend on zH and zV and not on the BES crops, which is why they can come
    // first on this path; the union path below needs the opposite order.
    FesZoomChain(in, zH, zV, out);
    BesPerOutput(in, hf, vf, out);
    out.ycc = in.preview[3];
  } else {
    BesPerOutput(in, hf, vf, out);
    Rect un;
    bool whole = false;
    // In the cascade output 0's crop feeds both outputs and so counts even with output 0 off.
    // Output 1's crop is left out of the union because it is in other coordinates.
    if (in.cascade || in.enabled[0]) {
      un = out.bes[0];
    } else if (in.enabled[1]) {
      un = out.bes[1];
    } else {
      un = {0, 0, in.W, in.H};
      whole = true;
    }
    if (!in.cascade && !whole && in.enabled[0] && in.enabled[1]) {
      un = Merge(un, out.bes[1]);
    }
    if (in.enabled[2]) {
      un = Merge(un, in.preview[3]);
    }
    // One enabled output at exactly 1x after the overall limit is enough to let the other two
    // previews widen the union.
    if ((in.enabled[0] && f[0] == 1024) || (in.enabled[1] && f[1] == 1024) ||
        (in.enabled[2] && f[2] == 1024)) {
      if (in.enabled[3]) {
        un = Merge(un, in.preview[2]);
      }
      if (in.enabled[4]) {
        un = Merge(un, in.preview[4]);
      }
    }
    UnionChain(in, un, out);
    // With the cascade, output 1's crop lies in output 0's scaled image and stays there; output
    // 0's crop, which alone sized the front end, moves with it.
    if (in.cascade || in.enabled[0]) {
      IntoFrontEnd(out, out.bes[0]);
    }
    if (!in.cascade && in.enabled[1]) {
      IntoFrontEnd(out, out.bes[1]);
    }
    YccChain(in, out);
  }
  // Must follow BesPerOutput, which may have rewritten hf and vf.
  ResidualFactors(z, zH, zV, hf, vf, out);
  for (int k = 0; k < 3; ++k) {
    out.limited[k] = f[k];
  }
  return out;
}

// A plain narrowing to unsigned 32 bits; a negative value would wrap, so callers pass rectangles
// that lie on the sensor.
sCIspRect ToRectOf(const Rect& r) {
  return {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), static_cast<uint32_t>(r.w),
          static_cast<uint32_t>(r.h)};
}

}  // namespace model

sCIspRect ToRect(const model::Rect& r) {
  return {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), static_cast<uint32_t>(r.w),
          static_cast<uint32_t>(r.h)};
}
// Compares after the conversion to unsigned, so a negative expected value would look like a huge
// one. The zoom tests filter such cases with OffTheRules first.
bool Same(const sCIspRect& a, const model::Rect& b) {
  const sCIspRect c = ToRect(b);
  return a.x == c.x && a.y == c.y && a.width == c.width && a.height == c.height;
}
std::string Text(const sCIspRect& r) {
  return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         ", " + std::to_string(r.height) + "}";
}

/// Draws one case: sensors from VGA to 12 MP, factors 1x to 8x, limits, alignments and outputs.
class CaseDraw {
 public:
  // A fixed seed makes a build draw the same cases on each run, so the case number in a failure
  // message is enough to find it again.
  explicit CaseDraw(uint32_t seed) : random_(seed) {}

  // Both ends are included. An empty range is reported as a failure, and the max then keeps the
  // distribution's precondition low <= high so that the test can go on.
  int64_t Between(int64_t low, int64_t high) {
    EXPECT_LE(low, high) << "a drawn range must not be empty";
    return std::uniform_int_distribution<int64_t>(low, std::max(low, high))(random_);
  }
  bool Chance(int percent) { return Between(0, 99) < percent; }
  // Halves, draws and doubles, so odd bounds round down: Even(5, 9) draws from 4, 6 and 8. A low
  // bound should therefore be even where it has to hold.
  int64_t Even(int64_t low, int64_t high) { return Between(low / 2, high / 2) * 2; }
  // Powers of two from 1 to 32, as Align needs; 0 is not drawn.
  uint16_t Alignment() { return static_cast<uint16_t>(int64_t{1} << Between(0, 5)); }

  // The order of the draws is part of the case sequence: a draw added or moved here changes the
  // values of what follows, and with them which cases get skipped.
  model::Input Draw() {
    model::Input in{};
    static constexpr int64_t kSensors[][2] = {
        {640, 480}, {1280, 960}, {1920, 1080}, {2592, 1944}, {4032, 3024}};
    const auto& sensor = kSensors[Between(0, 4)];
    in.W = sensor[0];
    in.H = sensor[1];
    in.z = Between(1024, 8192);
    in.immediate = Chance(30);
    in.fesZoom = Chance(50);
    in.s = Chance(20) ? 1 : 0;
    in.option.enable = Chance(60) ? 1 : 0;
    in.option.frontEndCrop = Chance(60) ? 1 : 0;
    in.option.sensorAlignX = Alignment();
    in.option.sensorAlignY = Alignment();
    in.option.frontEndAlignX = Alignment();
    in.option.frontEndAlignY = Alignment();
    in.option.useCase = Chance(15) ? 1 : 0;
    // No limit is below 1024, so the factors used as divisors can't reach 0. The braced list below
    // is evaluated left to right, which keeps the sequence defined.
    auto limit = [this] { return static_cast<uint16_t>(Between(1024, 8192)); };
    in.m = {limit(), limit(), limit(), limit(), limit(),
            limit(), limit(), limit(), limit(), limit()};
    in.noOffset = Chance(20);
    in.noVerticalFrontEnd = Chance(20);
    in.fdOutput = Chance(30);
    in.enabled[0] = Chance(85);
    in.enabled[1] = Chance(50);
    in.enabled[2] = Chance(40);
    in.enabled[3] = Chance(20);
    in.enabled[4] = Chance(20);
    // The FES output is the binned sensor picture or a smaller one; the full-resolution region
    // is at least as large.
    const int64_t binnedW = in.W >> in.s;
    // The min matters for a binned VGA sensor: binnedW is 320, and a fixed lower bound of 640
    // would make the range empty.
    in.Fw = Even(std::min<int64_t>(640, binnedW), binnedW);
    in.Fh = Even(std::min<int64_t>(480, in.H), in.H);
    in.region.w = Even(in.Fw, binnedW);
    in.region.h = Even(in.Fh, in.H);
    in.region.x = Even(0, binnedW - in.region.w);
    in.region.y = Even(0, in.H - in.region.h);
    // Outputs inside the FES picture: their 1x crops, and output sizes no larger than them.
    for (int k = 0; k < 2; ++k) {
      // Sizes nest: the output fits in its 1x crop and the crop in the FES output, so at 1x the
      // raise to the output's size has nothing to do.
      model::Rect& b = in.bes1x[k];
      b.w = Even(std::min<int64_t>(320, in.Fw), in.Fw);
      b.h = Even(std::min<int64_t>(240, in.Fh), in.Fh);
      b.x = Even(0, in.Fw - b.w);
      b.y = Even(0, in.Fh - b.h);
      in.Ow[k] = Even(std::min<int64_t>(160, b.w), b.w);
      in.Oh[k] = Even(std::min<int64_t>(120, b.h), b.h);
    }
    for (model::Rect& p : in.preview) {
      p.w = Even(std::min<int64_t>(64, in.Fw), in.Fw);
      p.h = Even(std::min<int64_t>(64, in.Fh), in.Fh);
      p.x = Even(0, in.Fw - p.w);
      p.y = Even(0, in.Fh - p.h);
    }
    // Stays on the sensor for any drawn origin: at most 64 + W - 128 = W - 64. On VGA it is 512 x
    // 352.
    in.storedSensorCrop = {Even(0, 64), Even(0, 64), in.W - 128, in.H - 128};
    return in;
  }

 private:
  std::mt19937 random_;
};

// Hands the model's case to the channel and context that the mapping reads. The narrowing casts
// hold because the drawn sizes end at 4032 and the shift is 0 or 1.
void Fill(const model::Input& in, sDSCChannelInfo& info, sZoomMapContext& context) {
  info.cropOption = in.option;
  info.binningShift = static_cast<uint8_t>(in.s);
  info.procWidth = static_cast<uint16_t>(in.Fw);
  info.procHeight = static_cast<uint16_t>(in.Fh);
  info.fullResX = static_cast<int32_t>(in.region.x);
  info.fullResY = static_cast<int32_t>(in.region.y);
  info.fullResWidth = static_cast<uint32_t>(in.region.w);
  info.fullResHeight = static_cast<uint32_t>(in.region.h);
  for (int k = 0; k < 2; ++k) {
    info.bes1xCrops[k] = ToRect(in.bes1x[k]);
    info.outputs[k].width = static_cast<uint32_t>(in.Ow[k]);
    info.outputs[k].height = static_cast<uint32_t>(in.Oh[k]);
  }
  for (int k = 0; k < 5; ++k) {
    info.bOutputEnabled[k] = in.enabled[k] ? 1 : 0;
    info.previewCrops[k] = ToRect(in.preview[k]);
  }
  info.bNoBesOffset = in.noOffset ? 1 : 0;
  info.bNoVerticalFrontEndCrop = in.noVerticalFrontEnd ? 1 : 0;
  info.bFdOutput = in.fdOutput ? 1 : 0;
  // The channel's present sensor crop is the stored one that the model falls back to for a change
  // that is not immediate.
  info.sensorCrop = ToRect(in.storedSensorCrop);
  context.max = in.m;
  context.fesZoom = in.fesZoom;
}

/// Whether a case leaves the ground that the rules cover: a union widened past the sensor (the
/// mapping then keeps it on the sensor, which the rules do not say how), or a crop chain that
/// would need a negative size or origin.
bool OffTheRules(const model::Input& in, const model::Output& out) {
  // The YCC crop is tested apart at the end, for its origin alone.
  const model::Rect* rects[] = {&out.sensor, &out.frontEnd, &out.fes, &out.bes[0], &out.bes[1]};
  for (const model::Rect* r : rects) {
    if (r->x < 0 || r->y < 0 || r->w < 0 || r->h < 0) {
      return true;
    }
  }
  if (!in.fesZoom) {
    // The front-end origin counts from the sensor crop, so both are added to find the far edge on
    // the sensor. The sensor crop is tested too, since raising or rounding it up can carry it over
    // the edge.
    const int64_t right = out.sensor.x + out.frontEnd.x + out.frontEnd.w;
    const int64_t bottom = out.sensor.y + out.frontEnd.y + out.frontEnd.h;
    if (right > in.W || bottom > in.H || out.sensor.x + out.sensor.w > in.W ||
        out.sensor.y + out.sensor.h > in.H) {
      return true;
    }
  }
  return out.ycc.x < 0 || out.ycc.y < 0;
}

TEST(ZoomModel, TheMappingGivesWhatItsRulesGiveForEveryDrawnCase) {
  CaseDraw draw(20261231);
  int compared = 0, skipped = 0, fesPath = 0;
  for (int n = 0; n < 20000; ++n) {
    const model::Input in = draw.Draw();
    const model::Output want = model::Map(in);
    // Judged from the model's result before the mapping runs, so an unexpected result of the
    // mapping can't cause its own case to be skipped.
    if (OffTheRules(in, want)) {
      ++skipped;
      continue;
    }
    // A new channel for each case, so nothing a mapping might store in it carries over to the
    // next.
    auto info = std::make_unique<sDSCChannelInfo>();
    sZoomMapContext context{};
    Fill(in, *info, context);
    const sZoomMapResult got =
        MapZoomFactor(*info, context, static_cast<uint16_t>(in.z), in.immediate,
                      static_cast<uint32_t>(in.W), static_cast<uint32_t>(in.H));
    ++compared;
    fesPath += in.fesZoom ? 1 : 0;
    SCOPED_TRACE(testing::Message() << "case " << n << ", zoom " << in.z << ", sensor " << in.W
                                    << " x " << in.H << (in.fesZoom ? ", FES zoom" : ", union"));
    EXPECT_TRUE(Same(got.sensorCrop, want.sensor)) << Text(got.sensorCrop);
    EXPECT_TRUE(Same(got.frontEndCrop, want.frontEnd)) << Text(got.frontEndCrop);
    EXPECT_TRUE(Same(got.fesCrop, want.fes)) << Text(got.fesCrop);
    EXPECT_TRUE(Same(got.besCrops[0], want.bes[0])) << Text(got.besCrops[0]);
    EXPECT_TRUE(Same(got.besCrops[1], want.bes[1])) << Text(got.besCrops[1]);
    EXPECT_TRUE(Same(got.yccCrop, want.ycc)) << Text(got.yccCrop);
    EXPECT_EQ(got.outputFactors[0], want.factor[0]);
    EXPECT_EQ(got.outputFactors[1], want.factor[1]);
    // The model works the flag out in YccChain, which runs on the union path.
    if (!in.fesZoom) {
      EXPECT_EQ(got.yccMoved, want.yccMoved);
    }
    // Stops at the first case that differs; otherwise one broken rule could print thousands of
    // failures.
    if (HasFailure()) {
      return;
    }
  }
  // Guards against passing on too few cases: a change to the draws or to OffTheRules that skips
  // more than a quarter of them fails here, and so does one that starves the FES path.
  EXPECT_GT(compared, 15000) << skipped << " skipped";
  EXPECT_GT(fesPath, compared / 3);
}

/// The FES sizing's rules: the union of the requested crops into sensor coordinates, the output
/// that serves it raised to the minimum, and the crop grown about its centre to match.
namespace fes {

// A requested coordinate v lands on the sensor at v * nx / dx + ox, and rows likewise with ny, dy
// and oy. The denominators must not be 0.
struct Input {
  int64_t W, H;  // sensor
  int s;
  bool sbs;
  bool requested[3];
  model::Rect crops[3];  // output 0, output 1, YCC
  int64_t nx, dx, ny, dy, ox, oy;
  // Whether preview2 and preview4 must be covered too. They are already in sensor coordinates,
  // unlike the requested crops.
  bool aux2, aux4;
  model::Rect preview2, preview4;
};

struct Output {
  int64_t width, height;
  model::Rect crop;
};

// Halves go away from zero, so 151.5 gives 152, where a cast would give 151.
int64_t Round(float v) { return std::lround(v); }
// Rounds a non-negative v up to a multiple of a by division, so a need not be a power of two:
// Up(150, 4) is 152.
int64_t Up(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

// Needs at least one requested crop; with none it would size from crops[2] regardless, so the test
// checks the status first and does not call it.
Output Size(const Input& in) {
  model::Rect u;
  if (in.requested[0]) {
    u = in.crops[0];
    if (in.requested[1]) {
      u = model::Merge(u, in.crops[1]);
    }
  } else if (in.requested[1]) {
    u = in.crops[1];
  } else {
    u = in.crops[2];
  }
  if (in.requested[2] && (in.requested[0] || in.requested[1])) {
    u = model::Merge(u, in.crops[2]);
  }
  // Sensor pixels for one requested pixel. Kept in float, as the roundings below depend on
  // single-precision products.
  const float d = static_cast<float>(in.nx) / static_cast<float>(in.dx);
  const float e = static_cast<float>(in.ny) / static_cast<float>(in.dy);
  model::Rect r;
  // With d 1.5, x 101 and ox 10: 151.5 rounds to 152, plus 10 is 162. Clearing the low bit could
  // fall below an odd offset, 3 to 2, and the max brings it back.
  r.x = std::max(in.ox, (Round(d * static_cast<float>(u.x)) + in.ox) & ~int64_t{1});
  r.y = std::max(in.oy, (Round(e * static_cast<float>(u.y)) + in.oy) & ~int64_t{1});
  r.w = Round(d * static_cast<float>(u.w)) & ~int64_t{1};
  r.h = Round(e * static_cast<float>(u.h)) & ~int64_t{1};
  if (in.aux2) {
    // Merged after the mapping because this rectangle is in sensor coordinates; merging it into u
    // would scale it a second time.
    r = model::Merge(r, in.preview2);
  }
  if (in.aux4) {
    r = model::Merge(r, in.preview4);
  }
  const int64_t alignW = in.sbs ? 8 : 4, alignH = in.sbs ? 4 : 2;
  // Dividing by the ratio brings the merged sensor crop back to the requested scale, so the output
  // also grows for the previews. The union's own size is the floor against rounding losses.
  int64_t W = std::max(u.w, Round(static_cast<float>(r.w) / d));
  int64_t H = std::max(u.h, Round(static_cast<float>(r.h) / e));
  W = Up(W, alignW);
  H = Up(H, alignH);
  const int64_t C = in.sbs ? 640 : 320, E = in.sbs ? 480 : 240;
  const float q = static_cast<float>(W) / static_cast<float>(H);
  int64_t newW = W, newH = H;
  if (W < C && H < E) {
    // With both sides short, the side that needs the larger enlargement is set to its minimum and
    // the other follows by the aspect ratio, so both end up large enough. 200 x 100: 320 / 200 is
    // 1.6 and 240 / 100 is 2.4, so the height becomes 240 and the width 2 * 240 = 480.
    if (static_cast<float>(C) / static_cast<float>(W) >
        static_cast<float>(E) / static_cast<float>(H)) {
      newW = C;
      newH = Up(Round(static_cast<float>(C) / q), alignH);
    } else {
      newH = E;
      newW = Up(Round(q * static_cast<float>(E)), alignW);
    }
  } else if (W < C) {
    newW = C;
    newH = Up(Round(static_cast<float>(C) / q), alignH);
  } else if (H < E) {
    newH = E;
    newW = Up(Round(q * static_cast<float>(E)), alignW);
  }
  // The crop grows just when the minimum changed the size. Rounding W and H up to the alignment
  // does not touch it.
  if (newW != W || newH != H) {
    const int64_t limitW = in.W >> in.s;
    const int64_t M =
        std::min(static_cast<int64_t>(d * static_cast<float>(newW)) & ~int64_t{1}, limitW);
    const int64_t N =
        std::min(static_cast<int64_t>(e * static_cast<float>(newH)) & ~int64_t{1}, in.H);
    // Grows about the centre: {860, 490, 200, 100} to 480 x 240 moves x by 140 to 720 and y by 70
    // to 420.
    r.x = std::max<int64_t>(0, r.x - (M - r.w) / 2);
    r.y = std::max<int64_t>(0, r.y - (N - r.h) / 2);
    r.w = M;
    r.h = N;
    if (r.x + r.w > limitW) {
      // Past the edge the crop is moved back and keeps its size. M is at most limitW, so the new
      // origin can't be negative.
      r.x = limitW - r.w;
    }
    if (r.y + r.h > in.H) {
      r.y = in.H - r.h;
    }
  }
  return {newW, newH, r};
}

/// The largest output of one pipeline: the binned sensor over the ratio, 5 % more, at least the
/// minimum, aligned, and no larger than the limit.
void Max(const Input& in, int64_t limitW, int64_t limitH, int64_t* w, int64_t* h) {
  const float d = static_cast<float>(in.nx) / static_cast<float>(in.dx);
  const float e = static_cast<float>(in.ny) / static_cast<float>(in.dy);
  // The sensor size is divided by the ratio to get to requested pixels, then enlarged: 1920 x 1080
  // at a ratio of 1 gives 2016 x 1134.
  int64_t W = Round(static_cast<float>(in.W >> in.s) / d * 1.05f);
  int64_t H = Round(static_cast<float>(in.H) / e * 1.05f);
  const int64_t C = in.sbs ? 640 : 320, E = in.sbs ? 480 : 240;
  // Either side being short sets both to the minimum, so the aspect ratio is not kept here as it
  // is in Size.
  if (W < C || H < E) {
    W = C;
    H = E;
  }
  // Aligned before the limit is applied, so a limited result is the limit itself, whatever its
  // alignment.
  W = Up(W, in.sbs ? 8 : 4);
  H = Up(H, in.sbs ? 4 : 2);
  *w = (W & ~int64_t{3}) < limitW ? W : limitW;
  *h = H < limitH ? H : limitH;
}

}  // namespace fes

fes::Input FesDraw(CaseDraw& draw) {
  fes::Input in{};
  static constexpr int64_t kSensors[][2] = {
      {640, 480}, {1280, 960}, {1920, 1080}, {2592, 1944}, {4032, 3024}};
  const auto& sensor = kSensors[draw.Between(0, 4)];
  in.W = sensor[0];
  in.H = sensor[1];
  in.s = draw.Chance(20) ? 1 : 0;
  in.sbs = draw.Chance(30);
  // Requested coordinates map onto the sensor by a ratio of 1/2 to 2 and a small offset.
  in.dx = draw.Between(1, 4);
  // The numerator starts at half the denominator, rounded up: dx 3 draws 2 to 6, ratios from 2/3
  // to 2.
  in.nx = draw.Between((in.dx + 1) / 2, 2 * in.dx);
  in.dy = draw.Between(1, 4);
  in.ny = draw.Between((in.dy + 1) / 2, 2 * in.dy);
  in.ox = draw.Even(0, 32);
  in.oy = draw.Even(0, 32);
  // The inverse of the mapping: how many requested columns fit on the binned sensor right of the
  // offset. 1920 columns with ox 20 and a ratio of 2 leave 950. Crops drawn inside the span stay
  // on the sensor once mapped.
  const int64_t spanW = ((in.W >> in.s) - in.ox) * in.dx / in.nx;
  const int64_t spanH = (in.H - in.oy) * in.dy / in.ny;
  for (int k = 0; k < 3; ++k) {
    in.requested[k] = draw.Chance(60);
    model::Rect& c = in.crops[k];
    c.w = draw.Between(16, std::max<int64_t>(16, spanW / 2));
    c.h = draw.Between(16, std::max<int64_t>(16, spanH / 2));
    c.x = draw.Between(0, std::max<int64_t>(0, spanW - c.w));
    c.y = draw.Between(0, std::max<int64_t>(0, spanH - c.h));
  }
  in.aux2 = draw.Chance(15);
  in.aux4 = draw.Chance(15);
  for (model::Rect* p : {&in.preview2, &in.preview4}) {
    p->w = draw.Even(16, 256);
    p->h = draw.Even(16, 256);
    p->x = draw.Even(0, (in.W >> in.s) - p->w);
    p->y = draw.Even(0, in.H - p->h);
  }
  return in;
}

void FesFill(const fes::Input& in, sDSCChannelInfo& info) {
  info.sensorWidth = static_cast<uint32_t>(in.W);
  info.sensorHeight = static_cast<uint32_t>(in.H);
  info.binningShift = static_cast<uint8_t>(in.s);
  info.bSbsStill = in.sbs ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    info.bCropSet[k] = in.requested[k] ? 1 : 0;
    info.requestedCrops[k] = model::ToRectOf(in.crops[k]);
  }
  info.cropMapping = {.nx = static_cast<uint32_t>(in.nx),
                      .dx = static_cast<uint16_t>(in.dx),
                      .ny = static_cast<uint32_t>(in.ny),
                      .dy = static_cast<uint16_t>(in.dy),
                      .ox = static_cast<uint32_t>(in.ox),
                      .oy = static_cast<uint32_t>(in.oy)};
  // The same crossed indices as in the zoom mapping: output 3 switches preview crop 2, and output
  // 4 preview crop 4.
  info.bOutputEnabled[3] = in.aux2 ? 1 : 0;
  info.bOutputEnabled[4] = in.aux4 ? 1 : 0;
  info.previewCrops[2] = model::ToRectOf(in.preview2);
  info.previewCrops[4] = model::ToRectOf(in.preview4);
}

TEST(FesModel, TheSizingGivesWhatItsRulesGiveForEveryDrawnCase) {
  CaseDraw draw(31122026);
  int compared = 0;
  for (int n = 0; n < 20000; ++n) {
    const fes::Input in = FesDraw(draw);
    SCOPED_TRACE(testing::Message()
                 << "case " << n << ", sensor " << in.W << " x " << in.H << ", ratios " << in.nx
                 << "/" << in.dx << ", " << in.ny << "/" << in.dy);
    auto info = std::make_unique<sDSCChannelInfo>();
    FesFill(in, *info);
    sFesSizing got{};
    const int status = FesSizeOptimize(*info, &got);
    // Without a request there is nothing to size and the call must report 1. Such cases don't
    // count as compared; at 60 % for each crop they are about 6 % of the draws.
    if (!in.requested[0] && !in.requested[1] && !in.requested[2]) {
      EXPECT_EQ(status, 1);
      continue;
    }
    ASSERT_EQ(status, 0);
    const fes::Output want = fes::Size(in);
    ++compared;
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(Same(got.crop, want.crop)) << Text(got.crop);

    int64_t w = 0, h = 0;
    // The limits are those that a 4032 x 3024 sensor reaches, so the largest drawn sensor
    // exercises the cut and the smaller ones mostly don't.
    fes::Max(in, 4224, 3176, &w, &h);
    uint32_t gotW = 0, gotH = 0;
    ASSERT_EQ(FesMaxOutputSizeCompute(*info, 4224, 3176, &gotW, &gotH), 0);
    EXPECT_EQ(gotW, w);
    EXPECT_EQ(gotH, h);
    if (HasFailure()) {
      return;
    }
  }
  EXPECT_GT(compared, 15000);
}

// The worked examples: a 200 x 100 union gives 480 x 240 about its centre; 4032 x 3024 at 1.0
// needs 4224 x 3176 of one pipeline.
TEST(FesModel, TheWorkedExamples) {
  fes::Input in{};
  in.W = 1920;
  in.H = 1080;
  // The ratios have to be set by hand, since the zeroed input would divide 0 by 0.
  in.nx = in.dx = in.ny = in.dy = 1;
  in.requested[0] = true;
  in.crops[0] = {860, 490, 200, 100};
  const fes::Output small = fes::Size(in);
  EXPECT_EQ(small.width, 480);
  EXPECT_EQ(small.height, 240);
  EXPECT_TRUE(Same(model::ToRectOf(small.crop), {720, 420, 480, 240}));
  in.W = 4032;
  in.H = 3024;
  int64_t w = 0, h = 0;
  // 4032 * 1.05 rounds to 4234, aligned to 4236 and cut to the limit 4224; 3024 * 1.05 rounds to
  // 3175, aligned to 3176, which equals its limit.
  fes::Max(in, 4224, 3176, &w, &h);
  EXPECT_EQ(w, 4224);
  EXPECT_EQ(h, 3176);
}

/// The statistics windows' rules: the preview crop through the FES crop into the sensor, and
/// thousandths of it (or of the sensor configuration) as windows of whole groups of four pixels.
namespace stat {

// preview is in the FES output's coordinates, Fw x Fh, and Cw x Ch is the sensor configuration
// that RawWindow measures by.
struct Input {
  model::Rect fesCrop, preview;
  int64_t Fw, Fh, Cw, Ch;
  int s;
};

// Scales by crop over output, multiplying before dividing to keep precision, and shifts columns
// back to full ones. Crop {100, 50, 800, 600}, output 400 x 300, preview {50, 30, 200, 100} and s
// 1 give x (100 + 100) << 1 = 400, y 50 + 60 = 110, w 400 << 1 = 800 and h 200.
model::Rect Region(const Input& in) {
  using model::Div;
  const model::Rect& C = in.fesCrop;
  const model::Rect& P = in.preview;
  return {(C.x + Div(C.w * P.x, in.Fw)) << in.s, C.y + Div(C.h * P.y, in.Fh),
          Div(C.w * P.w, in.Fw) << in.s, Div(C.h * P.h, in.Fh)};
}

// The argument is already a multiple of 4, so this changes 0 to 4 and nothing else; a window is at
// least one group wide and high.
int64_t AtLeast4(int64_t v) { return v < 5 ? 4 : v; }

// u is an offset inside the region while v already includes S.y, hence the different remainders.
// In the region {400, 110, 800, 200}, {250, 500, 900, 100} gives x 600, y 210 rounded to 208, w
// min(720, 600) = 600 and h 20.
model::Rect Window(const Input& in, const sCIspRectNormalized& n) {
  const model::Rect S = Region(in);
  const int64_t u = S.w * n.x / 1000;
  const int64_t v = S.y + S.h * n.y / 1000;
  return {(S.x + u) & ~int64_t{3}, v & ~int64_t{3},
          AtLeast4(std::min(S.w * n.width / 1000, S.w - u) & 0x7FFFFC),
          AtLeast4(std::min(S.h * n.height / 1000, S.h + S.y - v) & 0x7FFFFC)};
}

// Measured on the sensor configuration from its origin, without the preview region and without
// cutting the size to what is left of it.
model::Rect RawWindow(const Input& in, const sCIspRectNormalized& n) {
  return {(in.Cw * n.x / 1000) & 0x7FFFFC, (in.Ch * n.y / 1000) & 0x7FFFFC,
          AtLeast4((in.Cw * n.width / 1000) & 0x7FFFFC),
          AtLeast4((in.Ch * n.height / 1000) & 0x7FFFFC)};
}

// The inverse of Window. Each value is clipped by itself: in a region with x 400 and width 800, a
// window at 300 gives -125 and so 0, and a width of 1000 gives 1250 and so 1000. An empty region
// gives zeros.
sCIspRectNormalized ToUser(const Input& in, const model::Rect& r) {
  using model::Div;
  const model::Rect S = Region(in);
  auto clip = [](int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 1000)); };
  return {clip(Div((r.x - S.x) * 1000, S.w)), clip(Div((r.y - S.y) * 1000, S.h)),
          clip(Div(r.w * 1000, S.w)), clip(Div(r.h * 1000, S.h))};
}

}  // namespace stat

TEST(StatWindowModel, WindowsAndTheirWayBackAreWhatTheRulesGiveForEveryDrawnCase) {
  CaseDraw draw(1231);
  for (int n = 0; n < 20000; ++n) {
    stat::Input in{};
    in.s = draw.Chance(20) ? 1 : 0;
    const int64_t W = draw.Even(640, 4032), H = draw.Even(480, 3024);
    // The origin stays in the first quarter of what is left beyond 320 x 240, so the sizes drawn
    // next have a valid range even for a binned 640 wide sensor.
    in.fesCrop = {draw.Even(0, ((W >> in.s) - 320) / 4), draw.Even(0, (H - 240) / 4), 0, 0};
    in.fesCrop.w = draw.Even(320, (W >> in.s) - in.fesCrop.x);
    in.fesCrop.h = draw.Even(240, H - in.fesCrop.y);
    in.Fw = draw.Even(std::min<int64_t>(320, in.fesCrop.w), in.fesCrop.w);
    in.Fh = draw.Even(std::min<int64_t>(240, in.fesCrop.h), in.fesCrop.h);
    in.preview = {draw.Even(0, in.Fw / 2), draw.Even(0, in.Fh / 2), 0, 0};
    in.preview.w = draw.Even(16, in.Fw - in.preview.x);
    in.preview.h = draw.Even(16, in.Fh - in.preview.y);
    in.Cw = draw.Between(320, 4032);
    in.Ch = draw.Between(240, 3024);
    auto thousandths = [&](int64_t low, int64_t high) {
      return static_cast<uint16_t>(draw.Between(low, high));
    };
    sCIspRectNormalized normalised{thousandths(0, 1000), thousandths(0, 1000), thousandths(0, 1000),
                                   thousandths(0, 1000)};
    SCOPED_TRACE(testing::Message() << "case " << n);

    auto info = std::make_unique<sDSCChannelInfo>();
    info->fesCrop = model::ToRectOf(in.fesCrop);
    info->procWidth = static_cast<uint16_t>(in.Fw);
    info->procHeight = static_cast<uint16_t>(in.Fh);
    info->binningShift = static_cast<uint8_t>(in.s);
    info->previewCrops[0] = model::ToRectOf(in.preview);
    // Points into this same channel, so the pointer holds as long as info lives.
    info->activePreviewCrop = &info->previewCrops[0];
    info->config.rawWidth = static_cast<uint32_t>(in.Cw);
    info->config.rawHeight = static_cast<uint32_t>(in.Ch);

    EXPECT_TRUE(Same(PreviewRegionOf(*info), stat::Region(in)));
    EXPECT_TRUE(Same(StatWindowMap(*info, normalised), stat::Window(in, normalised)))
        << Text(StatWindowMap(*info, normalised));
    EXPECT_TRUE(
        Same(MapNormalizedRawRect2Stat(*info, normalised), stat::RawWindow(in, normalised)));
    // A window drawn anywhere about the region, even left of it or wider than it.
    const model::Rect S = stat::Region(in);
    // The lower bound is held at 0 because the window goes through unsigned fields on its way to
    // StatWindow2User.
    const model::Rect window{draw.Between(std::max<int64_t>(0, S.x - 200), S.x + S.w),
                             draw.Between(std::max<int64_t>(0, S.y - 200), S.y + S.h),
                             draw.Between(0, S.w + 400), draw.Between(0, S.h + 400)};
    const sCIspRectNormalized back = StatWindow2User(*info, model::ToRectOf(window));
    const sCIspRectNormalized want = stat::ToUser(in, window);
    EXPECT_EQ(back.x, want.x);
    EXPECT_EQ(back.y, want.y);
    EXPECT_EQ(back.width, want.width);
    EXPECT_EQ(back.height, want.height);
    if (HasFailure()) {
      return;
    }
  }
}

TEST(PerOutputZoomModel, TheMappingGivesWhatItsRulesGiveForEveryDrawnCase) {
  CaseDraw draw(20261230);
  int compared = 0, skipped = 0, cascades = 0, fesPath = 0;
  for (int n = 0; n < 20000; ++n) {
    model::Input in = draw.Draw();
    // Each output its own factor, now and then 1x or the same as another's.
    for (int64_t& f : in.f) {
      // Exactly 1x is drawn on purpose: an even draw over 1024 to 8192 would hardly hit it, and
      // the 1x-only merge of the previews depends on it.
      f = draw.Chance(15) ? 1024 : draw.Between(1024, 8192);
    }
    // Equal factors reach the tie between outputs 0 and 1 in the choice of the shared zoom.
    if (draw.Chance(15)) {
      in.f[1] = in.f[0];
    }
    in.cascade = draw.Chance(35);
    const model::Output want = model::MapPerOutput(in);
    if (OffTheRules(in, want)) {
      ++skipped;
      continue;
    }
    auto info = std::make_unique<sDSCChannelInfo>();
    sZoomMapContext context{};
    Fill(in, *info, context);
    info->scl1MaxOutSel = in.cascade ? 1 : 0;
    // Not const, because the mapping writes the limited factors back; they are compared after the
    // crops.
    uint16_t factors[3] = {static_cast<uint16_t>(in.f[0]), static_cast<uint16_t>(in.f[1]),
                           static_cast<uint16_t>(in.f[2])};
    const sZoomMapResult got =
        MapPerOutputZoomFactor(*info, context, factors, in.immediate, static_cast<uint32_t>(in.W),
                               static_cast<uint32_t>(in.H));
    ++compared;
    cascades += in.cascade ? 1 : 0;
    fesPath += in.fesZoom ? 1 : 0;
    SCOPED_TRACE(testing::Message()
                 << "case " << n << ", factors " << in.f[0] << " " << in.f[1] << " " << in.f[2]
                 << (in.cascade ? ", cascade" : "") << (in.fesZoom ? ", FES zoom" : ", union"));
    EXPECT_TRUE(Same(got.sensorCrop, want.sensor)) << Text(got.sensorCrop);
    EXPECT_TRUE(Same(got.frontEndCrop, want.frontEnd)) << Text(got.frontEndCrop);
    EXPECT_TRUE(Same(got.fesCrop, want.fes)) << Text(got.fesCrop);
    EXPECT_TRUE(Same(got.yccCrop, want.ycc)) << Text(got.yccCrop);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << "output " << k);
      EXPECT_TRUE(Same(got.besCrops[k], want.bes[k])) << Text(got.besCrops[k]);
      EXPECT_EQ(got.scaledSizes[k].width, want.scaled[k].w);
      EXPECT_EQ(got.scaledSizes[k].height, want.scaled[k].h);
      EXPECT_TRUE(Same(got.innerCrops[k], want.inner[k])) << Text(got.innerCrops[k]);
      EXPECT_EQ(got.outputFactors[k], want.factor[k]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(factors[k], want.limited[k]) << "factor " << k;
    }
    if (HasFailure()) {
      return;
    }
  }
  EXPECT_GT(compared, 15000) << skipped << " skipped";
  // The cascade is drawn for 35 % of the cases, so this fails if the skipping falls mainly on
  // them.
  EXPECT_GT(cascades, compared / 4);
  EXPECT_GT(fesPath, compared / 3);
}

/// What the statistics filter is told when the zoom moves: the preview's crop carried through the
/// FES crop and the front end into the sensor, the window and its grid of tiles placed in it.
namespace statzoom {

// window holds x, y, width and height in thousandths of the region, grid the number of tiles
// across and down, and selected the preview crop in FES output coordinates.
struct Input {
  model::Rect fesCrop, sensorCrop, frontEndCrop, selected;
  int64_t Fw, Fh, W, H;
  int s;
  int64_t window[4], grid[2];
};

struct Output {
  model::Rect region, tiles, histogram, thumbnail;
  int64_t tileW, tileH, blocksX, blocksY;
};

Output Compute(const Input& in) {
  using model::Div;
  const model::Rect& C = in.fesCrop;
  const model::Rect& B = in.selected;
  Output out;
  // The FES crop counts from the front-end crop and that one from the sensor crop, so all three
  // origins add up to a position on the whole sensor. stat::Region leaves the last two out.
  model::Rect& r = out.region;
  r.x = (Div(C.w * B.x, in.Fw) << in.s) + C.x + in.sensorCrop.x + in.frontEndCrop.x;
  r.w = Div(B.w * C.w, in.Fw) << in.s;
  r.y = C.y + Div(C.h * B.y, in.Fh) + in.sensorCrop.y + in.frontEndCrop.y;
  r.h = Div(B.h * C.h, in.Fh);
  const int64_t wx = r.x + r.w * in.window[0] / 1000;
  const int64_t wy = r.y + r.h * in.window[1] / 1000;
  // The window may reach past the region but not past the sensor: its size is cut at the sensor's
  // right and bottom edges.
  const int64_t ww = std::min(r.w * in.window[2] / 1000, in.W - wx);
  const int64_t wh = std::min(r.h * in.window[3] / 1000, in.H - wy);
  // Tiles are whole multiples of 4 pixels, so the grid can be smaller than the window: 1000
  // columns in 7 tiles give 142, rounded to 140, and GW is 980.
  out.tileW = Div(ww, in.grid[0]) & 0xFFFC;
  out.tileH = Div(wh, in.grid[1]) & 0xFFFC;
  const int64_t GW = out.tileW * in.grid[0], GH = out.tileH * in.grid[1];
  out.tiles = {wx, wy, GW, GH};
  // Same size as the tiles, but the origin is rounded down to a group of 4, whereas the tiles keep
  // the exact one.
  out.histogram = {wx & ~int64_t{3}, wy & ~int64_t{3}, GW, GH};
  // The thumbnail is made of whole blocks of 32 x 24 pixels. GW 980 gives 960 and 30 blocks; GH
  // 500 gives 480 and 20 blocks. A grid below one block gives an empty thumbnail.
  out.thumbnail = {wx & ~int64_t{3}, wy & ~int64_t{3}, GW & 0x1FFFE0, 24 * (GH / 24)};
  out.blocksX = GW >> 5;
  out.blocksY = GH / 24;
  return out;
}

}  // namespace statzoom

TEST(StatZoomModel, TheStatisticsFollowTheZoomAsTheRulesGiveForEveryDrawnCase) {
  CaseDraw draw(311226);
  int clipped = 0;
  for (int n = 0; n < 20000; ++n) {
    statzoom::Input in{};
    in.s = draw.Chance(20) ? 1 : 0;
    in.W = draw.Even(640, 4032);
    in.H = draw.Even(480, 3024);
    // The crops are drawn from the outside in, each inside the one before, with lower bounds
    // chosen so that the next range is not empty: a front end at least 320 wide leaves 160 binned
    // columns for the FES crop.
    model::Rect& sc = in.sensorCrop;
    sc = {draw.Even(0, in.W / 8), draw.Even(0, in.H / 8), 0, 0};
    sc.w = draw.Even(320, in.W - 2 * sc.x);
    sc.h = draw.Even(240, in.H - 2 * sc.y);
    model::Rect& g = in.frontEndCrop;
    g = {draw.Even(0, (sc.w - 320) / 4), draw.Even(0, (sc.h - 240) / 4), 0, 0};
    g.w = draw.Even(320, sc.w - g.x);
    g.h = draw.Even(240, sc.h - g.y);
    model::Rect& C = in.fesCrop;
    C = {draw.Even(0, ((g.w >> in.s) - 160) / 4), draw.Even(0, (g.h - 120) / 4), 0, 0};
    C.w = draw.Even(160, (g.w >> in.s) - C.x);
    C.h = draw.Even(120, g.h - C.y);
    in.Fw = draw.Even(std::min<int64_t>(160, C.w), C.w);
    in.Fh = draw.Even(std::min<int64_t>(120, C.h), C.h);
    model::Rect& B = in.selected;
    B = {draw.Even(0, in.Fw / 2), draw.Even(0, in.Fh / 2), 0, 0};
    B.w = draw.Even(16, in.Fw - B.x);
    B.h = draw.Even(16, in.Fh - B.y);
    // Windows anywhere in the region, some reaching past the sensor's edge; grids up to 32.
    for (int64_t& t : in.window) {
      t = draw.Between(0, 1000);
    }
    // Thousandths up to 1000 rarely leave the sensor, so these windows of up to eight times the
    // region are there to reach the cut at its edge.
    if (draw.Chance(30)) {
      in.window[2] = draw.Between(1000, 8000);
      in.window[3] = draw.Between(1000, 8000);
    }
    in.grid[0] = draw.Between(1, 32);
    in.grid[1] = draw.Between(1, 32);
    const statzoom::Output want = statzoom::Compute(in);
    // Compares the uncut size with the room left on the sensor, using the model's origin, to count
    // how often the cut really took effect.
    const bool past = in.W - want.tiles.x < want.region.w * in.window[2] / 1000 ||
                      in.H - want.tiles.y < want.region.h * in.window[3] / 1000;
    clipped += past ? 1 : 0;

    auto info = std::make_unique<sDSCChannelInfo>();
    info->binningShift = static_cast<uint8_t>(in.s);
    info->procWidth = static_cast<uint16_t>(in.Fw);
    info->procHeight = static_cast<uint16_t>(in.Fh);
    info->fesCrop = model::ToRectOf(in.fesCrop);
    info->sensorCrop = model::ToRectOf(in.sensorCrop);
    info->frontEndCrop = model::ToRectOf(in.frontEndCrop);
    info->sensorWidth = static_cast<uint32_t>(in.W);
    info->sensorHeight = static_cast<uint32_t>(in.H);
    sDSCChannelInfoSule sule{};
    for (int k = 0; k < 4; ++k) {
      sule.statWindow[k] = static_cast<uint16_t>(in.window[k]);
    }
    sule.statGrid[0] = static_cast<uint16_t>(in.grid[0]);
    sule.statGrid[1] = static_cast<uint16_t>(in.grid[1]);
    // Drawn apart from the case, as the rules do nothing with the output size: it has to come back
    // unchanged.
    const uint32_t outW = static_cast<uint32_t>(draw.Even(160, 1920));
    const uint32_t outH = static_cast<uint32_t>(draw.Even(120, 1080));
    const sStatZoomArgs got =
        StatZoomArgsCompute(*info, sule, model::ToRectOf(in.selected), outW, outH);
    SCOPED_TRACE(testing::Message() << "case " << n);
    EXPECT_EQ(got.outputWidth, outW);
    EXPECT_EQ(got.outputHeight, outH);
    EXPECT_TRUE(Same(got.region, want.region)) << Text(got.region);
    // The autofocus tiles span the whole region, regardless of the window and the grid.
    EXPECT_TRUE(Same(got.afTiles, want.region)) << Text(got.afTiles);
    EXPECT_EQ(got.tileWidth, want.tileW);
    EXPECT_EQ(got.tileHeight, want.tileH);
    EXPECT_TRUE(Same(got.tiles, want.tiles)) << Text(got.tiles);
    EXPECT_TRUE(Same(got.histogram, want.histogram)) << Text(got.histogram);
    EXPECT_TRUE(Same(got.thumbnail, want.thumbnail)) << Text(got.thumbnail);
    EXPECT_EQ(got.thumbnailBlocksX, want.blocksX);
    EXPECT_EQ(got.thumbnailBlocksY, want.blocksY);
    if (HasFailure()) {
      return;
    }
  }
  EXPECT_GT(clipped, 500);  // windows cut at the sensor's edge are among the cases
}

}  // namespace
}  // namespace irisk
